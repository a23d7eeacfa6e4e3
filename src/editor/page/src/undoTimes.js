// When each step of the text's undo history took its place, and what it did. The window beside
// the text has steps of its own (renames, moves, Move to Trash): Undo takes whichever of the two
// histories holds the user's latest action, and Redo the one last undone, so each step of both
// carries the time it was made, undone or redone.
import { StateField, Transaction } from "@codemirror/state";
import { undoDepth, redoDepth } from "@codemirror/commands";

/** What a transaction did, as the Edit menu names its step: a replacement from the find bar, or typing. */
function editKind(tr) {
  if (tr.isUserEvent("input.replace.all")) return "replaceAll";
  if (tr.isUserEvent("input.replace")) return "replace";
  return "typing";
}

/** `stack` made `depth` long: steps the history dropped at its bottom go, ones it did not say of are of no time. */
function fitted(stack, depth) {
  if (stack.length === depth) return stack;
  if (stack.length > depth) return stack.slice(stack.length - depth);
  return [...Array(depth - stack.length).fill({ at: 0, kind: "typing" }), ...stack];
}

/** Moves the `count` top steps of `from` onto `to` (the last taken lands on top), placed at `at`. */
function moved(from, to, count, at) {
  const taken = from.slice(from.length - count).reverse().map((step) => ({ ...step, at }));
  return [from.slice(0, from.length - count), [...to, ...taken]];
}

/**
 * The times and kinds of the history's steps: `undo` and `redo` stacks, bottom first, each step
 * { at: milliseconds since the epoch, kind: "typing" | "replace" | "replaceAll" }. Kept beside
 * the history (which must come first among the extensions) by comparing its depths before and
 * after each transaction.
 */
export const undoTimes = StateField.define({
  create: () => ({ undo: [], redo: [] }),
  update(value, tr) {
    const undoBefore = undoDepth(tr.startState);
    const redoBefore = redoDepth(tr.startState);
    const undoAfter = undoDepth(tr.state);
    const redoAfter = redoDepth(tr.state);
    const changed = tr.docChanged && tr.annotation(Transaction.addToHistory) !== false;
    if (undoBefore === undoAfter && redoBefore === redoAfter && !changed) return value;
    const at = tr.annotation(Transaction.time) ?? Date.now();
    let { undo, redo } = value;
    if (tr.isUserEvent("undo") && undoAfter < undoBefore) {
      [undo, redo] = moved(undo, redo, undoBefore - undoAfter, at);
    } else if (tr.isUserEvent("redo") && redoAfter < redoBefore) {
      [redo, undo] = moved(redo, undo, redoBefore - redoAfter, at);
    } else if (changed) {
      const step = { at, kind: editKind(tr) };
      // A new step, or one more edit joined to the last (which the history may have made when
      // it was full): either way the top step is this one now.
      if (undoAfter > undoBefore) undo = [...fitted(undo, undoBefore), ...Array(undoAfter - undoBefore).fill(step)];
      else if (undoAfter > 0) undo = [...fitted(undo, undoAfter).slice(0, undoAfter - 1), step];
      if (redoAfter === 0) redo = [];
    }
    return { undo: fitted(undo, undoAfter), redo: fitted(redo, redoAfter) };
  },
});

/** The step undo (redo) would take: { at, kind }, or null when there is none. */
export function topUndoStep(state) {
  const stack = state.field(undoTimes, false)?.undo ?? [];
  return undoDepth(state) > 0 && stack.length ? stack[stack.length - 1] : null;
}

export function topRedoStep(state) {
  const stack = state.field(undoTimes, false)?.redo ?? [];
  return redoDepth(state) > 0 && stack.length ? stack[stack.length - 1] : null;
}

/**
 * Whether Undo (Redo) takes the window's step rather than the text's own: the window may take it
 * (`fallback`) and the text has none, or the window's was placed later (`fileStepTime`, 0 for no
 * known time, which leaves the text's step first).
 */
export function windowStepFirst(textStep, fallback, fileStepTime) {
  if (!fallback) return false;
  if (!textStep) return true;
  return fileStepTime > 0 && textStep.at > 0 && fileStepTime > textStep.at;
}
