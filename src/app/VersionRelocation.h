#pragma once

#include <memory>

#include "git/StoredVersionHistoryService.h"

namespace penvarro::app {

// Renames and moves made by the program's own file operations (the sidebar's rename, move and
// drops) carry the item's stored versions along in `history`, for every file operation service
// made after this. The application calls it once at start-up with the program's one service.
void carryVersionsOnRelocation(std::shared_ptr<git::StoredVersionHistoryService> history);

} // namespace penvarro::app
