#pragma once

#include "documents/FileError.h"

#include <variant>

namespace penvarro::documents {

// How an in-place write failed: before or after the file could have been changed.
struct InPlaceWriteFailure {
    enum class Stage {
        // Nothing of the file was changed (opening or truncating failed).
        beforeMutation,
        // The file may have been changed (writing, syncing or closing failed).
        afterMutation,
    };

    Stage stage = Stage::beforeMutation;
    FileError underlying;

    static InPlaceWriteFailure beforeMutation(FileError error) { return {Stage::beforeMutation, std::move(error)}; }
    static InPlaceWriteFailure afterMutation(FileError error) { return {Stage::afterMutation, std::move(error)}; }

    friend bool operator==(const InPlaceWriteFailure&, const InPlaceWriteFailure&) = default;
};

// What an in-place writer fails with: an InPlaceWriteFailure, or (from writers that do not
// know the stage) a plain FileError, which callers treat like a failure after mutation.
using InPlaceWriteError = std::variant<InPlaceWriteFailure, FileError>;

} // namespace penvarro::documents
