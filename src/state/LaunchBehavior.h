#pragma once

#include <string_view>
#include <utility>

#include "model/RawValueEnum.h"

namespace penvarro::state {

// What the program shows at start-up: the windows of the last run, or a new document.
enum class LaunchBehavior { restoreWindows, openNewDocument };

// Where files opened from outside go: a window each, or tabs.
enum class DocumentOpenBehavior { newWindow, newTab };

PENVARRO_RAW_VALUES(LaunchBehavior, {LaunchBehavior::restoreWindows, "restoreWindows"},
                    {LaunchBehavior::openNewDocument, "openNewDocument"})
PENVARRO_RAW_VALUES(DocumentOpenBehavior, {DocumentOpenBehavior::newWindow, "newWindow"},
                    {DocumentOpenBehavior::newTab, "newTab"})

} // namespace penvarro::state
