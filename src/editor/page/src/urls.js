// URLs the page builds for the program's schemes.

/** Whether an image path is one the page made itself, shown from its own URL. */
export function isDirectImage(path) {
  return /^blob:/i.test(path);
}

/**
 * The URL of an image written as `path` in the document. Files, web and inline (data:) images
 * all go through the "image-loader" scheme, which checks their pixels before the page decodes
 * them, with the content version in the host, so an image cached for an older version of the
 * document is not reused.
 */
export function imageURL(path, version) {
  if (isDirectImage(path)) return path;
  return `image-loader://v${version ?? 0}/img?path=${encodeURIComponent(path)}`;
}

/**
 * The URL through which a sandboxed frame shows the picture at `url` (data: or https:): the
 * "frame" host of the image loader, which serves frames nothing else. Every character a style
 * sheet or a srcset could read as its own is escaped.
 */
export function frameImageURL(url) {
  const path = encodeURIComponent(url).replace(/[!'()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`);
  return `image-loader://frame/img?path=${path}`;
}

/** The URL that tells why the image-loader image at `src` failed; null for any other URL. */
export function imageReasonURL(src) {
  const m = /^(image-loader:\/\/[^/?#]*)\/img\?/.exec(src);
  return m ? `${m[1]}/reason?${src.slice(m[0].length)}` : null;
}

/** The source of a sandboxed frame showing an HTML fragment of the document. */
export function sandboxURL(fragment) {
  return `penvarro-sandbox://frame?html=${encodeURIComponent(fragment)}`;
}

/** A Markdown link or image destination as written, without its angle brackets. */
export function destination(raw) {
  const s = raw.trim();
  return s.startsWith("<") && s.endsWith(">") ? s.slice(1, -1) : s;
}

/** The URL an autolink stands for: an e-mail address becomes a "mailto:" link. */
export function autolinkURL(text) {
  return /^[^\s@:/]+@[^\s@]+$/.test(text) ? `mailto:${text}` : text;
}
