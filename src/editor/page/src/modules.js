// window.webModules: the functions the program calls, each reading its argument object
// (args.js) and handing plain values to the editor controller.
import * as A from "./args.js";

export function createWebModules(editor) {
  const core = {
    beginContentLoad: (args) => void editor.beginContentLoad(A.readVersion(args)),
    commitContentLoad: (args) => editor.commitContentLoad(A.readCommit(args)),
    appendContentPart: (args) => editor.appendContentPart(A.readContentPart(args)),
    getEditorText: () => editor.getWholeText(),
    // The key presses and button releases the page has taken since it loaded, answered on the
    // turn after those it has, once the edits they made are reported and answered.
    inputTaken: () => editor.inputTaken(),
    // Settles once every edit made so far (the kept keys due included) has been reported and
    // answered by the program.
    settleContentChanges: () => editor.settleContentChanges(),
    getUndoState: () => editor.getUndoState(),
    undo: (args) => editor.undo(A.readFallbackToFileUndo("undo", args), A.readFileStepTime("undo", args)),
    redo: (args) => editor.redo(A.readFallbackToFileUndo("redo", args), A.readFileStepTime("redo", args)),
    getSelectionRange: () => editor.getSelectionRange(),
    getSelectedHTML: () => editor.getSelectedHTML(),
    setReadOnly: (args) => void editor.setReadOnly(A.readReadOnly(args)),
    focusEditor: () => void editor.focus(),
    selectAllContent: () => void editor.selectAll(),
    setNativeScrollPosition: (args) => void editor.setScrollTop(A.readScrollTop(args)),
    setSoftWrap: (args) => void editor.setSoftWrap(A.readSoftWrap(args)),
    setSourceMode: (args) => void editor.setSourceMode(A.readSourceMode(args)),
    setBaseline: (args) => void editor.setBaseline(A.readBaseline(args)),
    insertText: (args) => void editor.insertText(A.readInsertText(args)),
    posAtCoords: (args) => editor.posAtCoords(A.readCoords(args)),
    updateWikilinkFiles: (args) => void editor.setWikilinkFiles(A.readWikilinkFiles(args)),
    reloadImages: () => void editor.reloadImages(),
    scrollToHeading: (args) => void editor.scrollToHeading(A.readSlug(args)),
    applyAppearance: (args) => void editor.applyAppearance(args),
  };
  const diff = {
    enterDiffMode: (args) => void editor.diff.enter(A.readDiffEnter(args)),
    exitDiffMode: () => void editor.diff.exit(),
    isDiffModeActive: () => editor.diff.isActive(),
    updateOriginalText: (args) => void editor.diff.updateOriginalText(A.readOriginalText(args)),
    setUseCompareWorker: (args) => void editor.diff.setUseCompareWorker(A.readUseCompareWorker(args)),
  };
  const search = {
    setState: (args) => void editor.search.setState(A.readSearchEnabled(args)),
    updateQuery: (args) => void editor.search.updateQuery(A.readQuery(args)),
    findNext: () => editor.search.findNext(),
    findPrevious: () => editor.search.findPrevious(),
    replaceNext: () => void editor.search.replaceNext(),
    replaceAll: () => void editor.search.replaceAll(),
  };
  return { core, diff, search };
}
