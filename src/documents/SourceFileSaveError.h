#pragma once

#include <string>

namespace penvarro::documents {

// Why the framework's save entry points wrote nothing.
enum class SourceFileSaveError {
    abortedForUnreconciledDiskChange,
    manualSaveRequired,
};

// "The document was not saved because the file changed on disk." /
// "The document was not automatically saved because this location does not support version history."
std::string description(SourceFileSaveError error);

} // namespace penvarro::documents
