/*
 * Turns the reason a save wrote nothing into a full sentence saying why; a value outside the enum
 * gives an empty string.
 */
#include "documents/SourceFileSaveError.h"

namespace penvarro::documents {

std::string description(SourceFileSaveError error) {
    switch (error) {
    case SourceFileSaveError::abortedForUnreconciledDiskChange:
        return "The document was not saved because the file changed on disk.";
    case SourceFileSaveError::manualSaveRequired:
        return "The document was not automatically saved because this location does not support version history.";
    }
    return {};
}

} // namespace penvarro::documents
