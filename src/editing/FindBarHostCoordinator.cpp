#include "editing/FindBarHostCoordinator.h"

#include "editing/FindBarState.h"

namespace penvarro::editing {

std::shared_ptr<FindBarHostCoordinator> FindBarHostCoordinator::create(std::shared_ptr<FindBarState> state,
                                                                       Ports ports) {
    return std::shared_ptr<FindBarHostCoordinator>(new FindBarHostCoordinator(std::move(state), std::move(ports)));
}

FindBarHostCoordinator::FindBarHostCoordinator(std::shared_ptr<FindBarState> state, Ports ports)
    : state_(std::move(state)), ports_(std::move(ports)) {}

void FindBarHostCoordinator::attach(EditorFindBarModel& bar) {
    bar_ = &bar;
    bar.setDelegate(weak_from_this());
}

void FindBarHostCoordinator::syncFromState() {
    auto state = state_.lock();
    if (!bar_ || !state) return;
    bar_->setShowsReplaceControls(state->supportsReplace());
    bar_->setShowsSearchOptions(state->supportsSearchOptions());
    bar_->setFieldText(FindBarField::search, state->searchText());
    bar_->setFieldText(FindBarField::replace, state->replaceText());
    // The options only mean something while the target honours them.
    if (bar_->showsSearchOptions()) bar_->setOptions(state->caseSensitive(), state->useRegex(), state->wholeWord());
    // Until the target answers a new query the counter keeps what it shows: a count of 0 then
    // only means "not searched yet", never "No results".
    if (state->searchText().empty()) {
        bar_->setCounterText("");
    } else if (state->hasCounterAnswer()) {
        bar_->updateCounter(state->matchCount(), state->currentMatchIndex());
    }
}

void FindBarHostCoordinator::applyMode(FindMode mode) {
    if (!bar_) return;
    bar_->setShowReplace(mode == FindMode::replace && bar_->showsReplaceControls());
    if (mode == FindMode::hidden) {
        didFocusForCurrentOpen_ = false;
        // The next opening shows no counter until the target answers its query.
        bar_->setCounterText("");
        // Closed before its field took them: the keys typed meanwhile are not lost. (A bar of
        // another target that stays hidden while this window's bar opens leaves them waiting.)
        if (auto state = state_.lock(); state && !state->searchFieldKeys().isExpecting()) deliverWaitingKeys(*state);
        return;
    }
    if (didFocusForCurrentOpen_) return;
    didFocusForCurrentOpen_ = true;
    // After the toolkit has put the bar on screen: only then can its field take the focus.
    std::weak_ptr<FindBarHostCoordinator> weak = weak_from_this();
    auto step = [weak] {
        if (auto self = weak.lock()) self->focusSearchField();
    };
    if (ports_.post) {
        ports_.post(step);
    } else {
        step();
    }
}

void FindBarHostCoordinator::focusSearchField() {
    if (!bar_ || !didFocusForCurrentOpen_) return;
    // What has the focus now is what closing gives it back to; a bar that opens while focus
    // is already in it keeps what it remembered.
    if (auto state = state_.lock()) {
        if (auto focus = ports_.currentFocus ? ports_.currentFocus() : nullptr) {
            remembered_ = focus;
            state->setResponderToRestore(remembered_);
        } else if (!state->hasResponderToRestore()) {
            remembered_.reset();
        }
    }
    bar_->focusSearchField();
    std::weak_ptr<FindBarHostCoordinator> weak = weak_from_this();
    auto step = [weak] {
        if (auto self = weak.lock()) self->selectSearchText();
    };
    if (ports_.post) {
        ports_.post(step);
    } else {
        step();
    }
}

void FindBarHostCoordinator::selectSearchText() {
    auto state = state_.lock();
    if (!bar_ || !state) return;
    if (!state->searchText().empty()) bar_->selectSearchText();
    // The field has the keyboard and its query is selected: what was typed since the opening
    // goes to it now, replacing the query.
    deliverWaitingKeys(*state);
}

void FindBarHostCoordinator::deliverWaitingKeys(FindBarState& state) {
    auto keys = state.searchFieldKeys().release();
    if (!keys.empty() && ports_.deliverKeys) ports_.deliverKeys(std::move(keys));
}

void FindBarHostCoordinator::setMode(FindMode mode) {
    if (!ports_.setFindMode) return;
    if (ports_.findMode && ports_.findMode() == mode) return;
    ports_.setFindMode(mode);
}

void FindBarHostCoordinator::searchTextDidChange(const std::string& text) {
    if (auto state = state_.lock()) state->editSearchText(text);
}

void FindBarHostCoordinator::replaceTextDidChange(const std::string& text) {
    // Sent with a query, so a Replace or All right after typing uses the new replacement.
    if (auto state = state_.lock()) state->editReplaceText(text);
}

void FindBarHostCoordinator::searchOptionsDidChange() {
    auto state = state_.lock();
    if (!state || !bar_) return;
    state->setOptions(bar_->caseSensitive(), bar_->useRegex(), bar_->wholeWord());
}

void FindBarHostCoordinator::findNext() {
    if (auto state = state_.lock()) state->findNext();
}

void FindBarHostCoordinator::findPrevious() {
    if (auto state = state_.lock()) state->findPrevious();
}

void FindBarHostCoordinator::replaceNext() {
    if (auto state = state_.lock()) state->replaceNext();
}

void FindBarHostCoordinator::replaceAll() {
    if (auto state = state_.lock()) state->replaceAll();
}

void FindBarHostCoordinator::replaceRowToggled(bool shown) {
    if (!state_.lock()) return;
    setMode(shown ? FindMode::replace : FindMode::find);
}

void FindBarHostCoordinator::closeFindBar() {
    if (!state_.lock()) return;
    setMode(FindMode::hidden);
}

void FindBarHostCoordinator::focusSearchTarget() {
    if (auto state = state_.lock()) state->focusSearchTarget();
}

} // namespace penvarro::editing
