// Both live previews over the same Markdown: which spans become links, wikilinks, images
// and frames, and which markup is dimmed. They only read the view's state and visible
// ranges, so a plain object stands in for the view.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { EditorState, EditorSelection } from "@codemirror/state";
import { ensureSyntaxTree, syntaxTree } from "@codemirror/language";
import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { buildDecorations, imageSourceRange, previewStyles, HtmlFrameWidget, SCRIPTED_FRAMES_AT_MOST, scriptedFrameCount } from "../src/livePreview.js";
import { buildLarge, fenceIndex } from "../src/largeMarkdown.js";
import { WikiLinkSyntax } from "../src/wikilinks.js";

const fixture = readFileSync(new URL("./fixtures/features.md", import.meta.url), "utf8");
const options = { version: () => 7, widgets: () => true };

function collect(state, decorations) {
  const out = { links: [], wikilinks: [], images: [], frames: [], widgets: [], dimmed: [], lines: new Set() };
  decorations.between(0, state.doc.length, (from, to, deco) => {
    const spec = deco.spec;
    if (spec.widget) {
      if (spec.widget.src) out.images.push(spec.widget.src);
      else {
        out.frames.push(spec.widget.html.split("\n")[0]);
        out.widgets.push(spec.widget);
      }
    } else if (spec.attributes?.["data-url"]) out.links.push([state.sliceDoc(from, to), spec.attributes["data-url"], spec.class.includes("cm-md-live")]);
    else if (spec.attributes?.["data-target"]) out.wikilinks.push([state.sliceDoc(from, to), spec.attributes["data-target"]]);
    else if (spec.class?.includes("cm-md-dim")) out.dimmed.push(state.sliceDoc(from, to));
    else if (from === to && spec.class) for (const c of spec.class.split(" ")) out.lines.add(c);
  });
  return out;
}

function parsedPreview(text, selection = EditorSelection.single(text.length), given = options) {
  let state = EditorState.create({ doc: text, selection, extensions: markdown({ base: markdownLanguage, extensions: [WikiLinkSyntax] }) });
  // The whole parse, however slow the machine: a state only keeps what its first 20 ms parsed,
  // so the finished tree is taken into a new state, which syntaxTree then reads.
  assert.ok(ensureSyntaxTree(state, state.doc.length, 1e9), "the document parses");
  state = state.update({}).state;
  assert.equal(syntaxTree(state).length, state.doc.length);
  return collect(state, buildDecorations({ state, visibleRanges: [{ from: 0, to: state.doc.length }] }, given));
}

function largePreview(text, selection = EditorSelection.single(text.length), given = options) {
  const state = EditorState.create({ doc: text, selection, extensions: fenceIndex });
  return collect(state, buildLarge({ state, visibleRanges: [{ from: 0, to: state.doc.length }] }, given));
}

for (const [name, preview] of [["parsed", parsedPreview], ["line-based", largePreview]]) {
  test(`${name} preview: links, wikilinks, images and frames of the fixture`, () => {
    const p = preview(fixture);
    assert.deepEqual(p.links.filter((l) => l[0] === "link"), [["link", "https://example.org", true]]);
    assert.deepEqual(p.wikilinks, [["Project Plan|plan", "Project Plan"], ["Ideas", "Ideas"]]);
    assert.deepEqual(p.images, ["image-loader://v7/img?path=images%2Fdiagram.png", "image-loader://v7/img?path=https%3A%2F%2Fexample.org%2Flogo.png"]);
    assert.deepEqual(p.frames, ['<div class="note">']);
    for (const cls of ["cm-md-h1", "cm-md-h2", "cm-md-codeblock", "cm-md-quote"]) assert.ok(p.lines.has(cls), cls);
    assert.ok(p.dimmed.includes("# ") || p.dimmed.includes("#"), JSON.stringify(p.dimmed.slice(0, 5)));
  });

  test(`${name} preview: an HTML block's frame runs its scripts unless the program holds them off`, () => {
    const text = "# Notes\n\n<div><script>document.title = 'x';</script></div>\n\nAfter.\n";
    const scriptsOf = (p) => p.widgets.map((w) => w.scripts);
    assert.deepEqual(scriptsOf(preview(text)), [true]);
    assert.deepEqual(scriptsOf(preview(text, undefined, { ...options, blockScripts: () => false })), [false]);
    assert.deepEqual(scriptsOf(preview(text, undefined, { ...options, blockScripts: () => true })), [true]);
  });

  test(`${name} preview: markup on the selection's line is not dimmed and its links are text`, () => {
    const text = "# Title\n\nSee [site](https://a.org) and **bold**.\n";
    const onLine = preview(text, EditorSelection.single(14));
    assert.deepEqual(onLine.links, [["site", "https://a.org", false]]);
    assert.ok(!onLine.dimmed.some((d) => d.includes("**") || d.includes("https")), JSON.stringify(onLine.dimmed));
    const away = preview(text, EditorSelection.single(0));
    assert.deepEqual(away.links, [["site", "https://a.org", true]]);
    assert.ok(away.dimmed.includes("**"));
  });

  test(`${name} preview: code fences hide Markdown, autolinks and e-mail`, () => {
    const text = "```\n# not a heading [x](y)\n```\n\n<https://b.org> and <me@example.org>\n\n<https://c.org>\n";
    const p = preview(text, EditorSelection.single(0));
    assert.ok(!p.lines.has("cm-md-h1"));
    assert.deepEqual(p.links.map((l) => l[1]), ["https://b.org", "mailto:me@example.org", "https://c.org"]);
    assert.deepEqual(p.frames, []);
  });
}

