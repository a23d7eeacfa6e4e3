#include "state/WindowFindState.h"

#include "editing/FindBarState.h"

namespace penvarro::state {

WindowFindState::WindowFindState() = default;
WindowFindState::~WindowFindState() = default;

const std::shared_ptr<editing::FindBarState>& WindowFindState::findBarState() {
    if (!findBarState_) findBarState_ = editing::FindBarState::create();
    return findBarState_;
}

} // namespace penvarro::state
