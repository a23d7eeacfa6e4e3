// Slugs, headings, line breaks, wikilinks, image URLs, markers and rendering.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { Text, EditorState } from "@codemirror/state";
import { insertCompletionText } from "@codemirror/autocomplete";
import { parser as mdParser, GFM } from "@lezer/markdown";
import { slugify, findHeadings } from "../src/slug.js";
import { detectLineSeparator, toTextOffset, toDocPos, textLength, normaliseLineBreaks } from "../src/lineBreaks.js";
import {
  WikiLinkSyntax, wikilinkTarget, wikilinkLabel, wikilinkCompletions, wikilinkCompletionSource,
} from "../src/wikilinks.js";
import { imageURL, sandboxURL, destination } from "../src/urls.js";
import { computeMarkers } from "../src/markers.js";
import { createRenderer } from "../src/render.js";
import { isMarkdownFilename } from "../src/editorMode.js";

const fixture = (name) => readFileSync(new URL(`./fixtures/${name}`, import.meta.url), "utf8");

test("slugs follow GitHub's anchors", () => {
  const cases = [
    ["Getting Started", "getting-started"],
    ["  What's new in 2.0?  ", "whats-new-in-20"],
    ["C++ & Rust: a comparison", "c--rust-a-comparison"],
    ["snake_case stays", "snake_case-stays"],
    ["Ünïcödé Straße", "ünïcödé-straße"],
    ["日本語 見出し", "日本語-見出し"],
    ["Emoji 🎉 party", "emoji--party"],
    ["dash-ed  double", "dash-ed--double"],
  ];
  for (const [text, slug] of cases) assert.equal(slugify(text), slug, text);
});

test("headings: ATX and setext, markup removed, fenced code skipped, duplicates numbered", () => {
  const text = [
    "# Intro", "", "Some *text*.", "", "## The `code` and [links](x.md)", "", "```", "# not a heading", "```",
    "", "Setext title", "============", "", "## Intro", "### Intro #", "~~~md", "## inside tilde fence", "~~~", "#NoSpace",
    "## snake_case_name and __init__.py", "## _em_ and __strong__ with my_var",
  ].join("\n");
  const headings = findHeadings(text);
  assert.deepEqual(headings.map((h) => [h.level, h.slug]), [
    [1, "intro"], [2, "the-code-and-links"], [1, "setext-title"], [2, "intro-1"], [3, "intro-2"],
    [2, "snake_case_name-and-initpy"], [2, "em-and-strong-with-my_var"],
  ]);
  assert.equal(text.slice(headings[2].offset).split("\n")[0], "Setext title");
});

test("headings of the CRLF fixture have offsets in the real text", () => {
  const text = fixture("crlf.md");
  const headings = findHeadings(text);
  assert.ok(headings.length >= 2);
  for (const h of headings) assert.equal(text[h.offset], "#");
});

test("line separators and offset translation", () => {
  assert.equal(detectLineSeparator("a\r\nb\nc"), "\r\n");
  assert.equal(detectLineSeparator("a\nb\r\nc"), "\n");
  assert.equal(detectLineSeparator("a\rb"), "\r");
  assert.equal(detectLineSeparator("none"), "\n");
  const real = "ab\r\n😀d\r\n\r\nend";
  const state = EditorState.create({ doc: real, extensions: EditorState.lineSeparator.of("\r\n") });
  const doc = state.doc;
  assert.equal(textLength(doc, "\r\n"), real.length);
  for (let pos = 0; pos <= doc.length; pos++) {
    const offset = toTextOffset(doc, pos, "\r\n");
    assert.equal(toDocPos(doc, offset, "\r\n"), pos);
    assert.equal(state.sliceDoc(0, pos), real.slice(0, offset));
  }
  assert.equal(toDocPos(doc, 3, "\r\n"), 2, "inside a CRLF maps to the end of its line");
  assert.equal(toDocPos(doc, 999, "\r\n"), doc.length);
  assert.equal(normaliseLineBreaks("a\nb\r\nc\rd", "\r\n"), "a\r\nb\r\nc\r\nd");
});

