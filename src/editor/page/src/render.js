// Rendered HTML of Markdown, for "Copy as HTML" and PDF export. Raw HTML of the document
// is never rendered into the page: it is shown as text (frames are for the editor view).
import MarkdownIt from "markdown-it";
import { imageURL } from "./urls.js";
import { slugify, headingPlainText } from "./slug.js";

function escapeHTML(s) {
  return s.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]);
}

function wikilinks(md) {
  md.inline.ruler.before("link", "wikilink", (state, silent) => {
    const src = state.src;
    const start = state.pos;
    if (src.charCodeAt(start) !== 0x5b || src.charCodeAt(start + 1) !== 0x5b) return false;
    const end = src.indexOf("]]", start + 2);
    if (end < 0 || end === start + 2) return false;
    const inner = src.slice(start + 2, end);
    if (/[\n[]/.test(inner)) return false;
    if (!silent) {
      const bar = inner.indexOf("|");
      const target = (bar < 0 ? inner : inner.slice(0, bar)).trim();
      const label = (bar < 0 ? inner : inner.slice(bar + 1)).trim();
      const paper = Boolean(state.env?.paper);
      const open = state.push(paper ? "wikilink_open" : "link_open", paper ? "span" : "a", 1);
      open.attrs = paper ? [["class", "wikilink"]] : [["href", `#${slugify(target)}`], ["class", "wikilink"], ["data-wikilink", target]];
      const text = state.push("text", "", 0);
      text.content = label;
      state.push(paper ? "wikilink_close" : "link_close", paper ? "span" : "a", -1);
    }
    state.pos = end + 2;
    return true;
  });
}

// On paper (`env.paper`): "- [ ] item" and "- [x] item", a list item whose text begins with a
// box, show a check box of the written state (never clickable) in place of the bracket text.
function taskLists(md) {
  md.core.ruler.after("inline", "task-lists", (state) => {
    if (!state.env?.paper) return;
    const tokens = state.tokens;
    for (let i = 2; i < tokens.length; i++) {
      const inline = tokens[i];
      if (inline.type !== "inline" || tokens[i - 1].type !== "paragraph_open" || tokens[i - 2].type !== "list_item_open") continue;
      const first = inline.children?.[0];
      const mark = first?.type === "text" ? /^\[([ xX])\](?:\s+|$)/.exec(first.content) : null;
      if (!mark) continue;
      first.content = first.content.slice(mark[0].length);
      const box = new state.Token("html_inline", "", 0);
      box.content = `<input type="checkbox" class="task-list-item-checkbox" disabled${mark[1] === " " ? "" : " checked"}>`;
      inline.children.unshift(box);
      tokens[i - 2].attrJoin("class", "task-list-item");
    }
  });
}

/**
 * A renderer; `version()` gives the content version for image URLs. `markdown(text, { paper })`:
 * on paper (PDF export) task items show check boxes and a wikilink, a note of the folder no
 * reader of the paper can reach, is its text alone.
 */
export function createRenderer(version = () => 0) {
  const md = new MarkdownIt({ html: false, linkify: true, typographer: false });
  md.use(wikilinks);
  md.use(taskLists);
  const image = md.renderer.rules.image;
  md.renderer.rules.image = (tokens, idx, options, env, self) => {
    const token = tokens[idx];
    const src = token.attrGet("src") ?? "";
    token.attrSet("src", imageURL(src, version()));
    return image(tokens, idx, options, env, self);
  };
  md.renderer.rules.heading_open = (tokens, idx, options, env, self) => {
    const inline = tokens[idx + 1];
    env.slugs ??= new Map();
    const base = slugify(headingPlainText(inline?.content ?? ""));
    const n = env.slugs.get(base) ?? 0;
    env.slugs.set(base, n + 1);
    tokens[idx].attrSet("id", n ? `${base}-${n}` : base);
    return self.renderToken(tokens, idx, options);
  };
  // markdown-it keeps only links it considers safe (no javascript: and the like).
  return {
    markdown: (text, { paper = false } = {}) => md.render(text, { paper }),
    code: (text) => `<pre><code>${escapeHTML(text)}</code></pre>\n`,
  };
}

export { escapeHTML };
