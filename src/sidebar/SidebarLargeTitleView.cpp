/*
 * Lays out one bold label and picks its font size from the width it is given. Each allocation
 * works out the room between the margins; when that differs from the last fitted width, the title
 * is measured at the largest size and scaled down. A changed size reaches the label from an idle
 * callback, since restyling it during allocation would ask for another layout. The reported height
 * is based on the largest size, whatever size is in use.
 */
#include "sidebar/SidebarLargeTitleView.h"
#include "platform/UTF8.h"

#include "platform/gtk/NamedMainLoopSlots.h"

#include <glibmm/main.h>
#include <pangomm/attrlist.h>
#include <pangomm/layout.h>

#include <algorithm>
#include <cmath>

namespace penvarro::sidebar {

namespace {

constexpr int leading = 25, trailing = 14, top = 8, bottom = 4;

// The title's text attributes: bold, `size` pixels.
Pango::AttrList boldAtSize(double size) {
    Pango::AttrList attributes;
    auto weight = Pango::Attribute::create_attr_weight(Pango::Weight::BOLD);
    // Pango takes absolute sizes in units of 1/PANGO_SCALE: 16 px becomes 16384.
    auto fontSize = Pango::Attribute::create_attr_size_absolute(static_cast<int>(size * PANGO_SCALE));
    attributes.insert(weight);
    attributes.insert(fontSize);
    return attributes;
}

} // namespace

SidebarLargeTitleView::SidebarLargeTitleView() {
    add_css_class("sidebar-large-title");
    label_.set_xalign(0);
    label_.set_single_line_mode(true);
    label_.set_ellipsize(Pango::EllipsizeMode::END);
    label_.set_parent(*this);
    applyFontSize(largestFontSize);
}

// The idle callback captures this object, so it must not outlive it. The label was attached with
// set_parent, and GTK requires such a child to be unparented before its parent is finalized.
SidebarLargeTitleView::~SidebarLargeTitleView() {
    fitting_.disconnect();
    label_.unparent();
}

void SidebarLargeTitleView::setTitle(const std::string& title) {
    if (title == title_) return;
    title_ = title;
    label_.set_text(platform::displayName(title));
    // No available width is ever negative, so -1 forces the next allocation to fit the new title
    // even when the width is unchanged.
    fittedWidth_ = -1;
    queue_allocate();
}

// Scales in proportion and rounds down to whole pixels, so that rounding never makes the text
// wider. A title 200 wide with 150 available gives 22 * 150 / 200 = 16.5, so 16; with 100
// available the result 11 is raised to 15 and the ellipsis does the rest. The early returns also
// keep the division away from a zero width.
double SidebarLargeTitleView::fittedFontSize(double naturalWidth, double available) {
    if (naturalWidth <= available || naturalWidth <= 0) return largestFontSize;
    if (available <= 0) return smallestFontSize;
    return std::clamp(std::floor(largestFontSize * available / naturalWidth), smallestFontSize, largestFontSize);
}

void SidebarLargeTitleView::applyFontSize(double size) {
    fontSize_ = size;
    auto attributes = boldAtSize(size);
    label_.set_attributes(attributes);
}

double SidebarLargeTitleView::naturalWidth() {
    auto layout = create_pango_layout(title_);
    auto attributes = boldAtSize(largestFontSize);
    layout->set_attributes(attributes);
    int width = 0, height = 0;
    layout->get_pixel_size(width, height);
    return width;
}

Gtk::SizeRequestMode SidebarLargeTitleView::get_request_mode_vfunc() const {
    return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void SidebarLargeTitleView::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                          int& minimumBaseline, int& naturalBaseline) const {
    minimumBaseline = naturalBaseline = -1;
    int labelMinimum = 0, labelNatural = 0, ignored = 0;
    // Baselines stay at -1, GTK's value for none.
    label_.measure(orientation, -1, labelMinimum, labelNatural, ignored, ignored);
    if (orientation == Gtk::Orientation::HORIZONTAL) {
        // Any width down to the ellipsis: the title shrinks, then is cut.
        minimum = natural = leading + trailing + labelMinimum;
        return;
    }
    // The height of the largest size, so that the bar below never moves.
    auto layout = const_cast<SidebarLargeTitleView*>(this)->create_pango_layout("Ag");
    auto attributes = boldAtSize(largestFontSize);
    layout->set_attributes(attributes);
    int width = 0, height = 0;
    layout->get_pixel_size(width, height);
    // The sample text sets the height, so a smaller fitted size does not lower it; the label's own
    // minimum wins if it is taller. The two margins add 12.
    minimum = natural = std::max(height, labelMinimum) + top + bottom;
}

void SidebarLargeTitleView::size_allocate_vfunc(int width, int height, int baseline) {
    // A width of 239 leaves 200 for the text; anything under 39 leaves 0 instead of a negative
    // size.
    const int available = std::max(0, width - leading - trailing);
    if (available != fittedWidth_) {
        fittedWidth_ = available;
        const double size = fittedFontSize(naturalWidth(), available);
        // Changing the label's look asks for a new size: done after this allocation.
        if (size != fontSize_) {
            // Recorded before the label has it, so a later allocation compares with the size
            // already on its way. Dropping the earlier callback keeps an outdated size from being
            // applied.
            fontSize_ = size;
            fitting_.disconnect();
            fitting_ = platform::gtk::connectIdle("SidebarLargeTitleView fit", [this, size] {
                applyFontSize(size);
                return false;
            });
        }
    }
    Gtk::Allocation allocation(leading, top, available, std::max(0, height - top - bottom));
    label_.size_allocate(allocation, baseline);
}

} // namespace penvarro::sidebar