test("wikilinks parse as links of their own and complete from the file list", () => {
  const parser = mdParser.configure([GFM, WikiLinkSyntax]);
  const text = "See [[Project Plan|the plan]] and [[Ideas]], not [[]] or [[broken\n]].";
  const found = [];
  parser.parse(text).iterate({ enter: (n) => { if (n.name === "WikiLink") found.push(text.slice(n.from, n.to)); } });
  assert.deepEqual(found, ["[[Project Plan|the plan]]", "[[Ideas]]"]);
  assert.equal(wikilinkTarget("Project Plan|the plan"), "Project Plan");
  assert.equal(wikilinkLabel("Project Plan|the plan"), "the plan");
  assert.equal(wikilinkTarget("Note#Heading"), "Note#Heading");
  const files = [
    { name: "Zeta notes", path: "Zeta notes.md", url: "/r/Zeta notes.md" },
    { name: "Notebook", path: "a/Notebook.md", url: "/r/a/Notebook.md" },
    { name: "Other", path: "notes/Other.md", url: "/r/notes/Other.md" },
  ];
  assert.deepEqual(wikilinkCompletions(files, "note").map((f) => f.name), ["Notebook", "Zeta notes", "Other"]);
});

test("an accepted wikilink completion closes the link and puts the caret after it", () => {
  const files = [{ name: "note-001", path: "note-001.md" }, { name: "note-0011", path: "note-0011.md" }];
  const source = wikilinkCompletionSource(() => files);
  // The brackets closed as "[[" was typed, and none yet; then what is typed next.
  for (const [before, after, expected] of [
    ["See [[note-001", "]]", "See [[note-0011]] done"],
    ["See [[note-001", "", "See [[note-0011]] done"],
    ["See [[note-001", "]] and more", "See [[note-0011]] done and more"],
  ]) {
    let state = EditorState.create({ doc: before + after, selection: { anchor: before.length } });
    const result = source({ state, pos: before.length });
    const option = result.options[1];
    assert.equal(option.label, "note-0011");
    const view = { get state() { return state; }, dispatch: (spec) => { state = state.update(spec).state; } };
    // As the completion list accepts an option.
    if (typeof option.apply === "string") view.dispatch(insertCompletionText(state, option.apply, result.from, result.to));
    else option.apply(view, option, result.from, result.to);
    const caret = state.selection.main.head;
    state = state.update({ changes: { from: caret, insert: " done" } }).state;
    assert.equal(state.doc.toString(), expected, before + after);
  }
});

test("image and frame URLs", () => {
  assert.equal(imageURL("img/a b+c#1.png", 42), "image-loader://v42/img?path=img%2Fa%20b%2Bc%231.png");
  assert.equal(imageURL("https://example.org/x.png", 1), "image-loader://v1/img?path=https%3A%2F%2Fexample.org%2Fx.png");
  assert.equal(imageURL("data:image/png;base64,AA", 1), "image-loader://v1/img?path=data%3Aimage%2Fpng%3Bbase64%2CAA");
  assert.equal(imageURL("blob:x", 1), "blob:x");
  assert.equal(destination("<my image.png>"), "my image.png");
  const html = "<div onclick=\"x()\">&amp; é</div>";
  assert.equal(decodeURIComponent(new URL(sandboxURL(html)).searchParams.get("html") ?? ""), decodeURIComponent(encodeURIComponent(html)));
  assert.ok(sandboxURL(html).startsWith("penvarro-sandbox://frame?html=%3Cdiv"));
});

