// [[wikilinks]]: a Markdown syntax extension (so they are links to the editor), the
// target of a link's source text, and completion from the program's file list.

import { pickedCompletion } from "@codemirror/autocomplete";

const OPEN = 91; // "["
const CLOSE = 93; // "]"

/** Lezer Markdown extension adding WikiLink nodes (with WikiLinkMark children for the brackets). */
export const WikiLinkSyntax = {
  defineNodes: [{ name: "WikiLink" }, { name: "WikiLinkMark" }],
  parseInline: [
    {
      name: "WikiLink",
      before: "Link",
      parse(cx, next, pos) {
        if (next !== OPEN || cx.char(pos + 1) !== OPEN) return -1;
        for (let i = pos + 2; i < cx.end - 1; i++) {
          const c = cx.char(i);
          if (c === 10 || c === 13 || c === OPEN) return -1;
          if (c === CLOSE) {
            if (cx.char(i + 1) !== CLOSE || i === pos + 2) return -1;
            return cx.addElement(
              cx.elt("WikiLink", pos, i + 2, [cx.elt("WikiLinkMark", pos, pos + 2), cx.elt("WikiLinkMark", i, i + 2)]),
            );
          }
        }
        return -1;
      },
    },
  ],
};

/** The target of a wikilink's inner text: "Note|Label" → "Note", "Note#Heading" stays whole. */
export function wikilinkTarget(inner) {
  const bar = inner.indexOf("|");
  return (bar < 0 ? inner : inner.slice(0, bar)).trim();
}

/** The label shown for a wikilink's inner text. */
export function wikilinkLabel(inner) {
  const bar = inner.indexOf("|");
  return (bar < 0 ? inner : inner.slice(bar + 1)).trim();
}

/**
 * Completion options for the text typed after "[[" (`typed`), best first: names that
 * start with it, then names or paths that contain it; case-insensitive.
 */
export function wikilinkCompletions(files, typed) {
  const q = typed.toLowerCase();
  const starts = [];
  const contains = [];
  for (const f of files) {
    const name = f.name.toLowerCase();
    if (name.startsWith(q)) starts.push(f);
    else if (name.includes(q) || f.path.toLowerCase().includes(q)) contains.push(f);
  }
  return [...starts, ...contains];
}

/**
 * Accepting the completion `name` for the text from `from` to `to`: the name replaces it and
 * the link is closed, by the brackets already there or by new ones; either way the caret goes
 * after them, where the sentence goes on.
 */
export function applyWikilinkCompletion(name) {
  return (view, completion, from, to) => {
    const closed = view.state.sliceDoc(to, to + 2) === "]]";
    view.dispatch({
      changes: { from, to, insert: closed ? name : `${name}]]` },
      selection: { anchor: from + name.length + 2 },
      scrollIntoView: true,
      userEvent: "input.complete",
      annotations: pickedCompletion.of(completion),
    });
  };
}

/**
 * A CodeMirror completion source over `getFiles()`. It is active right after "[[" up to
 * the closing brackets; accepting an option writes the name and closes the link.
 */
export function wikilinkCompletionSource(getFiles) {
  return (context) => {
    const line = context.state.doc.lineAt(context.pos);
    const before = line.text.slice(0, context.pos - line.from);
    const open = before.lastIndexOf("[[");
    if (open < 0) return null;
    const typed = before.slice(open + 2);
    if (/[\]|[]/.test(typed)) return null;
    const from = line.from + open + 2;
    const options = wikilinkCompletions(getFiles(), typed).slice(0, 200).map((f) => ({
      label: f.name,
      detail: f.path === `${f.name}.md` ? undefined : f.path,
      type: "text",
      apply: applyWikilinkCompletion(f.name),
    }));
    return { from, to: context.pos, options, filter: false };
  };
}
