/*
 * Installs a default relocator that passes each old and new location to the history service, which
 * the callback keeps alive; with a null history it does nothing.
 */
#include "app/VersionRelocation.h"

#include "filetree/FileOperationService.h"

namespace penvarro::app {

void carryVersionsOnRelocation(std::shared_ptr<git::StoredVersionHistoryService> history) {
    filetree::FileOperationService::setDefaultVersionRelocator(
        [history = std::move(history)](const platform::FileURL& from, const platform::FileURL& to) {
            if (history) history->relocate(from, to);
        });
}

} // namespace penvarro::app
