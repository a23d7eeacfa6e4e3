#include "sidebar/SidebarNavigation.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace penvarro::sidebar {

SidebarNavigation::Move SidebarNavigation::slideTo(Slide slide, bool animated) {
    Move move;
    move.slide = slide;
    move.animated = animated;
    showsTree_ = slide == Slide::forward;
    isTransitioning_ = animated;
    return move;
}

SidebarNavigation::Move SidebarNavigation::navigateToPin(const model::PinnedLocation& pin, bool animated,
                                                         bool canAnimate) {
    if (isTransitioning_) {
        pendingNavigation_ = pin;
        return {};
    }
    if (viewState_.treePin == pin.id && showsTree_) return {};
    const bool fromRoot = !showsTree_;
    viewState_.treePin = pin.id;
    // From one pin's tree to another's the tree stays in place.
    Move move = fromRoot ? slideTo(Slide::forward, animated && canAnimate) : Move{};
    move.selectPin = pin;
    return move;
}

SidebarNavigation::Move SidebarNavigation::showRoot(bool canAnimate) {
    if (viewState_.isRoot()) {
        // A queued pin no longer applies once the user went back.
        pendingNavigation_.reset();
        return {};
    }
    viewState_.treePin.reset();
    pendingNavigation_.reset();
    // During a slide the state changes now and the pane follows when the slide ends.
    Move move = isTransitioning_ ? Move{} : slideTo(Slide::back, canAnimate);
    move.resumeAutoFollow = true;
    return move;
}

SidebarNavigation::Move SidebarNavigation::slideEnded(bool canAnimate) {
    isTransitioning_ = false;
    if (auto pin = std::exchange(pendingNavigation_, std::nullopt)) return navigateToPin(*pin, true, canAnimate);
    // The back button was pressed while the tree slid in: slide back now.
    if (viewState_.isRoot() && showsTree_) return slideTo(Slide::back, canAnimate);
    if (!viewState_.isRoot() && !showsTree_) return slideTo(Slide::forward, canAnimate);
    return {};
}

SidebarNavigation::Move SidebarNavigation::showTreeAtOnce(const model::PinnedLocation& pin) {
    viewState_.treePin = pin.id;
    pendingNavigation_.reset();
    Move move = showsTree_ ? Move{} : slideTo(Slide::forward, false);
    move.selectPin = pin;
    return move;
}

namespace {

// Whether `path` reads as a standardized URL's path already: absolute, no empty, "." or ".."
// component, no slash at the end.
bool isStandardPath(std::string_view path) {
    if (path.empty() || path.front() != '/') return false;
    if (path.size() == 1) return true;
    if (path.back() == '/') return false;
    for (std::size_t start = 1; start <= path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const auto component = path.substr(start, end - start);
        if (component.empty() || component == "." || component == "..") return false;
        start = end + 1;
    }
    return true;
}

// Whether the pin's folder is `folder` (a standardized path); a stored path in standard form is
// compared as it is, any other is standardized first.
bool pinFolderIs(const model::PinnedLocation& pin, const std::string& folder) {
    if (isStandardPath(pin.lastKnownPath)) return pin.lastKnownPath == folder;
    return platform::FileURL(pin.lastKnownPath, true).path() == folder;
}

} // namespace

SidebarStateStep SidebarStateStep::decide(const SidebarStateStepInput& input) {
    SidebarStateStep step;
    SidebarViewState viewState = input.viewState;
    if (input.revealURL && input.revealNavigationRoot) {
        const auto& wanted = input.revealNavigationRoot->standardized().path();
        for (const auto& pin : input.pins) {
            if (!pinFolderIs(pin, wanted)) continue;
            step.revealIntoPin = pin;
            step.navigationAnimated = input.hasHandledFirstStateChange;
            viewState.treePin = pin.id;
            break;
        }
    }
    // The controller was pointed at a pin from outside (a folder opened or shown): the pane
    // follows it, from the root list (which lists no current location while a pin is selected)
    // or from another pin's tree.
    if (!step.revealIntoPin && input.selectedPin && viewState.treePin != input.selectedPin->id) {
        for (const auto& pin : input.pins) {
            if (pin.id != input.selectedPin->id) continue;
            step.showSelectedPin = pin;
            step.navigationAnimated = input.hasHandledFirstStateChange;
            viewState.treePin = pin.id;
            break;
        }
    }
    if (viewState.isRoot()) return step;
    if (!step.revealIntoPin && !input.selectedPin) {
        step.tree = Tree::showRoot;
        return step;
    }
    for (const auto& pin : input.pins)
        if (pin.id == *viewState.treePin) step.shownPin = pin;
    if (!step.shownPin) {
        step.tree = Tree::showRoot;
        return step;
    }
    if (input.fileTreeRoot && !step.revealIntoPin && !step.showSelectedPin &&
        !pinFolderIs(*step.shownPin, input.fileTreeRoot->standardized().path())) {
        step.tree = Tree::reselectPin;
        return step;
    }
    step.tree = Tree::applyTree;
    return step;
}

} // namespace penvarro::sidebar
