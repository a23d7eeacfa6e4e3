// Live preview for very large Markdown documents. The Markdown parser re-reads every
// top-level block before an edit, so beyond a size its cost per keystroke exceeds a
// frame. Large documents therefore get this line-based preview instead: it looks only at
// the visible lines, with a small index of fenced code blocks kept across edits.
import { ViewPlugin, Decoration } from "@codemirror/view";
import { StateField, Annotation, RangeSet, RangeValue, MapMode } from "@codemirror/state";
import { imageURL, destination, autolinkURL } from "./urls.js";
import { wikilinkTarget } from "./wikilinks.js";
import { ImageWidget, HtmlFrameWidget } from "./livePreview.js";

/** Documents at least this long (UTF-16 units) use the line-based preview. */
export const LARGE_MARKDOWN_LENGTH = 300000;

const FENCE = /^ {0,3}(`{3,}|~{3,})/;
// An HTML block starts with a tag (not an autolink such as <https://…>) or a declaration.
const HTML_BLOCK_START = /^ {0,3}<(\/?[A-Za-z][A-Za-z0-9-]*(\s|\/?>|$)|![A-Z]|\?)/;

/**
 * Marks a transaction that appends a part of a document arriving in parts; its value is the
 * length of the text still to come.
 */
export const streamedPart = Annotation.define();

/**
 * Fenced code blocks as [fromPos, toPos] ranges of whole lines (an unclosed fence runs to the
 * end), from the line at `from` on.
 */
export function scanFences(doc, from = 0) {
  const out = [];
  let open = null;
  const first = doc.lineAt(from);
  let pos = first.from;
  for (const iter = doc.iterLines(first.number); !iter.next().done;) {
    const text = iter.value;
    const c = text.charCodeAt(text.search(/\S|$/));
    if (c === 96 || c === 126) {
      const m = FENCE.exec(text);
      if (m) {
        if (!open) open = { from: pos, marker: m[1] };
        else if (m[1][0] === open.marker[0] && m[1].length >= open.marker.length && /^\s*$/.test(text.slice(m.index + m[0].length))) {
          out.push([open.from, pos + text.length]);
          open = null;
        }
      }
    }
    pos += text.length + 1;
  }
  if (open) out.push([open.from, doc.length]);
  return out;
}

function touchesFenceMarker(doc, from, to) {
  const first = doc.lineAt(from).number;
  const last = doc.lineAt(to).number;
  for (let n = first; n <= last; n++) if (FENCE.test(doc.line(n).text)) return true;
  return false;
}

/**
 * The index of fenced code blocks: a range set, so that an edit maps it at the cost of the few
 * chunks it touches, not of every block (a long document holds tens of thousands of them). A
 * block's range grows with text typed at either of its ends, as its lines do.
 */
class FenceValue extends RangeValue {}
FenceValue.prototype.startSide = -1;
FenceValue.prototype.endSide = 1;
FenceValue.prototype.mapMode = MapMode.Simple;
const FENCE_VALUE = new FenceValue();

const fenceRange = ([from, to]) => FENCE_VALUE.range(from, to);

/** The blocks of an index as [fromPos, toPos] ranges, in order. */
export function fenceList(fences) {
  const out = [];
  for (const iter = fences.iter(); iter.value; iter.next()) out.push([iter.from, iter.to]);
  return out;
}

/**
 * The fences of `doc`, which is `before` with text appended: those before the last line of
 * `before` stand, the scan resumes there (or at the fence still open there).
 */
export function extendFences(fences, before, doc) {
  let from = doc.lineAt(before.length).from;
  fences.between(from, before.length, (start) => {
    from = Math.min(from, start);
  });
  return fences.update({
    filter: () => false,
    filterFrom: from,
    filterTo: doc.length,
    add: scanFences(doc, from).map(fenceRange),
  });
}

export const fenceIndex = StateField.define({
  create: (state) => RangeSet.of(scanFences(state.doc).map(fenceRange)),
  update(fences, tr) {
    if (!tr.docChanged) return fences;
    if (tr.annotation(streamedPart) !== undefined) return extendFences(fences, tr.startState.doc, tr.state.doc);
    let rescan = false;
    tr.changes.iterChangedRanges((fromA, toA, fromB, toB) => {
      if (rescan) return;
      if (touchesFenceMarker(tr.startState.doc, fromA, toA) || touchesFenceMarker(tr.state.doc, fromB, toB)) rescan = true;
    });
    if (rescan) return RangeSet.of(scanFences(tr.state.doc).map(fenceRange));
    return fences.map(tr.changes);
  },
});

/** The block that holds `pos`, as [fromPos, toPos], or null. */
function fenceAt(fences, pos) {
  let found = null;
  fences.between(pos, pos, (from, to) => {
    found = [from, to];
    return false;
  });
  return found;
}

const INLINE = [
  // order matters: code spans first, then images before links
  { re: /`+[^`\n]+?`+/g, kind: "code" },
  { re: /!\[([^\]\n]*)\]\(([^)\n]*)\)/g, kind: "image" },
  { re: /\[\[([^\]\n[]+)\]\]/g, kind: "wikilink" },
  { re: /\[([^\]\n]+)\]\(([^)\n]*)\)/g, kind: "link" },
  { re: /<(https?:\/\/[^>\s]+|[^\s@<>:/]+@[^\s@<>]+)>|\bhttps?:\/\/[^\s<>()\]]+/g, kind: "url" },
  { re: /(\*\*|__)(?=\S)(.+?\S)\1/g, kind: "strong" },
  { re: /(\*|_)(?=[^\s*_])(.+?[^\s*_]|[^\s*_])\1/g, kind: "em" },
  { re: /~~(?=\S)(.+?\S)~~/g, kind: "strike" },
];

