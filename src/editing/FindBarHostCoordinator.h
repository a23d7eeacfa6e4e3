#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "editing/EditorFindBarModel.h"
#include "editing/FindEditing.h"
#include "editing/FindMode.h"
#include "editing/SearchFieldKeys.h"

namespace penvarro::editing {

class FindBarState;

// Between a window's find state and its find bar, without widgets: the bar's delegate (user
// actions become FindBarState operations and find-mode changes) and the way back (the state's
// values pushed into the bar, only where they differ). It takes the keyboard focus for the
// search field once per opening and remembers what had it, so closing gives it back. Main
// thread only; always held by shared_ptr (posted focus steps hold it weakly).
class FindBarHostCoordinator : public EditorFindBarDelegate,
                               public std::enable_shared_from_this<FindBarHostCoordinator> {
public:
    struct Ports {
        // The window's find mode and its observable setter.
        std::function<FindMode()> findMode;
        std::function<void(FindMode)> setFindMode;
        // What has the keyboard focus of the bar's window now, outside the bar (none: nothing).
        std::function<std::shared_ptr<FocusTarget>()> currentFocus;
        // Runs a step on a later main-loop turn (after the toolkit has laid the bar out).
        std::function<void(std::function<void()>)> post;
        // Gives keys typed while the bar opened to what has the keyboard now, in the order typed.
        std::function<void(std::vector<SearchFieldKeys::Key>)> deliverKeys;
    };

    static std::shared_ptr<FindBarHostCoordinator> create(std::shared_ptr<FindBarState> state, Ports ports);

    // The bar this coordinator serves (its delegate becomes this coordinator).
    void attach(EditorFindBarModel& bar);

    // The state's values into the bar, each only when it differs from what the bar shows.
    void syncFromState();
    // The mode the bar is shown in: the replace row follows it, and the first update of an
    // opening focuses the search field.
    void applyMode(FindMode mode);

    // EditorFindBarDelegate
    void searchTextDidChange(const std::string& text) override;
    void replaceTextDidChange(const std::string& text) override;
    void searchOptionsDidChange() override;
    void findNext() override;
    void findPrevious() override;
    void replaceNext() override;
    void replaceAll() override;
    void replaceRowToggled(bool shown) override;
    void closeFindBar() override;
    void focusSearchTarget() override;

private:
    FindBarHostCoordinator(std::shared_ptr<FindBarState> state, Ports ports);
    void focusSearchField();
    void selectSearchText();
    void setMode(FindMode mode);
    // The keys that waited for the search field go where the keyboard is now.
    void deliverWaitingKeys(FindBarState& state);

    std::weak_ptr<FindBarState> state_;
    Ports ports_;
    EditorFindBarModel* bar_ = nullptr;
    bool didFocusForCurrentOpen_ = false;
    // What had the focus when the bar last opened: the state only holds it weakly.
    std::shared_ptr<FocusTarget> remembered_;
};

} // namespace penvarro::editing
