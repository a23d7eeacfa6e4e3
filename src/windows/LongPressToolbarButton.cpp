/*
 * Connects LongPressButtonState to a GTK button. A capture-phase gesture feeds it pointer events,
 * a main loop timeout measures the delay, and its callbacks send the action, set the ACTIVE flag
 * or open the history popover. Each long press asks the menu builder again and stores the entries
 * in shownEntries_, which the rows refer to by index.
 */
#include "windows/LongPressToolbarButton.h"

#include <giomm/file.h>
#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include "platform/gtk/MenuTracking.h"
#include "platform/gtk/NamedMainLoopSlots.h"

namespace penvarro::windows {

namespace {

LongPressButtonState::Scheduler mainLoopScheduler() {
    return [](std::chrono::milliseconds delay, std::function<void()> fire) -> std::function<void()> {
        // The timeout's lambda needs the connection before connectTimeout has returned it, so both
        // share a heap object that is filled in afterwards.
        auto connection = std::make_shared<sigc::connection>();
        *connection = platform::gtk::connectTimeout(
            "LongPressToolbarButton press",
            [fire = std::move(fire), connection] {
                connection->disconnect();
                fire();
                return false;
            },
            static_cast<unsigned>(delay.count()));
        return [connection] { connection->disconnect(); };
    };
}

// The file's own icon at 16 px (a generic document icon when it cannot be asked).
Gtk::Image* makeFileIcon(const platform::FileURL& url) {
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_pixel_size(16);
    // query_info throws when the file is gone or cannot be asked. That case and a file without an
    // icon both end at the generic icon, so a row always has an image.
    try {
        auto info = Gio::File::create_for_path(url.path())->query_info("standard::icon");
        if (auto icon = info->get_icon()) {
            image->set(icon);
            return image;
        }
    } catch (const Glib::Error&) {}
    image->set_from_icon_name("text-x-generic-symbolic");
    return image;
}

} // namespace

LongPressToolbarButton::LongPressToolbarButton(MenuBuilder menuBuilder, std::function<void()> action,
                                               std::function<void(const platform::FileURL&)> chooseEntry,
                                               std::chrono::milliseconds delay)
    : menuBuilder_(std::move(menuBuilder)), action_(std::move(action)), chooseEntry_(std::move(chooseEntry)) {
    LongPressButtonState::Callbacks callbacks;
    callbacks.showMenu = [this] { return showHistory(); };
    callbacks.sendAction = [this] {
        if (action_) action_();
    };
    callbacks.setHighlighted = [this](bool on) {
        if (on) {
            set_state_flags(Gtk::StateFlags::ACTIVE, false);
        } else {
            unset_state_flags(Gtk::StateFlags::ACTIVE);
        }
    };
    state_ = std::make_unique<LongPressButtonState>(mainLoopScheduler(), std::move(callbacks), delay);

    // Pointer presses are ours alone: the button's own click handling never sees them.
    auto gesture = Gtk::GestureClick::create();
    gesture->set_button(GDK_BUTTON_PRIMARY);
    gesture->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    auto* g = gesture.get();
    gesture->signal_pressed().connect([this, g](int, double, double) {
        g->set_state(Gtk::EventSequenceState::CLAIMED);
        // Sensitivity is read at the moment of the press. An insensitive button therefore starts
        // no timer, and its release sends nothing.
        state_->setEnabled(is_sensitive());
        state_->press();
    });
    gesture->signal_released().connect([this](int, double x, double y) {
        // Coordinates are relative to the button, with the far edges outside: on a button 30 px
        // wide, x = 29.5 is inside and x = 30 is not.
        bool inside = x >= 0 && y >= 0 && x < get_width() && y < get_height();
        state_->release(inside);
    });
    gesture->signal_stopped().connect([this] {
        // Moving past the click threshold ends the click: a release then sends nothing.
        if (state_->isPressed() && !state_->didShowMenu()) state_->cancel();
    });
    gesture->signal_cancel().connect([this](Gdk::EventSequence*) { state_->cancel(); });
    add_controller(gesture);
    // Keyboard activation.
    signal_clicked().connect([this] {
        if (action_) action_();
    });
}

// The popover was attached with set_parent, which GTK expects to be undone before the parent
// widget is finalized.
LongPressToolbarButton::~LongPressToolbarButton() {
    if (popover_) popover_->unparent();
}

// The result is false when there are no entries, and the popover is then left untouched. The press
// still counts as long.
bool LongPressToolbarButton::showHistory() {
    shownEntries_ = menuBuilder_ ? menuBuilder_() : std::vector<HistoryMenuEntry>{};
    if (shownEntries_.empty()) return false;
    // The popover is made on the first long press that has entries and reused afterwards; only its
    // child list is replaced.
    if (!popover_) {
        popover_ = std::make_unique<Gtk::Popover>();
        popover_->set_parent(*this);
        popover_->set_position(Gtk::PositionType::BOTTOM);
        popover_->set_has_arrow(false);
        popover_->set_offset(0, 2);
        popover_->add_css_class("menu");
        platform::gtk::noteMenuTracking(*popover_);
    }
    auto* list = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    for (std::size_t i = 0; i < shownEntries_.size(); ++i) {
        auto* row = Gtk::make_managed<Gtk::Button>();
        row->add_css_class("flat");
        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
        content->append(*makeFileIcon(shownEntries_[i].url));
        auto* label = Gtk::make_managed<Gtk::Label>(shownEntries_[i].title);
        label->set_xalign(0);
        content->append(*label);
        row->set_child(*content);
        // The row keeps an index, not the entry, so it is only meaningful together with the
        // shownEntries_ it was built from.
        row->signal_clicked().connect([this, i] { activateHistoryEntry(i); });
        list->append(*row);
    }
    popover_->set_child(*list);
    popover_->popup();
    return true;
}

void LongPressToolbarButton::activateHistoryEntry(std::size_t index) {
    // Rows of an earlier list can outlast their entries, because showHistory empties shownEntries_
    // without replacing the list when there is no history. With three entries, 0 to 2 are accepted
    // and 3 is ignored.
    if (index >= shownEntries_.size()) return;
    // The URL is copied because the callbacks below may lead to a new shownEntries_, which would
    // invalidate a reference into it.
    auto url = shownEntries_[index].url;
    if (popover_) popover_->popdown();
    if (chooseEntry_) chooseEntry_(url);
}

} // namespace penvarro::windows
