// The page keeps the document's own line breaks so that its text, and every offset it
// reports, matches the program's copy byte for byte. CodeMirror counts a line break as
// one position whatever its spelling; these helpers translate between its positions
// and UTF-16 offsets in the real text.

/** The line break a text uses: the first one found wins ("\n" for a text without one). */
export function detectLineSeparator(text) {
  const i = text.search(/\r\n?|\n/);
  if (i < 0 || text[i] === "\n") return "\n";
  return text[i + 1] === "\n" ? "\r\n" : "\r";
}

/** Offset in the real text of CodeMirror position `pos` of `doc`. */
export function toTextOffset(doc, pos, separator) {
  const extra = separator.length - 1;
  if (!extra) return pos;
  return pos + (doc.lineAt(pos).number - 1) * extra;
}

/** Length of `doc` in UTF-16 units of the real text. */
export function textLength(doc, separator) {
  return doc.length + (doc.lines - 1) * (separator.length - 1);
}

/**
 * CodeMirror position of real-text offset `offset` (clamped into the text; an offset
 * inside a two-character line break maps to the end of its line).
 */
export function toDocPos(doc, offset, separator) {
  const extra = separator.length - 1;
  if (offset <= 0) return 0;
  if (!extra) return Math.min(offset, doc.length);
  let lo = 1;
  let hi = doc.lines;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (doc.line(mid).from + (mid - 1) * extra <= offset) lo = mid;
    else hi = mid - 1;
  }
  const line = doc.line(lo);
  const within = offset - (line.from + (lo - 1) * extra);
  return Math.min(line.from + within, line.to);
}

/** Normalises every line break of pasted or inserted text to the document's. */
export function normaliseLineBreaks(text, separator) {
  return text.replace(/\r\n|\r|\n/g, separator);
}
