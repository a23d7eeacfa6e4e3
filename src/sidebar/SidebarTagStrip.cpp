/*
 * Shows a row's tags as a small custom-drawn widget. setTags stores the dots and asks for a new
 * size and drawing only when they differ from those shown. Measuring and drawing both derive the
 * geometry from the stored dots, so the room asked for and the dots painted agree.
 */
#include "sidebar/SidebarTagStrip.h"

#include <gtk/gtk.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/stylecontext.h>

#include <cmath>

namespace penvarro::sidebar {

namespace {

// The theme's dimmest text, as the neutral dot's base colour.
constexpr double tertiaryTextAlpha = 0.3;

} // namespace

SidebarTagStrip::SidebarTagStrip() {
    // Matches the empty list the strip starts with: setTags with no tags finds nothing changed and
    // returns before it sets visibility.
    set_visible(false);
    set_valign(Gtk::Align::CENTER);
    add_css_class("sidebar-tag-strip");
}

void SidebarTagStrip::setTags(const model::FileTagSet& tags) {
    auto presentation = SidebarTagPresentation::make(tags);
    // Rows are bound again and again as lists change; setting the same tooltip asks the X
    // server where the pointer is each time.
    if (presentation == tags_) return;
    tags_ = std::move(presentation);
    set_visible(!tags_.empty());
    const auto text = SidebarTagPresentation::tooltip(tags_);
    set_tooltip_text(text);
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str(), -1);
    // The width follows the number of dots; the redraw also covers a change of colour with the
    // same number.
    queue_resize();
    queue_draw();
}

Gtk::SizeRequestMode SidebarTagStrip::get_request_mode_vfunc() const {
    return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void SidebarTagStrip::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                    int& naturalBaseline) const {
    const auto geometry = tagStripGeometry(tags_.size());
    const double size = orientation == Gtk::Orientation::HORIZONTAL ? geometry.width : geometry.height;
    // GTK sizes are whole numbers, so the size is rounded up to avoid cutting the last dot: three
    // dots, 20.8 wide, ask for 21. The -1 below means no baseline.
    minimum = natural = static_cast<int>(std::ceil(size));
    minimumBaseline = naturalBaseline = -1;
}

void SidebarTagStrip::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const auto geometry = tagStripGeometry(tags_.size());
    if (geometry.dotCount == 0) return;
    const double height = get_height();
    auto cr = snapshot->append_cairo(Gdk::Rectangle(0, 0, get_width(), get_height()));
    const auto text = get_style_context()->get_color();
    const double top = TagStripGeometry::dotTop(height);
    const double radius = TagStripGeometry::dotSize / 2;
    // Last to first, so the first dot lies on top.
    for (std::size_t i = geometry.dotCount; i-- > 0;) {
        const double cx = geometry.dotX[i] + radius;
        const double cy = top + radius;
        // The outline is 1 wide and centred on this path, so it reaches 0.5 outwards: 4.5 + 0.5
        // gives the full radius of 5.
        cr->arc(cx, cy, radius - 0.5, 0, 2 * M_PI);
        if (const auto& color = tags_[i].color) {
            cr->set_source_rgba(color->red, color->green, color->blue, color->alpha);
        } else {
            // Takes only red, green and blue from the text colour; the alpha is 0.3 × 0.75 = 0.225
            // whatever the text's own is.
            cr->set_source_rgba(text.get_red(), text.get_green(), text.get_blue(),
                                tertiaryTextAlpha * TagStripGeometry::neutralDotAlpha);
        }
        // Keeps the circle's path for the stroke below, whose white ring sets overlapping dots
        // apart.
        cr->fill_preserve();
        cr->set_source_rgba(1, 1, 1, 1);
        cr->set_line_width(1);
        cr->stroke();
    }
}

} // namespace penvarro::sidebar
