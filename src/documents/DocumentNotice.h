#pragma once

#include <string>

namespace penvarro::documents {

// A message a document window shows in a bar above its text, until the user dismisses it or
// what it tells of is over.
struct DocumentNotice {
    enum class Kind {
        // Text kept from a session that ended without saving it was put back.
        restoredUnsavedText,
        // A save the user did not ask for (autosave) failed.
        saveFailed,
        // Unsaved text cannot be kept safe from a crash (its folder cannot be written).
        journalUnavailable,
        // The file opened read-only: a save would not write back the bytes it holds.
        readOnlyFile,
        // The file has more than one kind of line break; a save makes them uniform.
        mixedLineEndings,
        // The file was deleted, renamed or moved away by another program.
        fileMissing,
        // A save cut short in an earlier session was undone at start: the file holds its text
        // from before that save.
        interruptedWriteRepaired,
    };
    Kind kind = Kind::saveFailed;
    std::string message;
    // The bar offers "Discard", which puts the file's saved text back.
    bool offersDiscard = false;
    // The bar offers "Save", the window's Save command.
    bool offersSave = false;

    friend bool operator==(const DocumentNotice&, const DocumentNotice&) = default;
};

} // namespace penvarro::documents
