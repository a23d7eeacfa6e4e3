// Live preview of Markdown: the text stays Markdown while headings, emphasis, links,
// code, quotes and lists are styled; markup characters are dimmed on lines away from the
// cursor; images show below their source and HTML blocks render in sandboxed frames.
// Only the visible ranges are decorated, so the cost does not grow with the document.
import { ViewPlugin, Decoration, WidgetType } from "@codemirror/view";
import { syntaxTree } from "@codemirror/language";
import { IterMode } from "@lezer/common";
import { imageURL, imageReasonURL, sandboxURL, destination, autolinkURL } from "./urls.js";
import { rewriteFramePictures } from "./framePictures.js";
import { wikilinkTarget } from "./wikilinks.js";

const DIMMED = new Set([
  "HeaderMark", "EmphasisMark", "CodeMark", "LinkMark", "LinkTitle", "StrikethroughMark", "WikiLinkMark", "CodeInfo", "QuoteMark",
]);
const INLINE_STYLE = {
  Emphasis: "cm-md-em",
  StrongEmphasis: "cm-md-strong",
  Strikethrough: "cm-md-strike",
  InlineCode: "cm-md-code",
  ListMark: "cm-md-listmark",
  TaskMarker: "cm-md-task",
};
const BLOCK_LINE = { Blockquote: "cm-md-quote", FencedCode: "cm-md-codeblock", CodeBlock: "cm-md-codeblock", HorizontalRule: "cm-md-hr", Table: "cm-md-table" };

/** What an image that cannot be shown says in its place. */
export const IMAGE_PLACEHOLDERS = {
  notFound: "Image not found",
  refused: "Image outside the folder Penvarro may read for this note \u2014 pin its folder to show it",
  tooLarge: "Image too large to show",
};

/**
 * Why the image at `src` was not given: "refused" when the program would not read it (it lies
 * outside the folder the note may read), "tooLarge" when it would not decode it for its size
 * (more pixels, or more memory, than pictures may take), else "notFound". The image loader keeps
 * the reason of each failure it answered; a page cannot see it on the image itself.
 */
export async function placeholderFor(src) {
  const url = imageReasonURL(src);
  if (!url) return "notFound";
  try {
    const answer = await fetch(url, { cache: "no-store" });
    return answer.status === 403 ? "refused" : answer.status === 413 ? "tooLarge" : "notFound";
  } catch {
    return "notFound";
  }
}

export class ImageWidget extends WidgetType {
  constructor(path, src) {
    super();
    this.path = path;
    this.src = src;
  }
  eq(other) {
    return other.src === this.src;
  }
  toDOM() {
    const wrap = document.createElement("span");
    wrap.className = "cm-md-image";
    wrap.dataset.imagePath = this.path;
    const img = document.createElement("img");
    img.alt = "";
    img.draggable = false;
    img.src = this.src;
    img.onload = () => {
      globalThis.dispatchEvent?.(new CustomEvent("penvarro-image-shown", { detail: { path: this.path } }));
    };
    img.onerror = () => {
      wrap.dataset.placeholder = IMAGE_PLACEHOLDERS.notFound;
      wrap.classList.add("cm-md-image-broken");
      placeholderFor(this.src).then((reason) => {
        wrap.dataset.placeholder = IMAGE_PLACEHOLDERS[reason];
        globalThis.dispatchEvent?.(new CustomEvent("penvarro-image-placeholder", { detail: { path: this.path, text: IMAGE_PLACEHOLDERS[reason] } }));
      });
    };
    wrap.appendChild(img);
    return wrap;
  }
  get estimatedHeight() {
    return 200;
  }
  ignoreEvent(event) {
    return event.type !== "contextmenu" && event.type !== "mousedown";
  }
}

/** How many frames on the page at once may run their fragment's scripts; the others show it without. */
export const SCRIPTED_FRAMES_AT_MOST = 8;
let scriptedFrames = 0;

/** The frames on the page that run their fragment's scripts now. */
export function scriptedFrameCount() {
  return scriptedFrames;
}

export class HtmlFrameWidget extends WidgetType {
  /** `scripts`: whether the fragment's scripts may run (the program can hold them off). */
  constructor(html, scripts = true) {
    super();
    this.html = html;
    this.scripts = scripts;
  }
  eq(other) {
    return other.html === this.html && other.scripts === this.scripts;
  }
  toDOM() {
    const wrap = document.createElement("span");
    wrap.className = "cm-md-htmlframe";
    const frame = document.createElement("iframe");
    // Scripts of the fragment run inside the frame only: no same-origin, no top navigation. Each
    // frame's scripts take the page's memory and turns: only so many run at once.
    const scripted = this.scripts && scriptedFrames < SCRIPTED_FRAMES_AT_MOST;
    frame.setAttribute("sandbox", scripted ? "allow-scripts" : "");
    if (scripted) {
      scriptedFrames++;
      wrap.dataset.scripted = "true";
    }
    frame.setAttribute("loading", "lazy");
    frame.setAttribute("referrerpolicy", "no-referrer");
    frame.src = sandboxURL(rewriteFramePictures(this.html));
    wrap.appendChild(frame);
    return wrap;
  }
  destroy(dom) {
    if (dom.dataset.scripted === "true") {
      delete dom.dataset.scripted;
      scriptedFrames--;
    }
  }
  get estimatedHeight() {
    return 160;
  }
}

