/*
 * Builds and draws a row of clickable colour dots for tagging files. The menu view creates one
 * button per label and fixes its mark from the set given at construction; a click only reports the
 * label through onPick and leaves that set and the marks as they were. Hovering is the one state a
 * button changes by itself, and it triggers a redraw. The drawing depends on its arguments alone,
 * so it works on any cairo context.
 */
#include "editing/FileTagColorMenuView.h"

#include <cmath>

#include <cairo.h>
#include <gdkmm/display.h>
#include <gtk/gtk.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/eventcontrollermotion.h>

#include "platform/gtk/TooltipText.h"

namespace penvarro::editing {

namespace {

// The dots are drawn, not styled: the buttons lose their frame and padding, once per display.
void installDotStyle() {
    static bool installed = false;
    if (installed) return;
    auto display = Gdk::Display::get_default();
    if (!display) return;
    // Set only once a display was found: a button built before that leaves the flag false, and a
    // later one tries again.
    installed = true;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(".penvarro-tag-dot { padding: 0; margin: 0; min-width: 24px; min-height: 24px; "
                             "border: none; box-shadow: none; background: none; }\n");
    // Application priority ranks above the theme, so these rules win over the theme's own button
    // padding and borders.
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

} // namespace

// The name and colour are looked up once here. A label without a colour falls back to alpha 0, so
// its fill is invisible and only the outline and any mark show.
FileTagColorButton::FileTagColorButton(int labelNumber, bool selected)
    : selected_(selected), tagName_(model::FileTagSet::systemLabelName(labelNumber)),
      color_(model::FileTagColor::forLabelNumber(labelNumber).value_or(model::FileTagColor{0, 0, 0, 0})) {
    installDotStyle();
    add_css_class("flat");
    add_css_class("penvarro-tag-dot");
    set_focus_on_click(false);
    set_size_request(size, size);
    set_valign(Gtk::Align::CENTER);
    set_halign(Gtk::Align::CENTER);
    area_.set_content_width(size);
    area_.set_content_height(size);
    // The drawing area takes no pointer events, so clicks and hovering reach the button itself.
    area_.set_can_target(false);
    // Capturing `this` is sound because the area is a member and goes with the button. The state
    // is read at each drawing, so queueing a redraw is enough to show a change.
    area_.set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
        drawDot(cr->cobj(), width, height, color_, selected_, hovered_);
    });
    set_child(area_);

    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([this](double, double) { setHovered(true); });
    motion->signal_leave().connect([this] { setHovered(false); });
    add_controller(motion);
    refreshTooltip();
}

std::string FileTagColorButton::actionText() const {
    return std::string(selected_ ? "Remove" : "Add") + " " + tagName_.value_or("Tag");
}

void FileTagColorButton::setHovered(bool hovered) {
    if (hovered_ == hovered) return;
    hovered_ = hovered;
    refreshTooltip();
    area_.queue_draw();
}

void FileTagColorButton::refreshTooltip() {
    const auto text = actionText();
    platform::gtk::setTooltipText(*this, text);
    // The dot has no text of its own, so this label is what assistive tools read out; -1 ends the
    // property list.
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str(), -1);
}

void FileTagColorButton::drawDot(cairo_t* cr, int width, int height, const model::FileTagColor& color, bool selected,
                                 bool hovered) {
    // In a 24-pixel area a 14-pixel dot starts at 5 and an 18-pixel one at 3, so both are centred
    // on 12 and the dot grows in place. Rounding down keeps the origin on a whole pixel when the
    // spare space is odd.
    const double d = hovered ? hoveredDotDiameter : dotDiameter;
    const double x = std::floor((width - d) / 2);
    const double y = std::floor((height - d) / 2);
    const double r = d / 2;
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_arc(cr, x + r, y + r, r, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
    // Keeps the circle's path for the outline; the stroke below then clears it, so the marks start
    // from an empty path.
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.18);
    cairo_set_line_width(cr, 0.5);
    cairo_stroke(cr);

    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    const double minX = x, minY = y, maxX = x + d, maxY = y + d;
    const double midX = x + r, midY = y + r;
    if (hovered && selected) {
        // A cross: the square's diagonals, 5.2 in from each end.
        const double inset = 5.2;
        // For a hovered dot in a 24-pixel area the square runs from 3 to 21, so the diagonals span
        // 8.2 to 15.8.
        cairo_set_line_width(cr, 2);
        cairo_move_to(cr, minX + inset, minY + inset);
        cairo_line_to(cr, maxX - inset, maxY - inset);
        cairo_move_to(cr, maxX - inset, minY + inset);
        cairo_line_to(cr, minX + inset, maxY - inset);
        cairo_stroke(cr);
    } else if (hovered) {
        // A plus: the centre lines, 5 in from each end.
        const double inset = 5;
        // In the same 24-pixel area both lines run from 8 to 16 and cross at 12.
        cairo_set_line_width(cr, 2);
        cairo_move_to(cr, midX, minY + inset);
        cairo_line_to(cr, midX, maxY - inset);
        cairo_move_to(cr, minX + inset, midY);
        cairo_line_to(cr, maxX - inset, midY);
        cairo_stroke(cr);
    } else if (selected) {
        // A check: down from the left to the low point, then up to the right.
        cairo_set_line_width(cr, 1.8);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        // For a resting dot in a 24-pixel area the square runs from 5 to 19, which puts the points
        // at (8.4, 12.3), (10.8, 14.6) and (15.8, 8.8).
        cairo_move_to(cr, minX + 3.4, midY + 0.3);
        cairo_line_to(cr, minX + 5.8, maxY - 4.4);
        cairo_line_to(cr, maxX - 3.2, minY + 3.8);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

FileTagColorMenuView::FileTagColorMenuView(std::set<int> selectedLabelNumbers)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 0), selected_(std::move(selectedLabelNumbers)) {
    add_css_class("penvarro-tag-row");
    set_size_request(width, height);
    strip_.set_halign(Gtk::Align::CENTER);
    strip_.set_valign(Gtk::Align::CENTER);
    strip_.set_hexpand(true);
    append(strip_);
    buildColorButtons();
}

void FileTagColorMenuView::buildColorButtons() {
    while (auto* child = strip_.get_first_child()) strip_.remove(*child);
    // The map holds plain pointers to managed buttons that the strip owns, so it must be emptied
    // together with the strip.
    buttons_.clear();
    for (int label : model::FileTagSet::labelNumbersInMenuOrder()) {
        auto* button = Gtk::make_managed<FileTagColorButton>(label, selected_.count(label) > 0);
        button->signal_clicked().connect([this, label] {
            // A copy: the pick may close the menu and replace the handler.
            if (auto pick = onPick) pick(label);
        });
        strip_.append(*button);
        buttons_[label] = button;
    }
}

FileTagColorButton* FileTagColorMenuView::buttonForLabel(int labelNumber) const {
    auto it = buttons_.find(labelNumber);
    return it == buttons_.end() ? nullptr : it->second;
}

} // namespace penvarro::editing
