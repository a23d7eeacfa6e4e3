#pragma once

#include <memory>

#include "editing/FindMode.h"
#include "platform/Observation.h"

namespace penvarro::editing {
class FindBarState;
}

namespace penvarro::state {

// A window's find bar: the mode it is in and its state, built on first use and kept for the
// life of the window. Part of its window state, which owns it. Writes notify only on a real
// change.
class WindowFindState {
public:
    WindowFindState();
    ~WindowFindState();
    WindowFindState(const WindowFindState&) = delete;
    WindowFindState& operator=(const WindowFindState&) = delete;

    editing::FindMode findMode() const { return findMode_.get(); }
    // An opening makes the keys typed from then on wait for the bar's search field.
    void setFindMode(editing::FindMode mode);
    // A replace bar becomes a find bar (over a text that cannot be edited); other modes stay.
    void leaveReplaceMode();

    const std::shared_ptr<editing::FindBarState>& findBarState();
    // Whether the find bar's state exists (it is not built by asking).
    bool hasBuiltFindBarState() const { return findBarState_ != nullptr; }

private:
    platform::Observable<editing::FindMode> findMode_{editing::FindMode::hidden};
    std::shared_ptr<editing::FindBarState> findBarState_;
};

} // namespace penvarro::state
