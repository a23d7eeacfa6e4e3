#include "state/WindowFindState.h"

#include "editing/FindBarState.h"

namespace penvarro::state {

WindowFindState::WindowFindState() = default;
WindowFindState::~WindowFindState() = default;

void WindowFindState::setFindMode(editing::FindMode mode) {
    const auto before = findMode_.peek();
    if (before == mode) return;
    // Keys typed right after the command that opens the bar are the query's, however long the
    // bar takes to show its field; on closing, nothing waits for it any more.
    if (before == editing::FindMode::hidden) {
        findBarState()->searchFieldKeys().expect();
    } else if (mode == editing::FindMode::hidden && findBarState_) {
        findBarState_->searchFieldKeys().stopExpecting();
    }
    // Before anyone sees the new mode: a query sent on it carries the replacement with the row.
    if (findBarState_) findBarState_->setShowsReplaceRow(mode == editing::FindMode::replace);
    findMode_.setIfChanged(mode);
}

void WindowFindState::leaveReplaceMode() {
    if (findMode_.peek() == editing::FindMode::replace) setFindMode(editing::FindMode::find);
}

const std::shared_ptr<editing::FindBarState>& WindowFindState::findBarState() {
    if (!findBarState_) {
        findBarState_ = editing::FindBarState::create();
        findBarState_->setShowsReplaceRow(findMode_.peek() == editing::FindMode::replace);
    }
    return findBarState_;
}

} // namespace penvarro::state