test("change markers against the baseline", () => {
  const base = Text.of(["a", "b", "c", "d", "e", "f", "g", "h", "i", "j"]);
  const cases = [
    [["a", "b", "c", "d", "e", "f", "g", "h", "i", "j"], []],
    [["a", "B", "c", "d", "e", "f", "g", "h", "i", "j"], [{ topRatio: 0.1, heightRatio: 0.1, status: "modified" }]],
    [["a", "b", "new", "c", "d", "e", "f", "g", "h", "i", "j"], [{ topRatio: 2 / 11, heightRatio: 1 / 11, status: "added" }]],
    [["a", "b", "c", "d", "e", "f", "g", "h", "j"], [{ topRatio: 8 / 9, heightRatio: 0, status: "deleted" }]],
  ];
  for (const [lines, expected] of cases) assert.deepEqual(computeMarkers(base, Text.of(lines)), expected, lines.join(""));
});

test("rendered HTML escapes the document's raw HTML and routes every image through the image scheme", () => {
  const r = createRenderer(() => 9);
  const html = r.markdown(fixture("features.md"));
  assert.ok(!/<div class="note"/.test(html), "raw HTML block is not rendered");
  assert.ok(html.includes("&lt;div"));
  assert.ok(html.includes('src="image-loader://v9/img?path=images%2Fdiagram.png"'));
  assert.ok(html.includes('src="image-loader://v9/img?path=https%3A%2F%2Fexample.org%2Flogo.png"'));
  assert.ok(html.includes('<h2 id="fenced-code">'));
  assert.ok(html.includes('class="wikilink"'));
  assert.equal(r.code("<b>&</b>"), "<pre><code>&lt;b&gt;&amp;&lt;/b&gt;</code></pre>\n");
});

test("on paper, task items show check boxes of their written state and other brackets stay text", () => {
  const r = createRenderer();
  const cases = [
    ["- [x] done\n- [ ] todo\n", ['<li class="task-list-item"><input type="checkbox" class="task-list-item-checkbox" disabled checked>done</li>', '<li class="task-list-item"><input type="checkbox" class="task-list-item-checkbox" disabled>todo</li>']],
    ["1. [X] loose\n\n   more\n", ['<li class="task-list-item">\n<p><input type="checkbox" class="task-list-item-checkbox" disabled checked>loose</p>']],
    ["- [x]\n", ['<li class="task-list-item"><input type="checkbox" class="task-list-item-checkbox" disabled checked></li>']],
    ["- [y] not a box\n", ["<li>[y] not a box</li>"]],
    ["- [x]not a box\n", ["<li>[x]not a box</li>"]],
    ["[x] not in a list\n", ["<p>[x] not in a list</p>"]],
    ["- text [x] later\n", ["<li>text [x] later</li>"]],
  ];
  for (const [text, wanted] of cases) {
    const html = r.markdown(text, { paper: true });
    for (const part of wanted) assert.ok(html.includes(part), `${JSON.stringify(text)} gave ${html}`);
  }
  // On screen (Copy as HTML) the text stays as written.
  assert.equal(r.markdown("- [x] done\n"), "<ul>\n<li>[x] done</li>\n</ul>\n");
});

test("on paper a wikilink is its label alone, with no link; on screen it stays a link", () => {
  const r = createRenderer();
  assert.equal(r.markdown("See [[Other note]] and [[Plan|the plan]].\n", { paper: true }),
    '<p>See <span class="wikilink">Other note</span> and <span class="wikilink">the plan</span>.</p>\n');
  const screen = r.markdown("See [[Other note]].\n");
  assert.ok(screen.includes('<a href="#other-note" class="wikilink" data-wikilink="Other note">Other note</a>'), screen);
});

test("Markdown files by extension", () => {
  for (const name of ["a.md", "b.markdown", "c.mdown", "d.mkd", "e.mdx", "F.MD", "dir.x/g.md"]) assert.ok(isMarkdownFilename(name), name);
  for (const name of ["a.txt", "md", "a.md.bak", "notes", "a.rmd", ""]) assert.ok(!isMarkdownFilename(name), name);
});
