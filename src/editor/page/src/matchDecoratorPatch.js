import { MatchDecorator } from "@codemirror/view";

// The special-character markers come from a match decorator, which returns its markers
// unmapped when every change of an update lies outside the viewport and the viewport was only
// shifted by it. An edit above the visible text (an insertion by the program, a far cursor of a
// multi-cursor edit, an undo) then leaves every marker below it at its old offset: a marker
// that lands on a line break makes the view update throw before the edit is reported, and the
// program's copy of the text misses the edit. Mapping the markers keeps them on their characters.
// The library's own method, before the change below (the tests compare the two).
export const libraryUpdateDeco = MatchDecorator.prototype.updateDeco;
const updateMatchDecorations = libraryUpdateDeco;
MatchDecorator.prototype.updateDeco = function updateDeco(update, deco) {
  const next = updateMatchDecorations.call(this, update, deco);
  return next === deco && update.docChanged ? deco.map(update.changes) : next;
};
