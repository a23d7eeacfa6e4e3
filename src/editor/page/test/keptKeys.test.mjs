// Which keys a text takes while it is on its way, against the editor's own keymaps.
import { test } from "node:test";
import assert from "node:assert/strict";
import { EditorState } from "@codemirror/state";
import { keymap } from "@codemirror/view";
import { defaultKeymap, historyKeymap } from "@codemirror/commands";
import { typedCharacter, keymapBinds } from "../src/keptKeys.js";

const state = EditorState.create({
  extensions: [keymap.of([{ key: "Escape", run: () => true }, ...defaultKeymap, ...historyKeymap])],
});

const press = (key, { ctrl = false, shift = false, alt = false, meta = false, keyCode = 0 } = {}) =>
  ({ key, ctrlKey: ctrl, shiftKey: shift, altKey: alt, metaKey: meta, keyCode });

// [press, typed character, bound by the keymaps]
const CASES = [
  [press("a", { keyCode: 65 }), "a", false],
  [press("A", { shift: true, keyCode: 65 }), "A", false],
  [press(" ", { keyCode: 32 }), " ", false],
  [press("é"), "é", false],
  [press("😀"), "😀", false],
  [press("Enter", { keyCode: 13 }), null, true],
  [press("Backspace", { keyCode: 8 }), null, true],
  [press("Delete", { keyCode: 46 }), null, true],
  [press("ArrowLeft", { keyCode: 37 }), null, true],
  [press("ArrowRight", { shift: true, keyCode: 39 }), null, true],
  [press("End", { ctrl: true, keyCode: 35 }), null, true],
  [press("Escape", { keyCode: 27 }), null, true],
  [press("Backspace", { ctrl: true, keyCode: 8 }), null, true],
  [press("a", { ctrl: true, keyCode: 65 }), null, true],
  [press("z", { ctrl: true, keyCode: 90 }), null, true],
  [press("Z", { ctrl: true, shift: true, keyCode: 90 }), null, true],
  // Ctrl with the z key of a Cyrillic layout is the keymap's Ctrl+Z.
  [press("я", { ctrl: true, keyCode: 90 }), null, true],
  // The program's commands: not the text's.
  [press("s", { ctrl: true, keyCode: 83 }), null, false],
  [press("w", { ctrl: true, keyCode: 87 }), null, false],
  [press("f", { ctrl: true, keyCode: 70 }), null, false],
  [press("v", { ctrl: true, keyCode: 86 }), null, false],
  [press("F5", { keyCode: 116 }), null, false],
  [press("Shift", { shift: true, keyCode: 16 }), null, false],
  [press("Unidentified"), null, false],
];

test("a typed character or a key of the editor's keymaps is the text's; the program's commands are not", () => {
  for (const [e, typed, bound] of CASES) {
    const name = `${e.ctrlKey ? "Ctrl+" : ""}${e.shiftKey ? "Shift+" : ""}${e.key}`;
    assert.equal(typedCharacter(e), typed, `${name} types`);
    assert.equal(keymapBinds(state, e), bound, `${name} is bound`);
  }
});
