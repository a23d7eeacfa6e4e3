#pragma once

#include <optional>
#include <utility>

#include "platform/Async.h"

namespace penvarro::windows {

class PenvarroWindowController;

// The size of one document window: a new top-level opens with the saved size (the default
// without one), and the size is saved a short rest after the last change and when the window
// closes, never during its own set-up. Part of a PenvarroWindowController; main thread.
class WindowSizeKeeper {
public:
    static constexpr int defaultContentWidth = 650;
    static constexpr int defaultContentHeight = 900;

    explicit WindowSizeKeeper(PenvarroWindowController& window) : window_(window) {}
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
    PenvarroWindowController& window_;
    std::optional<platform::DetachedTask> pendingSizeSave_;
};

} // namespace penvarro::windows
