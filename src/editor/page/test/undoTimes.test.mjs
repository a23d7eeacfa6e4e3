// The times and kinds of the text's undo steps, beside CodeMirror's own history, and which of
// the text's step and the window's Undo takes.
import { test } from "node:test";
import assert from "node:assert/strict";
import { EditorState, Transaction } from "@codemirror/state";
import { history, undo, redo, undoDepth } from "@codemirror/commands";
import { undoTimes, topUndoStep, topRedoStep, windowStepFirst } from "../src/undoTimes.js";

function editorAt(text) {
  const view = { state: EditorState.create({ doc: text, extensions: [history(), undoTimes] }) };
  // The history's commands call it on its own.
  view.dispatch = (spec) => {
    view.state = spec instanceof Transaction ? spec.state : view.state.update(spec).state;
  };
  // An edit at `time` (milliseconds) as the user makes it.
  const edit = (insert, time, userEvent = "input.type") =>
    view.dispatch({ changes: { from: view.state.doc.length, insert }, userEvent, annotations: Transaction.time.of(time) });
  return { view, edit };
}

test("each step knows when it took its place and what it did", () => {
  const { view, edit } = editorAt("text");
  assert.equal(topUndoStep(view.state), null);
  edit(" a", 1000);
  edit("b", 1100); // joins the step: the step is as late as its last edit
  assert.equal(undoDepth(view.state), 1);
  assert.deepEqual(topUndoStep(view.state), { at: 1100, kind: "typing" });
  edit(" all", 5000, "input.replace.all");
  assert.deepEqual(topUndoStep(view.state), { at: 5000, kind: "replaceAll" });
  edit(" one", 9000, "input.replace");
  assert.deepEqual(topUndoStep(view.state), { at: 9000, kind: "replace" });

  // Undone, a step is placed on the redo stack when it was undone; redone, back on the undo
  // stack when it was redone; a new edit empties the redo stack.
  const realNow = Date.now;
  try {
    Date.now = () => 20000;
    undo(view);
    assert.deepEqual(topRedoStep(view.state), { at: 20000, kind: "replace" });
    assert.deepEqual(topUndoStep(view.state), { at: 5000, kind: "replaceAll" });
    Date.now = () => 21000;
    undo(view);
    assert.deepEqual(topRedoStep(view.state), { at: 21000, kind: "replaceAll" });
    Date.now = () => 22000;
    redo(view);
    assert.deepEqual(topUndoStep(view.state), { at: 22000, kind: "replaceAll" });
    assert.deepEqual(topRedoStep(view.state), { at: 20000, kind: "replace" });
  } finally {
    Date.now = realNow;
  }
  edit("c", 30000);
  assert.equal(topRedoStep(view.state), null);
  assert.deepEqual(topUndoStep(view.state), { at: 30000, kind: "typing" });
  // A change the history does not keep places no step.
  view.dispatch({ changes: { from: 0, insert: "x" }, annotations: Transaction.addToHistory.of(false) });
  assert.deepEqual(topUndoStep(view.state), { at: 30000, kind: "typing" });
});

test("Undo takes the window's step when it is the later one, or when the text has none", () => {
  const typed = { at: 5000, kind: "typing" };
  assert.equal(windowStepFirst(typed, true, 6000), true, "trashed after the typing");
  assert.equal(windowStepFirst(typed, true, 4000), false, "typed after the rename");
  assert.equal(windowStepFirst(typed, false, 6000), false, "the window has no step that shows");
  assert.equal(windowStepFirst(null, true, 0), true, "nothing in the text");
  assert.equal(windowStepFirst(null, false, 0), false);
  assert.equal(windowStepFirst(typed, true, 0), false, "a window step of no known time comes after the text's");
  assert.equal(windowStepFirst({ at: 0, kind: "typing" }, true, 6000), false, "a text step of no known time first");
});
