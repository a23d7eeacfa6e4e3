// Argument handling of every webModules call: what reaches the editor, and which
// arguments make the call fail.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createWebModules } from "../src/modules.js";
import { ArgumentError } from "../src/args.js";
import { FALLBACK_APPEARANCE } from "../src/appearance.js";

function recorder() {
  const calls = [];
  const rec = (name, result) => (...args) => { calls.push([name, ...args]); return result; };
  const editor = {
    beginContentLoad: rec("beginContentLoad"),
    commitContentLoad: rec("commitContentLoad", true),
    appendContentPart: rec("appendContentPart", true),
    getWholeText: rec("getWholeText", "text"),
    inputTaken: rec("inputTaken", { keys: 3, releases: 1 }),
    getUndoState: rec("getUndoState", { canUndo: true, canRedo: false }),
    undo: rec("undo", true),
    redo: rec("redo", false),
    getSelectionRange: rec("getSelectionRange", { from: 1, to: 2, atLineStart: false }),
    getSelectedHTML: rec("getSelectedHTML", "<p>x</p>"),
    setReadOnly: rec("setReadOnly"),
    focus: rec("focus"),
    selectAll: rec("selectAll"),
    setScrollTop: rec("setScrollTop"),
    setSoftWrap: rec("setSoftWrap"),
    setSourceMode: rec("setSourceMode"),
    setBaseline: rec("setBaseline"),
    insertText: rec("insertText"),
    posAtCoords: rec("posAtCoords", { pos: 4 }),
    setWikilinkFiles: rec("setWikilinkFiles"),
    reloadImages: rec("reloadImages"),
    scrollToHeading: rec("scrollToHeading"),
    applyAppearance: rec("applyAppearance"),
    diff: {
      enter: rec("diff.enter"), exit: rec("diff.exit"), isActive: rec("diff.isActive", false),
      updateOriginalText: rec("diff.updateOriginalText"), setUseCompareWorker: rec("diff.setUseCompareWorker"),
    },
    search: {
      setState: rec("search.setState"), updateQuery: rec("search.updateQuery"), findNext: rec("search.findNext", true),
      findPrevious: rec("search.findPrevious", false), replaceNext: rec("search.replaceNext"), replaceAll: rec("search.replaceAll"),
    },
  };
  return { calls, modules: createWebModules(editor) };
}