function decorateLine(out, line, active, version) {
  const text = line.text;
  const at = line.from;
  const dim = (from, to) => {
    if (to > from) out.push(Decoration.mark({ class: active ? "cm-md-syntax" : "cm-md-syntax cm-md-dim" }).range(at + from, at + to));
  };
  const heading = /^ {0,3}(#{1,6})(?=\s|$)\s*/.exec(text);
  if (heading) {
    out.push(Decoration.line({ class: `cm-md-h cm-md-h${heading[1].length}` }).range(at));
    dim(heading.index, heading[0].length);
  } else if (/^ {0,3}([-*_])( *\1){2,} *$/.test(text)) {
    out.push(Decoration.line({ class: "cm-md-hr" }).range(at));
    return;
  } else {
    const quote = /^ {0,3}>\s?/.exec(text);
    if (quote) {
      out.push(Decoration.line({ class: "cm-md-quote" }).range(at));
      dim(0, quote[0].length);
    }
    const list = /^(\s*(?:>\s*)?)([-*+]|\d+[.)])(\s+\[[ xX]\])?(?=\s)/.exec(text);
    if (list) {
      const start = list[1].length;
      out.push(Decoration.mark({ class: "cm-md-listmark" }).range(at + start, at + start + list[2].length));
      if (list[3]) out.push(Decoration.mark({ class: "cm-md-task" }).range(at + start + list[2].length, at + list[0].length));
    }
  }
  const taken = [];
  const free = (from, to) => taken.every(([a, b]) => to <= a || from >= b);
  for (const { re, kind } of INLINE) {
    re.lastIndex = 0;
    for (let m; (m = re.exec(text)) !== null;) {
      const from = m.index;
      const to = from + m[0].length;
      if (!free(from, to)) continue;
      taken.push([from, to]);
      if (kind === "code") {
        const ticks = /^`+/.exec(m[0])[0].length;
        dim(from, from + ticks);
        out.push(Decoration.mark({ class: "cm-md-code" }).range(at + from + ticks, at + to - ticks));
        dim(to - ticks, to);
      } else if (kind === "image" || kind === "link") {
        const labelFrom = from + (kind === "image" ? 2 : 1);
        const labelTo = labelFrom + m[1].length;
        const target = destination(m[2].replace(/\s+"[^"]*"\s*$/, ""));
        dim(from, labelFrom);
        if (kind === "link" && labelTo > labelFrom) {
          out.push(Decoration.mark({ class: active ? "cm-md-link" : "cm-md-link cm-md-live", attributes: { "data-url": target } })
            .range(at + labelFrom, at + labelTo));
        }
        dim(labelTo, to);
        if (kind === "image" && target) {
          out.push(Decoration.widget({ widget: new ImageWidget(target, imageURL(target, version)), side: 1 }).range(at + to));
        }
      } else if (kind === "wikilink") {
        dim(from, from + 2);
        out.push(Decoration.mark({
          class: active ? "cm-md-wikilink" : "cm-md-wikilink cm-md-live",
          attributes: { "data-target": wikilinkTarget(m[1]) },
        }).range(at + from + 2, at + to - 2));
        dim(to - 2, to);
      } else if (kind === "url") {
        const shown = m[1] ?? m[0];
        const start = m[1] ? from + 1 : from;
        out.push(Decoration.mark({ class: active ? "cm-md-link" : "cm-md-link cm-md-live", attributes: { "data-url": autolinkURL(shown) } })
          .range(at + start, at + start + shown.length));
      } else {
        const mark = kind === "strike" ? 2 : m[1].length;
        dim(from, from + mark);
        out.push(Decoration.mark({ class: kind === "strong" ? "cm-md-strong" : kind === "em" ? "cm-md-em" : "cm-md-strike" })
          .range(at + from + mark, at + to - mark));
        dim(to - mark, to);
      }
    }
  }
}

export function buildLarge(view, options) {
  const { state } = view;
  const doc = state.doc;
  const fences = state.field(fenceIndex);
  const activeLines = new Set(state.selection.ranges.flatMap((r) => {
    const a = doc.lineAt(r.from).number;
    const b = doc.lineAt(r.to).number;
    return b - a > 1000 ? [a, b] : Array.from({ length: b - a + 1 }, (_, i) => a + i);
  }));
  const out = [];
  let lastLine = 0;
  for (const { from, to } of view.visibleRanges) {
    for (let pos = from; pos <= to;) {
      const line = doc.lineAt(pos);
      pos = line.to + 1;
      if (line.number <= lastLine) continue;
      lastLine = line.number;
      const active = activeLines.has(line.number);
      const fence = fenceAt(fences, line.from);
      if (fence) {
        out.push(Decoration.line({ class: "cm-md-codeblock" }).range(line.from));
        if (line.from === fence[0] || line.to === fence[1]) {
          if (line.length) out.push(Decoration.mark({ class: active ? "cm-md-syntax" : "cm-md-syntax cm-md-dim" }).range(line.from, line.to));
        }
        continue;
      }
      if (HTML_BLOCK_START.test(line.text) && (line.number === 1 || doc.line(line.number - 1).text.trim() === "")) {
        // An HTML block: up to the next blank line (looked for not far ahead).
        let end = line;
        for (let n = line.number + 1; n <= Math.min(doc.lines, line.number + 200); n++) {
          const next = doc.line(n);
          if (next.text.trim() === "") break;
          end = next;
        }
        const scripts = options.blockScripts ? options.blockScripts() : true;
        out.push(Decoration.widget({ widget: new HtmlFrameWidget(doc.sliceString(line.from, end.to), scripts), side: 1 }).range(end.to));
        continue;
      }
      decorateLine(out, line, active, options.version());
    }
  }
  return Decoration.set(out, true);
}

/** The line-based live preview (same options as livePreview). */
export function largeLivePreview(options) {
  return [
    fenceIndex,
    ViewPlugin.fromClass(
      class {
        constructor(view) {
          this.decorations = buildLarge(view, options);
        }
        update(update) {
          if (update.docChanged || update.selectionSet || update.viewportChanged) {
            this.decorations = buildLarge(update.view, options);
          }
        }
      },
      { decorations: (v) => v.decorations },
    ),
  ];
}
