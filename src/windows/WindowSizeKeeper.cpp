/*
 * Reads a new window's size from the defaults and writes it back from the live top-level, directly
 * or after a delay. Each scheduled save replaces the pending one, so a run of changes ends in one
 * write.
 */
#include "windows/WindowSizeKeeper.h"

#include <nlohmann/json.hpp>

#include "platform/Defaults.h"
#include "platform/gtk/TabGroup.h"
#include "windows/WindowSize.h"

namespace penvarro::windows {

std::pair<int, int> WindowSizeKeeper::initialContentSize() const {
    int width = defaultContentWidth, height = defaultContentHeight;
    if (auto saved = site_.defaults().stringForKey(windowSizeDefaultsKey)) {
        // Text that does not parse leaves both defaults, 650 by 900, never a mix of saved and
        // default sides.
        if (auto size = parseWindowSize(*saved)) {
            width = static_cast<int>(size->width);
            height = static_cast<int>(size->height);
        }
    }
    return {width, height};
}

void WindowSizeKeeper::saveWindowSize() {
    auto* g = site_.group();
    if (!g) return;
    auto [width, height] = g->contentSize();
    // Such a size could not be read back, so the earlier saved one stays.
    if (width <= 0 || height <= 0) return;
    site_.defaults().set(windowSizeDefaultsKey, formatWindowSize(width, height));
}

void WindowSizeKeeper::scheduleSizeSave() {
    cancelPendingSave();
    // The keeper cancels the wait when it goes, and a cancelled wait never comes back here.
    pendingSizeSave_ = platform::detach([this, delay = saveDelay_]() -> platform::Task<void> {
        co_await platform::sleepFor(delay);
        saveWindowSize();
    });
}

void WindowSizeKeeper::cancelPendingSave() {
    if (pendingSizeSave_) pendingSizeSave_->cancel();
}

} // namespace penvarro::windows
