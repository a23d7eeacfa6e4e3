// Pictures of a note's HTML fragment reach its sandboxed frame only through the program's image
// loader, which decodes them where memory is bounded and hands the frame pixels it measured. The
// frame's policy admits no other picture source, so what is not rewritten here (a blob: URL, a
// picture named by a script at run time or by a style sheet from a script host, a spelling read
// otherwise than here) does not load at all.
import { frameImageURL } from "./urls.js";

const SOURCE = /^\s*(data:|https:)/i;

/** The loader URL for a picture source the program can fetch or decode (data:, https:), else null. */
export function framePicture(url) {
  return SOURCE.test(url) ? frameImageURL(url.trim()) : null;
}

function mapped(url) {
  return framePicture(url) ?? url;
}

/**
 * A `srcset` value with each candidate's URL rewritten, read as browsers read it: a URL runs to
 * the next white space (a data: URL keeps its commas), its descriptors to the next comma outside
 * parentheses.
 */
export function rewriteSrcset(value) {
  const s = String(value);
  const out = [];
  let pos = 0;
  while (pos < s.length) {
    while (pos < s.length && /[\s,]/.test(s[pos])) pos++;
    if (pos >= s.length) break;
    const start = pos;
    while (pos < s.length && !/\s/.test(s[pos])) pos++;
    let url = s.slice(start, pos);
    let descriptors = "";
    if (/,$/.test(url)) {
      url = url.replace(/,+$/, "");
    } else {
      const from = pos;
      let depth = 0;
      for (; pos < s.length; pos++) {
        const c = s[pos];
        if (c === "(") depth++;
        else if (c === ")") depth = Math.max(0, depth - 1);
        else if (c === "," && depth === 0) break;
      }
      descriptors = s.slice(from, pos).trim();
      pos++;
    }
    if (url) out.push(descriptors ? `${mapped(url)} ${descriptors}` : mapped(url));
  }
  return out.join(", ");
}

const CSS_URL = /url\(\s*(?:"([^"]*)"|'([^']*)'|([^)"'\s]*))\s*\)/gi;
const CSS_STRING = /"([^"]*)"|'([^']*)'/g;

/** Style text with the pictures of its url() and image-set() rewritten. */
export function rewriteCSS(text) {
  let css = String(text).replace(CSS_URL, (whole, dq, sq, bare) => {
    const url = dq ?? sq ?? bare ?? "";
    const picture = framePicture(url);
    return picture ? `url("${picture}")` : whole;
  });
  // image-set() names its pictures as plain strings as well.
  const setStart = /(?:-webkit-)?image-set\(/gi;
  let result = "";
  let last = 0;
  for (let m = setStart.exec(css); m; m = setStart.exec(css)) {
    let depth = 1;
    let end = m.index + m[0].length;
    for (; end < css.length && depth > 0; end++) {
      if (css[end] === "(") depth++;
      else if (css[end] === ")") depth--;
    }
    const inner = css.slice(m.index + m[0].length, end);
    result += css.slice(last, m.index + m[0].length) + inner.replace(CSS_STRING, (whole, dq, sq) => {
      const picture = framePicture(dq ?? sq ?? "");
      return picture ? `"${picture}"` : whole;
    });
    last = end;
    setStart.lastIndex = end;
  }
  css = result + css.slice(last);
  return css;
}

// The attributes that name a picture, by element (lower-case local names, HTML and SVG).
const PICTURE_ATTRIBUTES = {
  img: ["src"],
  input: ["src"],
  video: ["poster"],
  image: ["href", "xlink:href"],
  feimage: ["href", "xlink:href"],
  body: ["background"],
  table: ["background"],
  tr: ["background"],
  td: ["background"],
  th: ["background"],
};

function rewriteTree(root) {
  let changed = false;
  const set = (el, name, value) => {
    if (el.getAttribute(name) !== value) {
      el.setAttribute(name, value);
      changed = true;
    }
  };
  for (const el of root.querySelectorAll("*")) {
    const name = el.localName.toLowerCase();
    for (const attribute of PICTURE_ATTRIBUTES[name] ?? []) {
      const value = el.getAttribute(attribute);
      const picture = value === null ? null : framePicture(value);
      if (picture) set(el, attribute, picture);
    }
    for (const attribute of ["srcset", "imagesrcset"]) {
      const value = el.getAttribute(attribute);
      if (value !== null) set(el, attribute, rewriteSrcset(value));
    }
    const style = el.getAttribute("style");
    if (style !== null) set(el, "style", rewriteCSS(style));
    if (name === "style") {
      const css = rewriteCSS(el.textContent);
      if (css !== el.textContent) {
        el.textContent = css;
        changed = true;
      }
    }
    if (el.content && el.content.querySelectorAll && rewriteTree(el.content)) changed = true;
  }
  return changed;
}

/**
 * The fragment with every picture it names in markup (img, srcset, picture sources, SVG image
 * and feImage, poster, background, style attributes and style elements, template contents)
 * fetched through the image loader. Parsed inert (a template's content loads and runs nothing);
 * a fragment with nothing to rewrite comes back exactly as written.
 */
export function rewriteFramePictures(html, doc = globalThis.document) {
  if (!doc || !/data:|https:/i.test(html)) return html;
  const template = doc.createElement("template");
  template.innerHTML = html;
  return rewriteTree(template.content) ? template.innerHTML : html;
}