function selectionTouches(state, from, to) {
  const doc = state.doc;
  const lineFrom = doc.lineAt(from).from;
  const lineTo = doc.lineAt(to).to;
  for (const r of state.selection.ranges) if (r.to >= lineFrom && r.from <= lineTo) return true;
  return false;
}

/** The class a block node gives each of its lines (headings by level), or null for other nodes. */
function blockLineClass(name) {
  const heading = /^(ATX|Setext)Heading(\d)$/.exec(name);
  if (heading) return `cm-md-h cm-md-h${heading[2]}`;
  return BLOCK_LINE[name] ?? null;
}

function addLines(out, doc, from, to, cls, rangeFrom, rangeTo) {
  const first = doc.lineAt(Math.max(from, rangeFrom)).number;
  const last = doc.lineAt(Math.min(to, rangeTo)).number;
  for (let n = first; n <= last; n++) out.push(Decoration.line({ class: cls }).range(doc.line(n).from));
}

/** Builds the decorations of the visible ranges. `options.version()` gives the content version. */
export function buildDecorations(view, options) {
  const { state } = view;
  const doc = state.doc;
  const tree = syntaxTree(state);
  const out = [];
  const widgets = options.widgets();
  for (const { from, to } of view.visibleRanges) {
    tree.iterate({
      from,
      to,
      mode: IterMode.IgnoreMounts,
      enter: (node) => {
        const name = node.name;
        const lineClass = blockLineClass(name);
        if (lineClass) {
          addLines(out, doc, node.from, node.to, lineClass, from, to);
          if (name === "HorizontalRule") return false;
        }
        if (DIMMED.has(name) && node.to > node.from) {
          const active = selectionTouches(state, node.from, node.to);
          out.push(Decoration.mark({ class: active ? "cm-md-syntax" : "cm-md-syntax cm-md-dim" }).range(node.from, node.to));
        } else if (INLINE_STYLE[name] && node.to > node.from) {
          out.push(Decoration.mark({ class: INLINE_STYLE[name] }).range(node.from, node.to));
        }
        if (name === "Link" || name === "Image") {
          const n = node.node;
          const url = n.getChild("URL");
          const marks = n.getChildren("LinkMark");
          const active = selectionTouches(state, node.from, node.to);
          if (url) {
            const target = destination(doc.sliceString(url.from, url.to));
            out.push(Decoration.mark({ class: active ? "cm-md-url" : "cm-md-url cm-md-dim" }).range(url.from, url.to));
            if (name === "Link" && marks.length >= 2 && marks[1].from > marks[0].to) {
              out.push(
                Decoration.mark({
                  class: active ? "cm-md-link" : "cm-md-link cm-md-live",
                  attributes: { "data-url": target },
                }).range(marks[0].to, marks[1].from),
              );
            }
            if (name === "Image" && widgets) {
              const src = imageURL(target, options.version());
              out.push(Decoration.widget({ widget: new ImageWidget(target, src), side: 1 }).range(node.to));
            }
          }
        } else if (name === "URL" || name === "Autolink") {
          const parent = node.node.parent;
          if (name === "URL" && parent && (parent.name === "Link" || parent.name === "Image" || parent.name === "Autolink")) return;
          const n = name === "Autolink" ? node.node.getChild("URL") : node.node;
          if (n) {
            const active = selectionTouches(state, node.from, node.to);
            out.push(
              Decoration.mark({
                class: active ? "cm-md-link" : "cm-md-link cm-md-live",
                attributes: { "data-url": autolinkURL(doc.sliceString(n.from, n.to)) },
              }).range(n.from, n.to),
            );
          }
          return false;
        } else if (name === "WikiLink") {
          if (node.to - node.from > 4) {
            const inner = doc.sliceString(node.from + 2, node.to - 2);
            const active = selectionTouches(state, node.from, node.to);
            out.push(
              Decoration.mark({
                class: active ? "cm-md-wikilink" : "cm-md-wikilink cm-md-live",
                attributes: { "data-target": wikilinkTarget(inner) },
              }).range(node.from + 2, node.to - 2),
            );
          }
        } else if (name === "HTMLBlock" && widgets) {
          // Shown below the block; the source stays editable above it.
          const html = doc.sliceString(node.from, node.to);
          if (html.trim()) {
            const scripts = options.blockScripts ? options.blockScripts() : true;
            out.push(Decoration.widget({ widget: new HtmlFrameWidget(html, scripts), side: 1 }).range(node.to));
          }
          return false;
        } else if (name === "FencedCode" || name === "CodeBlock") {
          // Only the marks and info string matter inside; the language's own tree is ignored.
          for (const child of ["CodeMark", "CodeInfo"]) {
            for (const c of node.node.getChildren(child)) {
              const active = selectionTouches(state, c.from, c.to);
              out.push(Decoration.mark({ class: active ? "cm-md-syntax" : "cm-md-syntax cm-md-dim" }).range(c.from, c.to));
            }
          }
          return false;
        }
      },
    });
  }
  return Decoration.set(out, true);
}

