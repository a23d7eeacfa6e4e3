#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "documents/AlertPresenter.h"
#include "platform/DocumentFramework.h"

namespace penvarro::filetree {

// Every question the file operations put to the user and every message they show: the texts, the
// buttons and their order live here and nowhere else in the layer. The window's alert presenter
// shows them. No GTK.
class FileOperationPrompts {
public:
    using Window = std::shared_ptr<platform::DocumentWindowController>;

    // Items moved into a folder clash with items already there (`clashing` of them, the first
    // named `firstName`): replace (first button), keep both (second) or stop.
    static documents::Alert dropConflictQuestion(std::size_t clashing, const std::string& firstName);
    // Undoing a rename or a move found an item named `name` back at the original location.
    static documents::Alert undoRenameRefusedNotice(const std::string& name, Window window);
    static documents::Alert undoMoveRefusedNotice(const std::string& name, Window window);
};

} // namespace penvarro::filetree
