#pragma once

#include "state/WindowServices.h"
#include "state/WindowState.h"

namespace penvarro::state {

// What the window state keeps to itself, for the tests that pin it down.
struct WindowStateTestAccess {
    WindowState& state;
    bool hasBuiltDiffService() const { return state.services_->diffService_ != nullptr; }
    bool hasBuiltNavigationHistory() const { return state.services_->navigationHistory_ != nullptr; }
};

inline WindowStateTestAccess internals(WindowState& state) {
    return {state};
}
inline WindowStateTestAccess internals(const std::shared_ptr<WindowState>& state) {
    return {*state};
}

} // namespace penvarro::state
