#include "windows/WindowSizeKeeper.h"

#include "platform/Defaults.h"
#include "platform/gtk/TabGroup.h"
#include "windows/PenvarroWindowController.h"
#include "windows/WindowSize.h"

namespace penvarro::windows {

std::pair<int, int> WindowSizeKeeper::initialContentSize() const {
    int width = defaultContentWidth, height = defaultContentHeight;
    if (auto saved = window_.defaults().stringForKey(windowSizeDefaultsKey)) {
        if (auto size = parseWindowSize(*saved)) {
            width = static_cast<int>(size->width);
            height = static_cast<int>(size->height);
        }
    }
    return {width, height};
}

void WindowSizeKeeper::saveWindowSize() {
    auto* g = window_.group();
    if (!g) return;
    auto [width, height] = g->contentSize();
    if (width <= 0 || height <= 0) return;
    window_.defaults().set(windowSizeDefaultsKey, formatWindowSize(width, height));
}

void WindowSizeKeeper::scheduleSizeSave() {
    cancelPendingSave();
    std::weak_ptr<PenvarroWindowController> weak = window_.weak_from_this();
    auto delay = window_.context_.sizeSaveDelay;
    pendingSizeSave_ = platform::detach([weak, delay]() -> platform::Task<void> {
        co_await platform::sleepFor(delay);
        if (auto self = weak.lock()) self->sizes_.saveWindowSize();
    });
}

void WindowSizeKeeper::cancelPendingSave() {
    if (pendingSizeSave_) pendingSizeSave_->cancel();
}

} // namespace penvarro::windows