// [module, function, argument, expected call on the editor (or ArgumentError), expected return]
const OK = [
  ["core", "beginContentLoad", { version: 12 }, ["beginContentLoad", 12], undefined],
  ["core", "beginContentLoad", { version: 3.0 }, ["beginContentLoad", 3], undefined],
  ["core", "commitContentLoad", { text: "# Hi", filename: "a.md", version: 5 },
    ["commitContentLoad", { text: "# Hi", filename: "a.md", version: 5, appearance: {}, remaining: 0, readOnly: false, holdsBlockScripts: false }], true],
  ["core", "commitContentLoad", { text: "", filename: "a.md", version: 1, isDark: true, mdTheme: "forest-dark", codeTheme: "nord", fontSize: 17.5, fullWidth: true, editorFont: "serif", codeFont: "monospace" },
    ["commitContentLoad", { text: "", filename: "a.md", version: 1, appearance: { isDark: true, mdTheme: "forest-dark", codeTheme: "nord", editorFont: "serif", codeFont: "monospace", fontSize: 17.5, fullWidth: true }, remaining: 0, readOnly: false, holdsBlockScripts: false }], true],
  ["core", "commitContentLoad", { text: "x", version: 2, mdTheme: "no-such-theme", isDark: "yes" },
    ["commitContentLoad", { text: "x", filename: "", version: 2, appearance: {}, remaining: 0, readOnly: false, holdsBlockScripts: false }], true],
  // The first part of a document arriving in parts, and a later part.
  ["core", "commitContentLoad", { text: "# Big\n", filename: "big.md", version: 3, remaining: 400000 },
    ["commitContentLoad", { text: "# Big\n", filename: "big.md", version: 3, appearance: {}, remaining: 400000, readOnly: false, holdsBlockScripts: false }], true],
  // A text that opens read-only.
  ["core", "commitContentLoad", { text: "ro", filename: "r.md", version: 4, readOnly: true },
    ["commitContentLoad", { text: "ro", filename: "r.md", version: 4, appearance: {}, remaining: 0, readOnly: true, holdsBlockScripts: false }], true],
  // A text whose HTML blocks' scripts are held off.
  ["core", "commitContentLoad", { text: "<div></div>", filename: "h.md", version: 6, holdsBlockScripts: true },
    ["commitContentLoad", { text: "<div></div>", filename: "h.md", version: 6, appearance: {}, remaining: 0, readOnly: false, holdsBlockScripts: true }], true],
  ["core", "appendContentPart", { text: "more\n", version: 3, remaining: 0 }, ["appendContentPart", { text: "more\n", version: 3, remaining: 0 }], true],
  ["core", "getEditorText", undefined, ["getWholeText"], "text"],
  ["core", "inputTaken", undefined, ["inputTaken"], { keys: 3, releases: 1 }],
  ["core", "getUndoState", undefined, ["getUndoState"], { canUndo: true, canRedo: false }],
  ["core", "undo", { fallbackToFileUndo: true }, ["undo", true, 0], true],
  ["core", "undo", { fallbackToFileUndo: true, fileStepTime: 1797343387123 }, ["undo", true, 1797343387123], true],
  ["core", "undo", {}, ["undo", false, 0], true],
  ["core", "redo", { fallbackToFileUndo: false, fileStepTime: null }, ["redo", false, 0], false],
  ["core", "reloadImages", undefined, ["reloadImages"], undefined],
  ["core", "getSelectionRange", undefined, ["getSelectionRange"], { from: 1, to: 2, atLineStart: false }],
  ["core", "getSelectedHTML", undefined, ["getSelectedHTML"], "<p>x</p>"],
  ["core", "setReadOnly", { readOnly: true }, ["setReadOnly", true], undefined],
  ["core", "setReadOnly", { readOnly: 0 }, ["setReadOnly", false], undefined],
  ["core", "focusEditor", undefined, ["focus"], undefined],
  ["core", "selectAllContent", undefined, ["selectAll"], undefined],
  ["core", "setNativeScrollPosition", { scrollTop: 120.5 }, ["setScrollTop", 120.5], undefined],
  ["core", "setSoftWrap", { enabled: false }, ["setSoftWrap", false], undefined],
  ["core", "setSourceMode", { enabled: true }, ["setSourceMode", true], undefined],
  ["core", "setBaseline", { text: "base" }, ["setBaseline", "base"], undefined],
  ["core", "insertText", { text: "img", from: 2, to: 5 }, ["insertText", { text: "img", from: 2, to: 5 }], undefined],
  ["core", "insertText", { text: "", from: 4, to: 4 }, ["insertText", { text: "", from: 4, to: 4 }], undefined],
  ["core", "insertText", { text: "sel", from: null, to: null }, ["insertText", { text: "sel", from: null, to: null }], undefined],
  ["core", "posAtCoords", { x: 10, y: 20.5 }, ["posAtCoords", { x: 10, y: 20.5 }], { pos: 4 }],
  ["core", "updateWikilinkFiles", { files: [{ name: "Note", path: "dir/Note.md", url: "/r/dir/Note.md" }, { name: 3 }, null] },
    ["setWikilinkFiles", [{ name: "Note", path: "dir/Note.md", url: "/r/dir/Note.md" }]], undefined],
  ["core", "scrollToHeading", { slug: "getting-started" }, ["scrollToHeading", "getting-started"], undefined],
  ["core", "applyAppearance", { isDark: true }, ["applyAppearance", { isDark: true }], undefined],
  ["diff", "enterDiffMode", { originalText: "o", filename: "a.md", mode: "inline", source: "git" },
    ["diff.enter", { originalText: "o", filename: "a.md", mode: "inline", source: "git" }], undefined],
  ["diff", "enterDiffMode", { originalText: "o", filename: undefined, mode: "side", source: "compare" },
    ["diff.enter", { originalText: "o", filename: "", mode: "split", source: "compare" }], undefined],
  ["diff", "exitDiffMode", undefined, ["diff.exit"], undefined],
  ["diff", "isDiffModeActive", undefined, ["diff.isActive"], false],
  ["diff", "updateOriginalText", { originalText: "new" }, ["diff.updateOriginalText", "new"], undefined],
  ["diff", "setUseCompareWorker", { enabled: false }, ["diff.setUseCompareWorker", false], undefined],
  ["search", "setState", { enabled: true }, ["search.setState", true], undefined],
  ["search", "updateQuery", { options: { search: "a+", caseSensitive: true, regexp: true, wholeWord: false, generation: 4, replace: "b" } },
    ["search.updateQuery", { search: "a+", caseSensitive: true, regexp: true, wholeWord: false, generation: 4, replace: "b" }], undefined],
  ["search", "updateQuery", { options: { search: "x", generation: 1 } },
    ["search.updateQuery", { search: "x", caseSensitive: false, regexp: false, wholeWord: false, generation: 1, replace: undefined }], undefined],
  ["search", "findNext", undefined, ["search.findNext"], true],
  ["search", "findPrevious", undefined, ["search.findPrevious"], false],
  ["search", "replaceNext", undefined, ["search.replaceNext"], undefined],
  ["search", "replaceAll", undefined, ["search.replaceAll"], undefined],
];

