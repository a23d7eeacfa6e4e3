#pragma once

#include <string>

namespace penvarro::editing {

// What the find bar reports of the user's actions, one operation per kind. The bar's host
// turns them into find state operations and window find-mode changes.
class EditorFindBarDelegate {
public:
    virtual ~EditorFindBarDelegate() = default;
    // The search field's text changed (every edit).
    virtual void searchTextDidChange(const std::string& text) = 0;
    // The replace field's text changed (every edit).
    virtual void replaceTextDidChange(const std::string& text) = 0;
    // An option was toggled; the delegate reads the three flags from the bar.
    virtual void searchOptionsDidChange() = 0;
    // The next button, or Return in the search field.
    virtual void findNext() = 0;
    // The previous button, or Shift+Return in the search field.
    virtual void findPrevious() = 0;
    // The Replace button, or Return in the replace field.
    virtual void replaceNext() = 0;
    // The All button.
    virtual void replaceAll() = 0;
    // The Replace check button was clicked; `shown` is its new state.
    virtual void replaceRowToggled(bool shown) = 0;
    // Done, or Escape in either field.
    virtual void closeFindBar() = 0;
    // Tab or Shift+Tab that leaves the bar.
    virtual void focusSearchTarget() = 0;
};

} // namespace penvarro::editing
