/*
 * Draws one rounded mark per rectangle the model reports and turns a press into a model click.
 * Model changes come back through onNeedsDisplay as a redraw request, while visibility and cursor
 * follow in applyVisibility(), which runs after construction, after update() and after markers
 * that really changed. Drawing itself only reads the model.
 */
#include "detail/InlineDiffIndicatorBarView.h"

#include <gtk/gtk.h>

#include <cmath>

namespace penvarro::detail {

namespace {

void roundedRect(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r) {
    // The radius shrinks to half the shorter side, so the corner arcs never overlap: a mark 6 wide
    // and 2 high with radius 3 gets min(3, 3, 1) = 1.
    r = std::min({r, w / 2, h / 2});
    cr->begin_new_sub_path();
    cr->arc(x + w - r, y + r, r, -M_PI / 2, 0);
    cr->arc(x + w - r, y + h - r, r, 0, M_PI / 2);
    cr->arc(x + r, y + h - r, r, M_PI / 2, M_PI);
    cr->arc(x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cr->close_path();
}

} // namespace

InlineDiffIndicatorBarView::InlineDiffIndicatorBarView() {
    add_css_class("inline-diff-indicator-bar");
    set_size_request(static_cast<int>(diffbar::width), -1);
    set_can_focus(false);
    set_focusable(false);
    model_.onNeedsDisplay = [this] { queue_draw(); };
    set_draw_func(sigc::mem_fun(*this, &InlineDiffIndicatorBarView::draw));
    click_ = Gtk::GestureClick::create();
    // Button 0 stands for every mouse button; by default the gesture hears the primary one alone.
    click_->set_button(0);
    click_->signal_pressed().connect([this](int, double, double y) {
        // The click is the strip's whatever it does: nothing below it sees it.
        click_->set_state(Gtk::EventSequenceState::CLAIMED);
        model_.click(y);
    });
    add_controller(click_);
    applyVisibility();
}

InlineDiffIndicatorBarView::~InlineDiffIndicatorBarView() {
    // Members are destroyed after this body, so the model outlives it briefly; without its
    // callbacks it can no longer reach a half-destroyed widget.
    model_.onNeedsDisplay = nullptr;
    model_.onNavigate = nullptr;
}

void InlineDiffIndicatorBarView::setMarkers(std::vector<DiffIndicatorMarker> markers) {
    // This must be a copy, since the next line replaces the model's list and the comparison needs
    // the old one.
    const auto before = model_.markers();
    model_.setMarkers(std::move(markers));
    if (model_.markers() != before) applyVisibility();
}

void InlineDiffIndicatorBarView::update(bool splitDiffMode, double height) {
    model_.update(splitDiffMode, height);
    applyVisibility();
}

void InlineDiffIndicatorBarView::applyVisibility() {
    const bool visible = model_.isVisible();
    if (get_visible() != visible) set_visible(visible);
    // The pointing hand only while the strip takes clicks.
    gtk_widget_set_cursor_from_name(GTK_WIDGET(gobj()), model_.isActive() ? "pointer" : nullptr);
}

void InlineDiffIndicatorBarView::draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
    (void)height; // the model knows the height it was laid out for
    for (const auto& mark : model_.markRects()) {
        cr->set_source_rgba(mark.color.red, mark.color.green, mark.color.blue, 1.0);
        roundedRect(cr, 0, mark.y, width, mark.height, diffbar::cornerRadius);
        cr->fill();
    }
}

} // namespace penvarro::detail
