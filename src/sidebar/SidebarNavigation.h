#pragma once

#include <optional>
#include <vector>

#include "model/PinnedLocation.h"
#include "model/UUID.h"
#include "platform/FileURL.h"

namespace penvarro::sidebar {

// What a window's sidebar shows: the root list, or the tree of one pin.
struct SidebarViewState {
    std::optional<model::UUID> treePin; // none: the root list
    bool isRoot() const { return !treePin; }
    bool operator==(const SidebarViewState&) const = default;
};

// The pane's side of moving between the root list and a pin's tree, without widgets: the view
// state, the slide running, and the navigation asked for while it runs. Every call answers what
// the pane does now. A pin asked for during a slide waits (the last one wins) and so does the
// back button: when the slide ends the pane is brought in line with the state. Main thread only.
class SidebarNavigation {
public:
    enum class Slide { none, forward, back };
    struct Move {
        // Swap the visible outline: slide forward to the tree, back to the root list, or none.
        Slide slide = Slide::none;
        bool animated = false;
        // Select this pin in the sidebar controller (the tree is rooted there).
        std::optional<model::PinnedLocation> selectPin;
        // Leaving the tree: the controller follows the current file again.
        bool resumeAutoFollow = false;
        // Nothing to do (the call was queued or changed nothing).
        bool isNone() const { return slide == Slide::none && !selectPin && !resumeAutoFollow; }
    };

    const SidebarViewState& viewState() const { return viewState_; }
    bool isTransitioning() const { return isTransitioning_; }
    // Which outline the pane shows (the state may be ahead of it while a slide runs).
    bool showsTree() const { return showsTree_; }

    // A pin chosen (a click, a reveal into its folder). `canAnimate`: the pane has a width and
    // animations are on.
    Move navigateToPin(const model::PinnedLocation& pin, bool animated, bool canAnimate);
    // The back button, or the shown pin is gone.
    Move showRoot(bool canAnimate);
    // The running slide ended: the queued pin, else the pane brought in line with the state.
    Move slideEnded(bool canAnimate);
    // A tree shown at once (a restored snapshot): no slide.
    Move showTreeAtOnce(const model::PinnedLocation& pin);

private:
    Move slideTo(Slide slide, bool animated);

    SidebarViewState viewState_;
    bool isTransitioning_ = false;
    bool showsTree_ = false;
    std::optional<model::PinnedLocation> pendingNavigation_;
};

// What one state step of the sidebar decides from what it observes, before the pane acts.
struct SidebarStateStepInput {
    SidebarViewState viewState;
    bool hasHandledFirstStateChange = false;
    std::vector<model::PinnedLocation> pins;
    std::optional<model::PinnedLocation> selectedPin;
    std::optional<platform::FileURL> fileTreeRoot;
    // The controller's pending reveal: the file and the folder to show it in, if any.
    std::optional<platform::FileURL> revealURL;
    std::optional<platform::FileURL> revealNavigationRoot;
};

struct SidebarStateStep {
    // A reveal into a pinned folder: that pin is navigated to (animated after the first step),
    // and the reveal is asked again without its folder.
    std::optional<model::PinnedLocation> revealIntoPin;
    // The sidebar controller's selected pin while the pane shows the root list or another pin's
    // tree (a folder opened or shown from outside): that pin is navigated to.
    std::optional<model::PinnedLocation> showSelectedPin;
    // Whether either navigation slides (only after the first step).
    bool navigationAnimated = false;
    enum class Tree {
        none,        // the root list is shown
        showRoot,    // the shown pin is no longer selected or no longer pinned
        reselectPin, // the tree is rooted elsewhere: root it at the pin again (the step runs again)
        applyTree,   // the tree is the pin's (or not loaded yet): show it
    };
    Tree tree = Tree::none;
    // The shown pin as the list of this step has it (its name is the title).
    std::optional<model::PinnedLocation> shownPin;

    // The step's decisions, without side effects.
    static SidebarStateStep decide(const SidebarStateStepInput& input);
};

} // namespace penvarro::sidebar
