#pragma once

namespace penvarro::documents {

// Why the framework's save entry points wrote nothing.
enum class SourceFileSaveError {
    abortedForUnreconciledDiskChange,
    manualSaveRequired,
};

} // namespace penvarro::documents
