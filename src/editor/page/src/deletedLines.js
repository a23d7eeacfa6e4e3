// The lines the inline diff shows as removed are drawn as the live preview draws lines of
// their kind: a removed heading at its heading's size, a removed line of a code block and
// inline code in the code font. The merge view builds each removed chunk as plain text in a
// widget the editor's decorations do not reach; once it is on the page, its lines get the
// preview's classes, read from the original text parsed whole (a removed line inside a code
// block whose fences stay is code too).
import { EditorView, ViewPlugin } from "@codemirror/view";
import { language } from "@codemirror/language";
import { getChunks, getOriginalDoc } from "@codemirror/merge";
import { previewStyles } from "./livePreview.js";

// Beyond this length the original is not parsed again for its removed lines' styles.
const MAX_PARSED_LENGTH = 1000000;

/** Wraps the text of `element` between the text offsets `from` and `to` in spans of class `cls`. */
export function wrapText(element, from, to, cls) {
  const texts = [];
  const walker = element.ownerDocument.createTreeWalker(element, 4 /* NodeFilter.SHOW_TEXT */);
  for (let node = walker.nextNode(), at = 0; node; node = walker.nextNode()) {
    texts.push({ node, at });
    at += node.data.length;
  }
  for (const { node, at } of texts) {
    const start = Math.max(from - at, 0);
    const end = Math.min(to - at, node.data.length);
    if (start >= end) continue;
    let piece = node;
    if (start > 0) piece = piece.splitText(start);
    if (end - start < piece.data.length) piece.splitText(end - start);
    const span = element.ownerDocument.createElement("span");
    span.className = cls;
    piece.parentNode.insertBefore(span, piece);
    span.appendChild(piece);
  }
}

/** The original text's parse tree, kept while the original stays the same. */
class OriginalParse {
  constructor() {
    this.doc = null;
    this.tree = null;
  }
  treeOf(state) {
    const doc = getOriginalDoc(state);
    if (doc !== this.doc) {
      this.doc = doc;
      const lang = state.facet(language);
      this.tree = lang && doc.length <= MAX_PARSED_LENGTH ? lang.parser.parse(doc.toString()) : null;
    }
    return this.tree;
  }
}

/** Gives the removed lines of one chunk's widget `dom` the styles of their lines in `orig`. */
function styleChunk(dom, orig, tree, chunk) {
  const first = orig.lineAt(chunk.fromA).number;
  const last = orig.lineAt(chunk.endA).number;
  const shown = dom.querySelectorAll(".cm-deletedLine");
  // A very long chunk is shown shortened; its lines no longer match the original's one by one.
  if (shown.length !== last - first + 1) return;
  const { lines, marks } = previewStyles(tree, orig, first, last);
  shown.forEach((element, i) => {
    const line = orig.line(first + i);
    if (element.textContent !== line.text) return;
    const cls = lines.get(line.number);
    if (cls) element.className += ` ${cls}`;
    // Outer ranges first, so that marks inside them wrap the text within their spans.
    const inLine = marks.filter((m) => m.to > line.from && m.from < line.to).sort((a, b) => a.from - b.from || b.to - a.to);
    for (const m of inLine) wrapText(element, Math.max(m.from, line.from) - line.from, Math.min(m.to, line.to) - line.from, m.cls);
  });
}

/** Styles the removed chunks on the page that are not styled yet. */
function styleShown(view, parse) {
  const found = getChunks(view.state);
  if (!found) return;
  const unstyled = [...view.contentDOM.querySelectorAll(".cm-deletedChunk:not([data-styled])")];
  if (unstyled.length === 0) return;
  const tree = parse.treeOf(view.state);
  const orig = getOriginalDoc(view.state);
  for (const dom of unstyled) {
    dom.dataset.styled = "";
    if (!tree) continue;
    let pos;
    try {
      pos = view.posAtDOM(dom);
    } catch {
      continue;
    }
    const chunk = found.chunks.find((c) => c.fromB === pos);
    if (chunk && chunk.fromA < chunk.toA) styleChunk(dom, orig, tree, chunk);
  }
  // The restyled lines may have grown: the view measures its widgets again.
  if (tree) view.requestMeasure();
}

/**
 * The extension: active with the live preview, it acts only while an inline diff is shown.
 * Each update has drawn its chunks when its listeners hear of it; a view made with the
 * extension has drawn them once its making is done.
 */
export function deletedLineStyles() {
  const parse = new OriginalParse();
  return [
    EditorView.updateListener.of((update) => styleShown(update.view, parse)),
    ViewPlugin.define((view) => {
      queueMicrotask(() => styleShown(view, parse));
      return {};
    }),
  ];
}
