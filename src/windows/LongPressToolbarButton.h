#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <gtkmm/button.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/popover.h>

#include "windows/LongPressButtonState.h"
#include "windows/ToolbarHistoryMenu.h"

namespace penvarro::windows {

// The toolbar's Back and Forward button: a click sends its action; a press held for 0.3 s
// opens the history popover 2 px below the button (built at that moment) and sends nothing.
// Keyboard activation sends the action too.
class LongPressToolbarButton : public Gtk::Button {
public:
    using MenuBuilder = std::function<std::vector<HistoryMenuEntry>()>;

    LongPressToolbarButton(MenuBuilder menuBuilder, std::function<void()> action,
                           std::function<void(const platform::FileURL&)> chooseEntry,
                           std::chrono::milliseconds delay = LongPressButtonState::longPressDelay);
    ~LongPressToolbarButton() override;

    LongPressButtonState& pressState() { return *state_; }
    // The history popover while open (tests), else null.
    Gtk::Popover* historyPopover() const { return popover_ && popover_->get_visible() ? popover_.get() : nullptr; }
    // Picks entry `index` of the open popover as a click would (tests).
    void activateHistoryEntry(std::size_t index);

private:
    bool showHistory();

    MenuBuilder menuBuilder_;
    std::function<void()> action_;
    std::function<void(const platform::FileURL&)> chooseEntry_;
    std::unique_ptr<LongPressButtonState> state_;
    std::unique_ptr<Gtk::Popover> popover_;
    std::vector<HistoryMenuEntry> shownEntries_;
};

} // namespace penvarro::windows
