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
    };
    Kind kind = Kind::saveFailed;
    std::string message;
    // The bar offers "Discard", which puts the file's saved text back.
    bool offersDiscard = false;

    friend bool operator==(const DocumentNotice&, const DocumentNotice&) = default;
};

} // namespace penvarro::documents
