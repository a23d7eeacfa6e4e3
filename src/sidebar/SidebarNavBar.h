#pragma once

#include <giomm/simpleactiongroup.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/popovermenu.h>

#include <functional>
#include <memory>

#include "model/SortPreference.h"
#include "sidebar/SidebarNavBarModel.h"

namespace penvarro::sidebar {

// The 28-pixel bar above a pinned folder's tree: a back control (chevron and "Back") on the
// left, the sort button and the new-folder button on the right. A click anywhere on the bar
// outside the two buttons goes back to the root list. The two buttons show only while the
// pointer is in the sidebar (the pane sets sidebarHovered). Main thread only.
class SidebarNavBar : public Gtk::Box {
public:
    static constexpr int height = 28;

    SidebarNavBar();
    ~SidebarNavBar() override;

    std::function<void()> onBack;
    std::function<void()> onNewFolder;
    std::function<void(const model::SortPreference&)> onSortChanged;

    // The shown tree's order (the pane keeps it current).
    void setCurrentSortPreference(const model::SortPreference& preference);
    const model::SortPreference& currentSortPreference() const { return model_.currentSortPreference; }
    // Fades the two buttons in or out (0.15 s).
    void setSidebarHovered(bool hovered);

    Gtk::Button& sortButton() { return *sort_; }
    Gtk::Button& newFolderButton() { return *newFolder_; }
    Gtk::Label& titleLabel() { return *title_; }
    // The sort menu; made on the first click on the sort button.
    Gtk::PopoverMenu* sortPopover() { return popover_.get(); }
    const Glib::RefPtr<Gio::SimpleActionGroup>& sortActions() const { return actions_; }
    // A press at (x, y) of the bar: back unless it is on one of the buttons.
    void handlePress(double x, double y);
    // Opens the sort menu built from the current order.
    void showSortMenu();

private:
    void rebuildSortActions();
    void choose(const SidebarNavBarModel::MenuItem& item);

    SidebarNavBarModel model_;
    bool hovered_ = false;
    // Children of the bar (it owns them).
    Gtk::Image* chevron_ = nullptr;
    Gtk::Label* title_ = nullptr;
    Gtk::Box* right_ = nullptr;
    Gtk::Button* sort_ = nullptr;
    Gtk::Button* newFolder_ = nullptr;
    Glib::RefPtr<Gtk::GestureClick> click_;
    Glib::RefPtr<Gio::SimpleActionGroup> actions_;
    std::unique_ptr<Gtk::PopoverMenu> popover_;
};

} // namespace penvarro::sidebar
