/*
 * Builds the alerts for a drop that clashes with existing items and for an undo that finds its old
 * place taken. The functions only fill in and return a value; showing it is left to the caller.
 * Both undo notices come from one helper and differ just in their title, while the drop question
 * leaves its window unset.
 */
#include "filetree/FileOperationPrompts.h"

namespace penvarro::filetree {

namespace {

documents::Alert undoRefusedNotice(std::string title, const std::string& name, FileOperationPrompts::Window window) {
    return documents::Alert{documents::AlertStyle::warning,
                            std::move(title),
                            "A file named \"" + name + "\" already exists at the original location.",
                            {"OK"},
                            std::move(window)};
}

} // namespace

documents::Alert FileOperationPrompts::dropConflictQuestion(std::size_t clashing, const std::string& firstName) {
    documents::Alert alert;
    alert.style = documents::AlertStyle::warning;
    // One clash is worded with the item's name. For other counts, say 3, the number stands in the
    // text and `firstName` is not used.
    if (clashing == 1) {
        alert.messageText = "An item named \u201C" + firstName + "\u201D already exists in this location.";
        alert.informativeText = "Do you want to replace it with the one you\u2019re moving, or keep both?";
    } else {
        alert.messageText = std::to_string(clashing) + " items already exist in this location.";
        alert.informativeText = "Do you want to replace them with the ones you\u2019re moving, or keep both?";
    }
    alert.buttons = {"Replace", "Keep Both", "Stop"};
    return alert;
}

documents::Alert FileOperationPrompts::undoRenameRefusedNotice(const std::string& name, Window window) {
    return undoRefusedNotice("Cannot Undo Rename", name, std::move(window));
}

documents::Alert FileOperationPrompts::undoMoveRefusedNotice(const std::string& name, Window window) {
    return undoRefusedNotice("Cannot Undo Move", name, std::move(window));
}

} // namespace penvarro::filetree
