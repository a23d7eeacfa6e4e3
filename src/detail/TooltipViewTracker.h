#pragma once

#include <string>
#include <vector>

#include <glibmm/refptr.h>
#include <sigc++/connection.h>

#include "model/AppShortcut.h"

namespace Gtk {
class EventControllerMotion;
class Widget;
} // namespace Gtk

namespace penvarro::detail {

// Shows the application's tooltip panel (TooltipPanelPort::shared) for one view: entering the
// view shows its label and key caps with the tracker as owner; leaving it hides the panel only
// while the tracker is still the owner, so a tooltip that another view took over stays.
//
// The pointer is followed on the view's parent, not on the view: GTK hands no pointer events
// to an insensitive widget, and a disabled toolbar button still explains itself. The tracker
// follows the view when it moves to another parent (a toolbar parks and re-inserts its items).
// It lives as long as its view holds it; installing another tracker on the view replaces it.
// Main thread.
class TooltipViewTracker {
public:
    // Attaches a tracker to `view` and returns it (owned by the view).
    static TooltipViewTracker& install(Gtk::Widget& view, std::string label,
                                       std::vector<model::AppShortcut> shortcuts = {});
    // The tracker attached to `view`, or null.
    static TooltipViewTracker* of(const Gtk::Widget& view);

    ~TooltipViewTracker();
    TooltipViewTracker(const TooltipViewTracker&) = delete;
    TooltipViewTracker& operator=(const TooltipViewTracker&) = delete;

    const std::string& label() const { return label_; }
    const std::vector<model::AppShortcut>& shortcuts() const { return shortcuts_; }
    // The controller that follows the pointer on the view's parent (null while it has none).
    Gtk::EventControllerMotion* motionController() const { return motion_.get(); }

    // The pointer came over the view: shows the tooltip when the view is on screen.
    void pointerEntered();
    // The pointer left the view: hides the tooltip when it is still this tracker's.
    void pointerExited();

private:
    TooltipViewTracker(Gtk::Widget& view, std::string label, std::vector<model::AppShortcut> shortcuts);
    void followParent();
    void stopFollowingParent();
    // The pointer is at (x, y) in the parent's coordinates (none: outside the parent).
    void pointerMoved(bool inParent, double x, double y);

    Gtk::Widget& view_;
    std::string label_;
    std::vector<model::AppShortcut> shortcuts_;
    Gtk::Widget* parent_ = nullptr;
    Glib::RefPtr<Gtk::EventControllerMotion> motion_;
    bool inside_ = false;
    sigc::connection parentChanged_;
    sigc::connection unmapped_;
};

} // namespace penvarro::detail