test("well-formed calls reach the editor with plain values and return its answer", () => {
  for (const [module, fn, arg, call, result] of OK) {
    const { calls, modules } = recorder();
    const returned = modules[module][fn](arg);
    assert.deepEqual(calls, [call], `${module}.${fn}`);
    assert.deepEqual(returned, result, `${module}.${fn} result`);
  }
});

const BAD = [
  ["core", "beginContentLoad", { version: 1.5 }],
  ["core", "beginContentLoad", { version: "3" }],
  ["core", "beginContentLoad", undefined],
  ["core", "commitContentLoad", { filename: "a.md", version: 1 }],
  ["core", "commitContentLoad", { text: "x", filename: "a.md" }],
  ["core", "commitContentLoad", { text: "x", filename: 7, version: 1 }],
  ["core", "commitContentLoad", { text: "x", filename: "a.md", version: 1, remaining: -1 }],
  ["core", "commitContentLoad", { text: "x", filename: "a.md", version: 1, readOnly: "yes" }],
  ["core", "commitContentLoad", { text: "x", filename: "a.md", version: 1, holdsBlockScripts: "yes" }],
  ["core", "appendContentPart", { text: "x", version: 1 }],
  ["core", "appendContentPart", { text: "x", version: 1, remaining: 1.5 }],
  ["core", "appendContentPart", { version: 1, remaining: 0 }],
  ["core", "undo", { fallbackToFileUndo: "yes" }],
  ["core", "undo", { fallbackToFileUndo: true, fileStepTime: "now" }],
  ["core", "setReadOnly", {}],
  ["core", "setNativeScrollPosition", { scrollTop: NaN }],
  ["core", "setSoftWrap", { enabled: null }],
  ["core", "setSourceMode", {}],
  ["core", "setBaseline", { text: null }],
  ["core", "insertText", { from: 1, to: 2 }],
  ["core", "insertText", { text: "x", from: 1, to: null }],
  ["core", "insertText", { text: "x", from: 5, to: 2 }],
  ["core", "insertText", { text: "x", from: -1, to: 2 }],
  ["core", "insertText", { text: "x", from: 1.5, to: 2 }],
  ["core", "posAtCoords", { x: 1 }],
  ["core", "updateWikilinkFiles", { files: "Note" }],
  ["core", "scrollToHeading", {}],
  ["diff", "enterDiffMode", { mode: "inline", source: "git" }],
  ["diff", "updateOriginalText", {}],
  ["diff", "setUseCompareWorker", { enabled: "true" }],
  ["search", "setState", {}],
  ["search", "updateQuery", { options: { search: "x" } }],
  ["search", "updateQuery", { options: { generation: 1 } }],
  ["search", "updateQuery", { options: { search: "x", generation: 1, regexp: "yes" } }],
  ["search", "updateQuery", {}],
];

test("malformed arguments make the call fail and never reach the editor", () => {
  for (const [module, fn, arg] of BAD) {
    const { calls, modules } = recorder();
    assert.throws(() => modules[module][fn](arg), ArgumentError, `${module}.${fn}(${JSON.stringify(arg)})`);
    assert.deepEqual(calls, [], `${module}.${fn}`);
  }
});

test("every call of the contract exists", () => {
  const { modules } = recorder();
  const names = {
    core: ["beginContentLoad", "commitContentLoad", "appendContentPart", "getEditorText", "inputTaken", "settleContentChanges", "getUndoState", "undo", "redo", "getSelectionRange",
      "getSelectedHTML", "setReadOnly", "focusEditor", "selectAllContent", "setNativeScrollPosition", "setSoftWrap",
      "setSourceMode", "setBaseline", "insertText", "posAtCoords", "updateWikilinkFiles", "reloadImages", "scrollToHeading", "applyAppearance"],
    diff: ["enterDiffMode", "exitDiffMode", "isDiffModeActive", "updateOriginalText", "setUseCompareWorker"],
    search: ["setState", "updateQuery", "findNext", "findPrevious", "replaceNext", "replaceAll"],
  };
  for (const [module, fns] of Object.entries(names)) {
    assert.deepEqual(Object.keys(modules[module]).sort(), [...fns].sort());
  }
  assert.equal(Object.values(names).flat().length, 35);
});

test("the fallback appearance is the program's", () => {
  assert.deepEqual(FALLBACK_APPEARANCE, {
    isDark: false, mdTheme: "default", codeTheme: "github-light", editorFont: "\"Avenir Next\", Avenir, sans-serif",
    codeFont: "\"SFMono-Regular\", \"SF Mono\", ui-monospace, monospace", fontSize: 15, fullWidth: false,
  });
});
