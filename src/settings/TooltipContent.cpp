/*
 * Lays out a tooltip as a row: a text label with a capped width, then a box of key caps that is
 * hidden while it has nothing to show. The constructor makes both children once; set() changes the
 * text in place and refills the box from what tooltipShortcutGroup() returns. The last shortcut
 * list is kept, so a call that repeats it leaves the existing caps alone.
 */
#include "settings/TooltipContent.h"

#include <algorithm>

#include "settings/KeyCapView.h"
#include "settings/TooltipKeyCaps.h"

namespace penvarro::settings {

namespace {

// The tooltip's size rules.
struct TooltipPanelMetrics {
    static constexpr double minimumWidth = 40;
    static constexpr double minimumHeight = 24;
    static constexpr double maximumLabelWidth = 480;
    static constexpr int maximumLabelLines = 3;
};

} // namespace

// The label: wraps up to 3 lines and never asks for more than 480 px of width, so a long text
// wraps there and what does not fit in 3 lines is cut in the middle.
class TooltipContent::Label : public Gtk::Label {
public:
    Label() : Glib::ObjectBase("PenvarroTooltipLabel") {
        add_css_class("penvarro-tooltip-label");
        set_wrap(true);
        set_wrap_mode(Pango::WrapMode::WORD_CHAR);
        set_lines(TooltipPanelMetrics::maximumLabelLines);
        set_ellipsize(Pango::EllipsizeMode::MIDDLE);
        set_xalign(0);
        set_halign(Gtk::Align::START);
        set_valign(Gtk::Align::CENTER);
    }

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        constexpr int widest = static_cast<int>(TooltipPanelMetrics::maximumLabelWidth);
        // The height has to fit the width the label will report. Without a given width (-1) it is
        // worked out at 480, and a given 600 is also brought down to 480.
        if (orientation == Gtk::Orientation::VERTICAL) forSize = forSize < 0 ? widest : std::min(forSize, widest);
        Gtk::Label::measure_vfunc(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
        if (orientation == Gtk::Orientation::HORIZONTAL) {
            // A text that would like 900 px reports 480. The minimum is lowered along with it,
            // because GTK requires a minimum no larger than the natural size.
            natural = std::min(natural, widest);
            minimum = std::min(minimum, natural);
        }
    }
};

TooltipContent::TooltipContent()
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 6), shortcutGroup_(Gtk::Orientation::HORIZONTAL, 3) {
    add_css_class("penvarro-tooltip-content");
    set_size_request(static_cast<int>(TooltipPanelMetrics::minimumWidth),
                     static_cast<int>(TooltipPanelMetrics::minimumHeight));
    label_ = Gtk::make_managed<Label>();
    append(*label_);
    shortcutGroup_.set_valign(Gtk::Align::CENTER);
    shortcutGroup_.set_visible(false);
    append(shortcutGroup_);
}

void TooltipContent::set(const std::string& label, const std::vector<model::AppShortcut>& shortcuts) {
    if (label_->get_text().raw() != label) label_->set_text(label);
    // hasShortcuts_ records that set() has run before, not that the list holds anything: a first
    // call with an empty list still goes through and leaves the box hidden.
    if (hasShortcuts_ && shortcuts == shortcuts_) return;
    shortcuts_ = shortcuts;
    hasShortcuts_ = true;
    while (auto* child = shortcutGroup_.get_first_child()) shortcutGroup_.remove(*child);
    const auto group = tooltipShortcutGroup(shortcuts);
    for (const auto& cap : group.keyCaps) {
        // The box is empty only before the first cap, so two caps get one joiner and three get
        // two.
        if (shortcutGroup_.get_first_child()) {
            auto* joiner = Gtk::make_managed<Gtk::Label>(TooltipShortcutGroup::capJoiner);
            joiner->add_css_class("penvarro-key-joiner");
            shortcutGroup_.append(*joiner);
        }
        shortcutGroup_.append(*Gtk::make_managed<KeyCapView>(cap));
    }
    if (group.alternative) {
        auto* word = Gtk::make_managed<Gtk::Label>(TooltipShortcutGroup::alternativeWord);
        word->add_css_class("penvarro-tooltip-or");
        shortcutGroup_.append(*word);
        auto* other = Gtk::make_managed<Gtk::Label>(*group.alternative);
        other->add_css_class("penvarro-tooltip-alternative");
        shortcutGroup_.append(*other);
    }
    shortcutGroup_.set_visible(!group.isEmpty());
}

} // namespace penvarro::settings
