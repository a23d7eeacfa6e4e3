// Which keys a text takes: what the editor keeps of the keys that reach a text still on its
// way (editor.js, keepKeyForNewText). A key the text does not take is the program's, and goes
// back to it as ever.
import { keymap } from "@codemirror/view";

/** The character a key press types into a text (a single character, no command modifier), or null. */
export function typedCharacter(e) {
  if (e.ctrlKey || e.metaKey || e.altKey) return null;
  return typeof e.key === "string" && [...e.key].length === 1 ? e.key : null;
}

// The key names of every binding of the editor's keymaps, by the facet's value.
const boundNames = new WeakMap();

/**
 * A binding's key name in the keymap's own spelling ("Mod-z" is "Ctrl-z" here, "Space" is " "),
 * modifiers in the order "Shift-Meta-Ctrl-Alt-".
 */
function normalizeKeyName(name) {
  const parts = name.split(/-(?!$)/);
  let result = parts[parts.length - 1];
  if (result === "Space") result = " ";
  let alt = false;
  let ctrl = false;
  let shift = false;
  let meta = false;
  for (const modifier of parts.slice(0, -1)) {
    if (/^(cmd|meta|m)$/i.test(modifier)) meta = true;
    else if (/^a(lt)?$/i.test(modifier)) alt = true;
    else if (/^(c|ctrl|control|mod)$/i.test(modifier)) ctrl = true;
    else if (/^s(hift)?$/i.test(modifier)) shift = true;
  }
  if (alt) result = `Alt-${result}`;
  if (ctrl) result = `Ctrl-${result}`;
  if (meta) result = `Meta-${result}`;
  if (shift) result = `Shift-${result}`;
  return result;
}

function keymapNames(state) {
  const maps = state.facet(keymap);
  let names = boundNames.get(maps);
  if (names) return names;
  names = new Set();
  for (const bindings of maps) {
    for (const binding of bindings) {
      if (binding.scope && !binding.scope.split(" ").includes("editor")) continue;
      const key = binding.linux || binding.key;
      if (!key) continue;
      // A sequence of keys is bound from its first.
      const first = key.split(/ (?!$)/)[0];
      names.add(normalizeKeyName(first));
      if (binding.shift) names.add(normalizeKeyName(`Shift-${first}`));
    }
  }
  boundNames.set(maps, names);
  return names;
}

function withModifiers(name, e, shift) {
  let result = name;
  if (e.altKey) result = `Alt-${result}`;
  if (e.ctrlKey) result = `Ctrl-${result}`;
  if (e.metaKey) result = `Meta-${result}`;
  if (shift && e.shiftKey) result = `Shift-${result}`;
  return result;
}

// The Latin letter or digit on the key, for a shortcut typed on another layout.
function baseKeyName(keyCode) {
  if (keyCode >= 65 && keyCode <= 90) return String.fromCharCode(keyCode + 32);
  if (keyCode >= 48 && keyCode <= 57) return String.fromCharCode(keyCode);
  return null;
}

/** Whether one of the editor's keymaps (of `state`) binds the key of press `e`, as the editor matches keys. */
export function keymapBinds(state, e) {
  const names = keymapNames(state);
  const name = e.key;
  if (typeof name !== "string" || name === "" || name === "Unidentified") return false;
  const isChar = [...name].length === 1 && name !== " ";
  if (names.has(withModifiers(name, e, !isChar))) return true;
  if (isChar && (e.altKey || e.metaKey || e.ctrlKey)) {
    const base = baseKeyName(e.keyCode);
    if (base && base !== name && names.has(withModifiers(base, e, true))) return true;
  }
  return isChar && e.shiftKey && names.has(withModifiers(name, e, true));
}
