#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/DocumentOpener.h"
#include "app/SessionFile.h"
#include "platform/DocumentFramework.h"

namespace penvarro::app {

// One tab group of the last run, its windows restored and not yet shown.
struct RestoredGroup {
    std::vector<std::shared_ptr<platform::DocumentWindowController>> windows;
    std::size_t selectedIndex = 0;
    int width = 0;
    int height = 0;
};

// The identifier a restored page is asked for with: its group and its place there.
std::string restorationIdentifier(std::size_t group, std::size_t page);

// Restores the windows of `session`: every page whose file still exists goes through
// `opener.restoreWindow` (which restores nothing when the user starts with a new
// document). Once every restoration has answered, each group that got at least one window is
// handed to `showGroup`, in session order, and then `finished` is called, once. Main thread.
void restoreSession(const SessionFile& session, DocumentOpener& opener, std::function<void(RestoredGroup)> showGroup,
                    std::function<void()> finished);

} // namespace penvarro::app
