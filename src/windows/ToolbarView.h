#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtkmm/box.h>

#include "windows/LongPressButtonState.h"
#include "windows/ToolbarHistoryMenu.h"
#include "windows/ToolbarItemValidation.h"
#include "windows/ToolbarModel.h"

namespace Gtk {
class MenuButton;
class PopoverMenu;
class Widget;
} // namespace Gtk

namespace penvarro::windows {

// Renders a ToolbarModel as a row (shown in the window's header bar) and follows its changes:
// one widget per item, in the model's order. Items are found by identifier; hiding an item
// keeps its place. The title slot sits in the first flexible space (at the row's end when
// there is none), so the items before it lead and the others end the row. A secondary click
// on the row offers "Customize Toolbar…". Main thread.
class ToolbarView {
public:
    struct Callbacks {
        // A button or group was clicked (groups: toggled by the user, never by validation).
        std::function<void(std::string_view identifier)> activate;
        // The history entries for a long press on Back or Forward.
        std::function<std::vector<HistoryMenuEntry>(HistoryDirection)> historyEntries;
        // An entry of a history popover was chosen.
        std::function<void(const platform::FileURL&)> chooseHistoryEntry;
        // "Customize Toolbar…" was chosen.
        std::function<void()> customize;
    };

    ToolbarView(ToolbarModel& model, Callbacks callbacks,
                std::chrono::milliseconds longPressDelay = LongPressButtonState::longPressDelay);
    ~ToolbarView();
    ToolbarView(const ToolbarView&) = delete;
    ToolbarView& operator=(const ToolbarView&) = delete;

    // The row (owned by the view; the window packs it).
    Gtk::Box& widget() { return *row_; }
    // The box in the row where the window's title goes (owned by the view).
    Gtk::Box& titleSlot() { return *titleSlot_; }
    ToolbarModel& model() { return model_; }

    // --- Items by identifier (what the auto-hide of the chrome uses) ---
    // The identifiers of the items now in the row, in order.
    std::vector<std::string> itemIdentifiers() const { return model_.itemIdentifiers(); }
    // The widget of the first item with `identifier`, or null.
    Gtk::Widget* itemWidget(std::string_view identifier) const;
    // Hides or shows an item in place.
    void setItemHiddenAt(std::size_t index, bool hidden) { model_.setItemHiddenAt(index, hidden); }

    // Applies validation: enabled state, and a group's selected state (without activating it).
    void applyValidation(std::string_view identifier, const ToolbarItemValidation& validation);
    // The More item's button (always in the row).
    Gtk::MenuButton* moreMenuButton() const;
    // The tracking separator takes the width the sidebar has beyond the items before it
    // (0 while the sidebar is collapsed).
    void setSidebarWidth(int width);
    // The row's context menu (tests).
    Gtk::PopoverMenu& contextMenu() { return *contextMenu_; }

private:
    Gtk::Widget* makeItemWidget(std::string_view identifier);
    void itemInserted(std::size_t index);
    void itemRemoved(std::size_t index);
    void itemHiddenChanged(std::size_t index);
    void updateTrackingSeparator();
    void placeTitleSlot();

    ToolbarModel& model_;
    Callbacks callbacks_;
    std::chrono::milliseconds longPressDelay_;
    std::unique_ptr<Gtk::Box> row_;
    std::unique_ptr<Gtk::Box> titleSlot_;
    std::vector<Gtk::Widget*> widgets_; // parallel to the model's items
    // Widgets of removed items, kept (with a reference) for when the item comes back, so its
    // state and what others attached to it survive.
    std::map<std::string, Gtk::Widget*, std::less<>> parked_;
    Gtk::PopoverMenu* contextMenu_ = nullptr;
    int sidebarWidth_ = 0;
    bool applying_ = false;
};

} // namespace penvarro::windows
