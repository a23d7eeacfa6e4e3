// Heading slugs in the style of GitHub's anchors: lower-case, punctuation dropped,
// spaces to "-", repeated slugs numbered "-1", "-2", … in document order.

/** Slug of a heading's plain text (markup already removed). */
export function slugify(text) {
  return text
    .trim()
    .toLowerCase()
    .replace(/[^\p{L}\p{M}\p{N}\p{Pc}\- ]/gu, "")
    .replace(/ /g, "-");
}

/** Plain text of a heading's inline Markdown: links and images keep their label, code keeps its text. */
export function headingPlainText(source) {
  return source
    .replace(/!?\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/!?\[([^\]]*)\]\[[^\]]*\]/g, "$1")
    .replace(/\[\[([^\]|]*)\|([^\]]*)\]\]/g, "$2")
    .replace(/\[\[([^\]]*)\]\]/g, "$1")
    .replace(/<[^>]+>/g, "")
    .replace(/(\*\*|~~)(?=\S)([\s\S]*?\S)\1/g, "$2")
    .replace(/\*(?=\S)([\s\S]*?\S)\*/g, "$1")
    // Underscores inside a word (snake_case) are text, not emphasis.
    .replace(/(^|[^\p{L}\p{N}_])(__?)(?=\S)([\s\S]*?\S)\2(?![\p{L}\p{N}_])/gu, "$1$3")
    .replace(/`+([^`]*)`+/g, "$1")
    .replace(/\\([!-/:-@[-`{-~])/g, "$1");
}

/**
 * Headings of a Markdown text, in order: { level, text, slug, offset } where offset is the
 * UTF-16 offset of the heading's line. Fenced code is skipped.
 */
export function findHeadings(text) {
  const headings = [];
  const seen = new Map();
  const add = (level, raw, offset) => {
    const plain = headingPlainText(raw);
    const base = slugify(plain);
    const count = seen.get(base) ?? 0;
    seen.set(base, count + 1);
    headings.push({ level, text: plain, slug: count ? `${base}-${count}` : base, offset });
  };
  let fence = null;
  let offset = 0;
  let previous = null; // { text, offset } of a paragraph line that a setext underline may close
  const lineRe = /([^\r\n]*)(\r\n|\r|\n|$)/g;
  let m;
  while ((m = lineRe.exec(text)) !== null) {
    const line = m[1];
    const start = offset;
    offset += m[0].length;
    if (fence) {
      const close = line.match(/^ {0,3}(`{3,}|~{3,})\s*$/);
      if (close && close[1][0] === fence[0] && close[1].length >= fence.length) fence = null;
    } else {
      const open = line.match(/^ {0,3}(`{3,}|~{3,})/);
      const atx = line.match(/^ {0,3}(#{1,6})(?:[ \t]+(.*?))?(?:[ \t]+#+)?[ \t]*$/);
      const setext = line.match(/^ {0,3}(=+|-+)[ \t]*$/);
      if (open) {
        fence = open[1];
        previous = null;
      } else if (atx) {
        add(atx[1].length, atx[2] ?? "", start);
        previous = null;
      } else if (setext && previous) {
        add(setext[1][0] === "=" ? 1 : 2, previous.text.trim(), previous.offset);
        previous = null;
      } else if (line.trim() === "" || /^ {0,3}([>*+-]|\d+[.)])/.test(line) || /^( {4}|\t)/.test(line)) {
        previous = null;
      } else {
        previous = previous ? { text: `${previous.text} ${line.trim()}`, offset: previous.offset } : { text: line, offset: start };
      }
    }
    if (m[0].length === 0 || m.index + m[0].length >= text.length) break;
  }
  return headings;
}
