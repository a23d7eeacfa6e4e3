// The page changes how CodeMirror's match decorator (the special-character markers) follows
// edits outside the visible text. The first test fails once the library maps the markers
// itself (the change can then go); the second fails when the change stops working.
import { test } from "node:test";
import assert from "node:assert/strict";
import { MatchDecorator, Decoration } from "@codemirror/view";
import { EditorState } from "@codemirror/state";
import { libraryUpdateDeco } from "../src/matchDecoratorPatch.js";

const text = "x\n".repeat(100) + "a\tb\n";
const tabAt = text.indexOf("\t");

// An edit at the top of a document whose view shows only its end: the viewport shifts with
// the edit, and no change touches it.
function editAboveTheView(updateDeco) {
  const decorator = new MatchDecorator({ regexp: /\t/g, decoration: Decoration.mark({ class: "tab" }) });
  const state = EditorState.create({ doc: text });
  const view = (s, from) => ({ state: s, visibleRanges: [{ from, to: s.doc.length }], viewport: { from, to: s.doc.length } });
  const deco = decorator.createDeco(view(state, 150));
  const tr = state.update({ changes: { from: 0, insert: "zz" } });
  const update = { docChanged: true, changes: tr.changes, viewportMoved: false, view: view(tr.state, 152), state: tr.state, startState: state };
  const next = updateDeco.call(decorator, update, deco);
  const starts = [];
  next.between(0, tr.state.doc.length, (from) => { starts.push(from); });
  return { starts, newTab: tr.state.doc.toString().indexOf("\t") };
}

test("the library alone leaves markers behind after an edit above the view", () => {
  const { starts, newTab } = editAboveTheView(libraryUpdateDeco);
  assert.deepEqual(starts, [tabAt], "the library now maps these markers itself: matchDecoratorPatch.js can go");
  assert.notEqual(newTab, tabAt);
});

test("with the page's change the markers stay on their characters", () => {
  assert.notEqual(MatchDecorator.prototype.updateDeco, libraryUpdateDeco, "the change is installed");
  const { starts, newTab } = editAboveTheView(MatchDecorator.prototype.updateDeco);
  assert.deepEqual(starts, [newTab]);
});