test("an image's source range is the whole image Markdown, also with parentheses in its title or path", () => {
  const images = ['![a](b.png "t (x)")', "![a](img(1).png)", "![a](<my (1).png>)", "![plain](c.png)"];
  const text = `Two ${images[0]} and ${images[1]}\n${images[2]} ${images[3]}\n`;
  const parsed = EditorState.create({ doc: text, extensions: markdown({ base: markdownLanguage, extensions: [WikiLinkSyntax] }) });
  ensureSyntaxTree(parsed, parsed.doc.length, 5000);
  const widgets = [];
  buildDecorations({ state: parsed, visibleRanges: [{ from: 0, to: text.length }] }, options).between(0, text.length, (from, _to, deco) => {
    if (deco.spec.widget?.src) widgets.push(from);
  });
  assert.equal(widgets.length, images.length);
  const ranges = widgets.map((pos) => imageSourceRange(parsed, pos));
  assert.deepEqual(ranges.map((r) => text.slice(r.from, r.to)), images);
  // Without a parse (the line-based preview), the image ending before the widget is found.
  const plain = EditorState.create({ doc: "x ![a](p.png) ![b](q.png)" });
  assert.deepEqual(imageSourceRange(plain, plain.doc.length), { from: 14, to: 25 });
});

test("the preview's styles of some lines of a text parsed whole: a line inside a fence is code", () => {
  const text = "# Notes\n\n## Gone heading\n```js\nlet gone = 1;\n```\nA `gone` word and **more**.\n";
  const state = EditorState.create({ doc: text, extensions: markdown({ base: markdownLanguage, extensions: [WikiLinkSyntax] }) });
  assert.ok(ensureSyntaxTree(state, state.doc.length, 1e9), "the document parses");
  const tree = markdownLanguage.parser.parse(text);
  const { lines, marks } = previewStyles(tree, state.doc, 3, 7);
  assert.deepEqual([...lines.keys()].sort(), [3, 4, 5, 6]);
  assert.equal(lines.get(3), "cm-md-h cm-md-h2");
  for (const n of [4, 5, 6]) assert.equal(lines.get(n), "cm-md-codeblock");
  const marked = marks.map((m) => [text.slice(m.from, m.to), m.cls]);
  assert.ok(marked.some(([t, c]) => t === "`gone`" && c === "cm-md-code"), JSON.stringify(marked));
  assert.ok(marked.some(([t, c]) => t === "**more**" && c === "cm-md-strong"), JSON.stringify(marked));
  assert.ok(marked.some(([t, c]) => t === "```" && c.includes("cm-md-dim")), JSON.stringify(marked));
  assert.ok(!marked.some(([t]) => t === "# "), "nothing before the first line asked for");
});

test("only so many frames on the page run their fragment's scripts at once", () => {
  // A stand-in document: the widget only makes elements and sets their attributes.
  const element = () => ({
    attributes: {},
    dataset: {},
    children: [],
    setAttribute(name, value) { this.attributes[name] = value; },
    appendChild(child) { this.children.push(child); },
  });
  const saved = globalThis.document;
  globalThis.document = { createElement: () => element() };
  const shown = [];
  const show = (html, scripts) => {
    const dom = new HtmlFrameWidget(html, scripts).toDOM();
    shown.push(dom);
    return dom;
  };
  const scripted = (dom) => dom.children[0].attributes.sandbox === "allow-scripts";
  try {
    const first = [];
    for (let i = 0; i < SCRIPTED_FRAMES_AT_MOST + 4; i++) first.push(show(`<p>${i}</p>`));
    assert.equal(first.filter(scripted).length, SCRIPTED_FRAMES_AT_MOST);
    assert.equal(first.at(-1).children[0].attributes.sandbox, "");
    assert.equal(scriptedFrameCount(), SCRIPTED_FRAMES_AT_MOST);
    // One goes from the page: the next frame runs its scripts again.
    new HtmlFrameWidget("").destroy(first[0]);
    assert.ok(scripted(show("<p>next</p>")));
    // Held off by the program: none run, whatever the count.
    new HtmlFrameWidget("").destroy(first[1]);
    assert.ok(!scripted(show("<p>held</p>", false)));
  } finally {
    for (const dom of shown) new HtmlFrameWidget("").destroy(dom);
    globalThis.document = saved;
  }
  assert.equal(scriptedFrameCount(), 0);
});
