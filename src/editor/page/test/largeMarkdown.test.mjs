// The fenced-code index of the large-document preview, kept across edits.
import { test } from "node:test";
import assert from "node:assert/strict";
import { EditorState } from "@codemirror/state";
import { scanFences, fenceIndex, fenceList, streamedPart } from "../src/largeMarkdown.js";

const text = ["# Big", "", "```js", "# not a heading", "```", "text", "~~~~", "~~~ still code", "~~~~", "tail"].join("\n");

function fenceTexts(state) {
  return fenceList(state.field(fenceIndex)).map(([from, to]) => state.sliceDoc(from, to));
}

test("fences are found with their closing rules", () => {
  const state = EditorState.create({ doc: text, extensions: fenceIndex });
  assert.deepEqual(fenceTexts(state), ["```js\n# not a heading\n```", "~~~~\n~~~ still code\n~~~~"]);
  const open = EditorState.create({ doc: "a\n```\ncode\nmore", extensions: fenceIndex });
  assert.deepEqual(fenceTexts(open), ["```\ncode\nmore"]);
});

test("edits outside fence markers move the index; edits of markers rescan", () => {
  let state = EditorState.create({ doc: text, extensions: fenceIndex });
  state = state.update({ changes: { from: 0, insert: "intro\n\n" } }).state;
  assert.deepEqual(fenceTexts(state), ["```js\n# not a heading\n```", "~~~~\n~~~ still code\n~~~~"]);
  state = state.update({ changes: { from: state.doc.line(6).from + 2, insert: "x" } }).state; // inside the first block
  assert.deepEqual(fenceTexts(state)[0], "```js\n# xnot a heading\n```");
  const closing = state.doc.line(7);
  state = state.update({ changes: { from: closing.from, to: closing.to, insert: "no longer a fence" } }).state;
  assert.deepEqual(fenceList(state.field(fenceIndex)), scanFences(state.doc));
  // The backtick fence now runs to the end: the tilde lines inside it are code.
  assert.equal(fenceTexts(state).length, 1);
  assert.ok(fenceTexts(state)[0].startsWith("```js\n# xnot a heading\nno longer a fence\ntext\n~~~~"));
  assert.ok(fenceTexts(state)[0].endsWith("tail"));
});

test("a document arriving in parts ends with the fences of the whole text", () => {
  const whole = ["# Big", "```js", "code", "```", "", "~~~", "open across parts", "more", "~~~", "tail", "```", "left open"].join("\n");
  // Cut inside the open tilde block, at a line start, and mid-line.
  for (const cuts of [[whole.indexOf("more")], [whole.indexOf("ope"), whole.indexOf("tail")], [3, whole.length - 2]]) {
    let state = EditorState.create({ doc: whole.slice(0, cuts[0]), extensions: fenceIndex });
    const ends = [...cuts.slice(1), whole.length];
    ends.forEach((end, i) => {
      const from = i === 0 ? cuts[0] : cuts[i];
      state = state.update({ changes: { from: state.doc.length, insert: whole.slice(from, end) }, annotations: streamedPart.of(whole.length - end) }).state;
    });
    assert.equal(state.sliceDoc(), whole);
    assert.deepEqual(fenceList(state.field(fenceIndex)), scanFences(state.doc), `cut at ${cuts}`);
  }
});

test("the index stays equal to a fresh scan through edits anywhere, at either end of a block too", () => {
  const block = ["# Part", "", "```js", "let x = 1;", "```", "", "text after", ""].join("\n");
  const whole = block.repeat(400) + "```\nleft open\nat the end";
  let state = EditorState.create({ doc: whole, extensions: fenceIndex });
  const at = (n) => state.doc.line(n).from;
  const edits = [
    () => ({ from: at(4), insert: "typed " }), // inside a block, at a line start
    () => ({ from: at(1000) + 3, to: at(1000) + 5 }), // a deletion between blocks
    () => ({ from: at(2001) - 1, insert: "\nmore code" }), // at a block's last content line end
    () => ({ from: state.doc.length, insert: " still code" }), // typed at the end of the open block
    () => ({ from: 0, insert: "new first line\n" }),
    () => ({ from: at(3), to: at(3) + 3, insert: "~~~" }), // a marker changed: rescanned
  ];
  for (const edit of edits) {
    state = state.update({ changes: edit() }).state;
    assert.deepEqual(fenceList(state.field(fenceIndex)), scanFences(state.doc));
  }
  assert.ok(fenceTexts(state).at(-1).endsWith("at the end still code"));
});
