#pragma once

#include <chrono>
#include <optional>
#include <utility>

#include "platform/Async.h"

namespace penvarro::platform {
class Defaults;
} // namespace penvarro::platform

namespace penvarro::platform::gtk {
class TabGroup;
} // namespace penvarro::platform::gtk

namespace penvarro::windows {

// What the size keeper needs of its window.
class WindowSizeSite {
public:
    virtual ~WindowSizeSite() = default;
    // Where the size is kept.
    virtual platform::Defaults& defaults() const = 0;
    // The window's top-level, or null while it has none.
    virtual platform::gtk::TabGroup* group() const = 0;
};

// The size of one document window: a new top-level opens with the saved size (the default
// without one), and the size is saved a short rest after the last change and when the window
// closes, never during its own set-up. Part of a PenvarroWindowController; main thread.
class WindowSizeKeeper {
public:
    static constexpr int defaultContentWidth = 650;
    static constexpr int defaultContentHeight = 900;

    // `site` outlives the keeper; a size is saved `saveDelay` after the last change.
    WindowSizeKeeper(WindowSizeSite& site, std::chrono::milliseconds saveDelay) : site_(site), saveDelay_(saveDelay) {}
    ~WindowSizeKeeper() { cancelPendingSave(); }
    WindowSizeKeeper(const WindowSizeKeeper&) = delete;
    WindowSizeKeeper& operator=(const WindowSizeKeeper&) = delete;

    // The content size a new top-level of this window opens with.
    std::pair<int, int> initialContentSize() const;
    // Saves the size of the window's top-level now (nothing while it has none).
    void saveWindowSize();
    // Saves it after the window's rest delay, unless another change comes first.
    void scheduleSizeSave();
    void cancelPendingSave();

private:
    WindowSizeSite& site_;
    std::chrono::milliseconds saveDelay_;
    std::optional<platform::DetachedTask> pendingSizeSave_;
};

} // namespace penvarro::windows
