#include "detail/TooltipViewTracker.h"

#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/native.h>
#include <gtkmm/widget.h>

#include "detail/LinkTooltip.h"

namespace penvarro::detail {

namespace {

GQuark trackerKey() {
    static const GQuark key = g_quark_from_static_string("penvarro-tooltip-view-tracker");
    return key;
}

// Whether the event being handled happened on the parent's own surface. A popover opened from
// the row (a menu, the history) lies over the row's buttons but is a surface of its own: the
// pointer over it is over none of them.
bool onSurfaceOf(Gtk::EventController& controller, Gtk::Widget& parent) {
    GdkEvent* event = gtk_event_controller_get_current_event(controller.gobj());
    if (!event) return true; // emitted by hand
    auto* native = gtk_widget_get_native(parent.gobj());
    return native && gdk_event_get_surface(event) == gtk_native_get_surface(native);
}

// Whether the pointer is over `parent`'s surface, as the display server says. When a popover of
// ours closes, the toolkit tells the widgets again that the pointer entered them, and moved,
// where it last knew it, also after the pointer went to a window of another application that
// opened over ours: a tooltip shown then would stay over that window until the pointer came
// back. Asked only as the pointer comes over a view.
bool pointerIsOverSurfaceOf(Gtk::Widget& parent) {
    auto* native = gtk_widget_get_native(parent.gobj());
    GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
    if (!surface) return false;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_surface_get_display(surface));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return true;
    return gdk_device_get_surface_at_position(pointer, nullptr, nullptr) == surface;
}

} // namespace

TooltipViewTracker& TooltipViewTracker::install(Gtk::Widget& view, std::string label,
                                                std::vector<model::AppShortcut> shortcuts) {
    auto* tracker = new TooltipViewTracker(view, std::move(label), std::move(shortcuts));
    // Replacing the data deletes the tracker attached before.
    g_object_set_qdata_full(G_OBJECT(view.gobj()), trackerKey(), tracker,
                            [](gpointer data) { delete static_cast<TooltipViewTracker*>(data); });
    return *tracker;
}

TooltipViewTracker* TooltipViewTracker::of(const Gtk::Widget& view) {
    return static_cast<TooltipViewTracker*>(g_object_get_qdata(G_OBJECT(view.gobj()), trackerKey()));
}

TooltipViewTracker::TooltipViewTracker(Gtk::Widget& view, std::string label, std::vector<model::AppShortcut> shortcuts)
    : view_(view), label_(std::move(label)), shortcuts_(std::move(shortcuts)) {
    parentChanged_ = view_.property_parent().signal_changed().connect([this] { followParent(); });
    unmapped_ = view_.signal_unmap().connect([this] {
        if (!inside_) return;
        inside_ = false;
        pointerExited();
    });
    followParent();
}

TooltipViewTracker::~TooltipViewTracker() {
    // Runs when the view lets go of the tracker, possibly while the view itself is being
    // finalized: only what the tracker owns is touched.
    parentChanged_.disconnect();
    unmapped_.disconnect();
    stopFollowingParent();
    auto& panel = TooltipPanelPort::shared();
    if (panel.currentOwner() == this) panel.hide();
}

void TooltipViewTracker::followParent() {
    auto* parent = view_.get_parent();
    if (parent == parent_) return;
    stopFollowingParent();
    if (!parent) return;
    parent_ = parent;
    motion_ = Gtk::EventControllerMotion::create();
    // Capture: the parent sees the pointer before a child could claim the event.
    motion_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    // An entry comes without an event (the toolkit makes it up), so the server is asked here; a
    // motion that brings the pointer over the view is asked about in pointerMoved.
    motion_->signal_enter().connect(
        [this](double x, double y) { pointerMoved(parent_ && pointerIsOverSurfaceOf(*parent_), x, y); });
    motion_->signal_motion().connect([this](double x, double y) { pointerMoved(true, x, y); });
    motion_->signal_leave().connect([this] { pointerMoved(false, 0, 0); });
    parent_->add_controller(motion_);
}

void TooltipViewTracker::stopFollowingParent() {
    if (parent_ && motion_) parent_->remove_controller(motion_);
    parent_ = nullptr;
    motion_.reset();
    if (inside_) {
        inside_ = false;
        pointerExited();
    }
}

void TooltipViewTracker::pointerMoved(bool inParent, double x, double y) {
    bool inside = false;
    if (inParent && parent_ && motion_ && view_.get_mapped() && onSurfaceOf(*motion_, *parent_)) {
        graphene_rect_t bounds;
        if (gtk_widget_compute_bounds(view_.gobj(), parent_->gobj(), &bounds)) {
            inside = x >= bounds.origin.x && y >= bounds.origin.y && x < bounds.origin.x + bounds.size.width &&
                     y < bounds.origin.y + bounds.size.height;
        }
    }
    // (A motion emitted by hand, with no event, is taken as it is.)
    if (inside && !inside_ && gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(motion_->gobj())) &&
        !pointerIsOverSurfaceOf(*parent_))
        inside = false;
    if (inside == inside_) return;
    inside_ = inside;
    if (inside)
        pointerEntered();
    else
        pointerExited();
}

void TooltipViewTracker::pointerEntered() {
    // A view that is not on screen shows nothing.
    if (!view_.get_mapped() || !view_.get_root()) return;
    const editor::EditorRect rect{0, 0, static_cast<double>(view_.get_width()),
                                  static_cast<double>(view_.get_height())};
    TooltipPanelPort::shared().show(label_, shortcuts_, view_, rect, this);
}

void TooltipViewTracker::pointerExited() {
    auto& panel = TooltipPanelPort::shared();
    if (panel.currentOwner() == this) panel.hide();
}

} // namespace penvarro::detail