/**
 * The styles the preview gives the lines `firstLine` to `lastLine` of `doc` (parsed as `tree`)
 * while the selection is elsewhere: `lines` maps a line's number to its line classes, `marks`
 * holds { from, to, cls } ranges of text. Pictures and frames are left out. For text the
 * editor's own decorations do not reach, such as the removed lines of a diff.
 */
export function previewStyles(tree, doc, firstLine, lastLine) {
  const from = doc.line(firstLine).from;
  const to = doc.line(lastLine).to;
  const lines = new Map();
  const marks = [];
  const lineClass = (nodeFrom, nodeTo, cls) => {
    const first = doc.lineAt(Math.max(nodeFrom, from)).number;
    const last = doc.lineAt(Math.min(nodeTo, to)).number;
    for (let n = first; n <= last; n++) lines.set(n, lines.has(n) ? `${lines.get(n)} ${cls}` : cls);
  };
  const mark = (markFrom, markTo, cls) => {
    if (markTo > markFrom) marks.push({ from: markFrom, to: markTo, cls });
  };
  tree.iterate({
    from,
    to,
    mode: IterMode.IgnoreMounts,
    enter: (node) => {
      const name = node.name;
      const blockClass = blockLineClass(name);
      if (blockClass) {
        lineClass(node.from, node.to, blockClass);
        if (name === "HorizontalRule") return false;
      }
      if (DIMMED.has(name)) mark(node.from, node.to, "cm-md-syntax cm-md-dim");
      else if (INLINE_STYLE[name]) mark(node.from, node.to, INLINE_STYLE[name]);
      if (name === "Link" || name === "Image") {
        const n = node.node;
        const url = n.getChild("URL");
        const linkMarks = n.getChildren("LinkMark");
        if (url) mark(url.from, url.to, "cm-md-url cm-md-dim");
        if (url && name === "Link" && linkMarks.length >= 2) mark(linkMarks[0].to, linkMarks[1].from, "cm-md-link");
      } else if (name === "URL" || name === "Autolink") {
        const parent = node.node.parent;
        if (name === "URL" && parent && (parent.name === "Link" || parent.name === "Image" || parent.name === "Autolink")) return;
        const n = name === "Autolink" ? node.node.getChild("URL") : node.node;
        if (n) mark(n.from, n.to, "cm-md-link");
        return false;
      } else if (name === "WikiLink") {
        if (node.to - node.from > 4) mark(node.from + 2, node.to - 2, "cm-md-wikilink");
      } else if (name === "HTMLBlock") {
        return false;
      } else if (name === "FencedCode" || name === "CodeBlock") {
        for (const child of ["CodeMark", "CodeInfo"]) {
          for (const c of node.node.getChildren(child)) mark(c.from, c.to, "cm-md-syntax cm-md-dim");
        }
        return false;
      }
    },
  });
  return { lines, marks };
}

/**
 * CodeMirror range of the image Markdown whose widget sits at `pos`, right after its source:
 * the parsed Image node ending there (titles and destinations may hold parentheses), else
 * the last image written on the line before `pos` (the line-based preview's own reading).
 */
export function imageSourceRange(state, pos) {
  for (let node = syntaxTree(state).resolveInner(pos, -1); node; node = node.parent) {
    if (node.name === "Image" && node.to === pos) return { from: node.from, to: node.to };
  }
  const line = state.doc.lineAt(pos);
  const re = /!\[[^\]\n]*\]\([^)\n]*\)/g;
  let best = null;
  for (let m; (m = re.exec(line.text)) !== null;) {
    const from = line.from + m.index;
    const to = from + m[0].length;
    if (to <= pos && (!best || to > best.to)) best = { from, to };
  }
  return best;
}

/**
 * The live-preview extension. `options`: { version(): content version, blockScripts(): whether
 * the scripts of HTML blocks run (they do when it is absent) }.
 */
export function livePreview(options) {
  return ViewPlugin.fromClass(
    class {
      constructor(view) {
        this.decorations = buildDecorations(view, { ...options, widgets: () => true });
      }
      update(update) {
        const treeChanged = syntaxTree(update.startState) !== syntaxTree(update.state);
        if (update.docChanged || update.selectionSet || treeChanged || update.viewportChanged) {
          this.decorations = buildDecorations(update.view, { ...options, widgets: () => true });
        }
      }
    },
    { decorations: (v) => v.decorations },
  );
}
