#include "detail/VersionCompareChip.h"

#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>
#include <giomm/simpleaction.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/popover.h>
#include <gtkmm/root.h>

#include "detail/DetailStyle.h"
#include "platform/Log.h"
#include "platform/MainLoopSource.h"

namespace penvarro::detail {

namespace {

const platform::Logger& versionCompareChipLog() {
    static const platform::Logger log{"com.penvarro.app", "VersionCompareChip"};
    return log;
}

// "x 10 to 40" of `part` in its window, or "nowhere" when it is not laid out there.
std::string horizontalPlace(Gtk::Widget& part, GtkWidget* root) {
    graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0);
    graphene_point_t at;
    if (!part.get_visible() || !gtk_widget_compute_point(part.gobj(), root, &origin, &at)) return "nowhere";
    return "x " + std::to_string(static_cast<int>(at.x)) + " to " +
           std::to_string(static_cast<int>(at.x) + part.get_width());
}

} // namespace

VersionCompareChip::VersionCompareChip(std::shared_ptr<git::VersionChipModel> model)
    // Its own type, so that its drawing override runs.
    : Glib::ObjectBase("PenvarroVersionCompareChip"), Gtk::Box(Gtk::Orientation::HORIZONTAL, 10),
      model_(std::move(model)) {
    installDetailStyle(*this);
    add_css_class("penvarro-capsule");
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::START);

    // Picker: clock icon, "Compare with …", chevron; then a divider and Revert.
    auto* label = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* clock = Gtk::make_managed<Gtk::Image>();
    clock->set_from_icon_name("document-open-recent-symbolic");
    label->append(*clock);
    pickerLabel_.set_single_line_mode(true);
    label->append(pickerLabel_);
    auto* chevron = Gtk::make_managed<Gtk::Image>();
    chevron->set_from_icon_name("pan-down-symbolic");
    chevron->add_css_class("dim-label");
    label->append(*chevron);
    picker_.set_child(*label);
    picker_.set_always_show_arrow(false);
    picker_.set_has_frame(false);
    menu_ = Gio::Menu::create();
    picker_.set_menu_model(menu_);
    actions_ = Gio::SimpleActionGroup::create();
    insert_action_group("chip", actions_);
    divider_.set_size_request(-1, 14);
    divider_.set_valign(Gtk::Align::CENTER);
    // Flat, in the text's own colour: a dimmed button reads as one that is off.
    revert_.add_css_class("flat");
    revert_.signal_clicked().connect([this] { model_->requestRevert(); });
    pickerPart_.append(picker_);
    pickerPart_.append(divider_);
    pickerPart_.append(revert_);

    // Progress: a small spinner and "Computing diff…".
    spinner_.set_size_request(14, 14);
    progressPart_.append(spinner_);
    auto* computing = Gtk::make_managed<Gtk::Label>(git::VersionChipModel::progressText);
    computing->set_single_line_mode(true);
    progressPart_.append(*computing);

    // Timed out: a warning, "Timed out" and Retry.
    auto* warning = Gtk::make_managed<Gtk::Image>();
    warning->set_from_icon_name("dialog-warning-symbolic");
    warning->add_css_class("warning");
    timedOutPart_.append(*warning);
    auto* timedOut = Gtk::make_managed<Gtk::Label>(git::VersionChipModel::timedOutText);
    timedOut->set_single_line_mode(true);
    timedOutPart_.append(*timedOut);
    retry_.add_css_class("flat");
    retry_.signal_clicked().connect([this] { model_->retry(); });
    timedOutPart_.append(retry_);

    exit_.set_icon_name("window-close-symbolic");
    exit_.add_css_class("flat");
    exit_.add_css_class("dim-label");
    exit_.add_css_class("penvarro-capsule-close");
    exit_.set_tooltip_text(git::VersionChipModel::exitLabel);
    gtk_accessible_update_property(GTK_ACCESSIBLE(exit_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   git::VersionChipModel::exitLabel, -1);
    exit_.signal_clicked().connect([this] { model_->exit(); });

    // Where the parts lie in the window, for whoever reads the log (the program's end-to-end
    // tests point at the buttons with it).
    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([this](double, double) { logPlaces(); });
    add_controller(motion);

    append(pickerPart_);
    append(progressPart_);
    append(timedOutPart_);
    append(exit_);

    signal_unmap().connect([this] {
        drawn_ = false;
        stopDatesTick();
    });
    // The relative dates move on only while the chip shows.
    signal_map().connect([this] {
        if (model_->content() != git::VersionChipModel::Content::picker) return;
        showDates(true);
        scheduleDatesTick();
    });
    if (auto* popover = picker_.get_popover()) {
        popover->signal_closed().connect([this] {
            if (model_->content() == git::VersionChipModel::Content::picker) showDates(true);
        });
    }
    signal_destroy().connect([this] {
        replay_.disconnect();
        stopDatesTick();
    });
    render();
}

VersionCompareChip::~VersionCompareChip() {
    stopDatesTick();
}

void VersionCompareChip::logPlaces() {
    if (!versionCompareChipLog().enabled(platform::LogLevel::Debug)) return;
    auto* root = get_root();
    graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0);
    graphene_point_t top;
    if (!root || !gtk_widget_compute_point(GTK_WIDGET(gobj()), GTK_WIDGET(root->gobj()), &origin, &top)) return;
    GtkWidget* window = GTK_WIDGET(root->gobj());
    versionCompareChipLog().debug("[VersionCompare] Pointer over the chip: picker at {}, Revert at {}, exit button at "
                                  "{}, y {} to {} of the window",
                                  horizontalPlace(picker_, window), horizontalPlace(revert_, window),
                                  horizontalPlace(exit_, window), static_cast<int>(top.y),
                                  static_cast<int>(top.y) + get_height());
}

void VersionCompareChip::update(git::VersionChipModel::Inputs inputs) {
    model_->update(std::move(inputs));
    render();
}

void VersionCompareChip::takeFocus() {
    // Keys held for an earlier showing are not for this one.
    heldKeys_.clear();
    if (model_->content() == git::VersionChipModel::Content::picker) {
        picker_.grab_focus();
        return;
    }
    exit_.grab_focus();
    focusParked_ = true;
}

void VersionCompareChip::render() {
    using Content = git::VersionChipModel::Content;
    const auto content = model_->content();
    // The part with the keyboard focus may go away: the focus never falls out of the chip.
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(gobj()));
    GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
    auto holds = [focus](Gtk::Widget& part) {
        return focus && (focus == part.gobj() || gtk_widget_is_ancestor(focus, part.gobj()));
    };
    if ((content != Content::picker && holds(pickerPart_)) || (content != Content::timedOut && holds(timedOutPart_))) {
        exit_.grab_focus();
        focusParked_ = true;
    }
    // A part that shows again has no place until the next frame.
    if (pickerPart_.get_visible() != (content == Content::picker) ||
        timedOutPart_.get_visible() != (content == Content::timedOut))
        drawn_ = false;
    pickerPart_.set_visible(content == Content::picker);
    progressPart_.set_visible(content == Content::progress);
    timedOutPart_.set_visible(content == Content::timedOut);
    if (content == Content::progress) {
        spinner_.start();
    } else {
        spinner_.stop();
    }
    if (content != Content::picker) {
        stopDatesTick();
        return;
    }
    if (focusParked_) {
        focusParked_ = false;
        if (holds(exit_)) picker_.grab_focus();
    }

    // A version whose text is gone, or a document that may not be edited, offers no revert.
    revert_.set_sensitive(model_->canRevert());
    showDates(true);
    scheduleDatesTick();
}

void VersionCompareChip::showDates(bool withMenu) {
    const std::string label = model_->compareLabelText();
    if (label != pickerLabel_.get_text().raw()) {
        pickerLabel_.set_text(label);
        versionCompareChipLog().debug("[VersionCompare] Chip reads \"{}\"", platform::pub(label));
    }
    if (!withMenu) return;
    // One checkable item per version: the compared one carries the check mark; choosing any,
    // the current one included, picks it.
    for (std::size_t i = 0; i < actionCount_; ++i) actions_->remove_action("version" + std::to_string(i));
    menu_->remove_all();
    const auto items = model_->menuItems();
    std::string titles;
    for (const auto& item : items) titles += (titles.empty() ? "" : "; ") + item.title;
    if (titles != menuTitles_) {
        menuTitles_ = titles;
        versionCompareChipLog().debug("[VersionCompare] Versions offered: {}", platform::pub(titles));
    }
    actionCount_ = items.size();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string name = "version" + std::to_string(i);
        auto action = Gio::SimpleAction::create_bool(name, items[i].isCurrent);
        action->set_enabled(items[i].isAvailable);
        action->signal_activate().connect([this, i](const Glib::VariantBase&) { model_->pickVersion(i); });
        actions_->add_action(action);
        menu_->append(items[i].title, "chip." + name);
    }
}

void VersionCompareChip::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    Gtk::Box::snapshot_vfunc(snapshot);
    if (!get_mapped() || drawn_) return;
    drawn_ = true;
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(gobj()));
    GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
    if (focus && gtk_widget_is_ancestor(focus, GTK_WIDGET(picker_.gobj())))
        versionCompareChipLog().info("[VersionCompare] Chip's picker has the keyboard");
    // Not inside the frame: moving the focus asks for another one.
    if (!heldKeys_.empty() && !replay_.connected())
        replay_ = Glib::signal_idle().connect(
            [this] {
                replayHeldKeys();
                return false;
            },
            Glib::PRIORITY_HIGH_IDLE);
}

void VersionCompareChip::scheduleDatesTick() {
    stopDatesTick();
    if (!get_mapped() || model_->content() != git::VersionChipModel::Content::picker) return;
    const auto wait = model_->untilDatesChange();
    datesTick_ = platform::addTimeout("VersionCompareChip dates", static_cast<guint>(wait.count()), onDatesTick, this);
}

void VersionCompareChip::stopDatesTick() {
    if (datesTick_ != 0) g_source_remove(datesTick_);
    datesTick_ = 0;
}

gboolean VersionCompareChip::onDatesTick(gpointer data) {
    auto* self = static_cast<VersionCompareChip*>(data);
    self->datesTick_ = 0;
    // The items of an open menu stay as they are under the pointer; the menu is told again as it closes.
    auto* popover = self->picker_.get_popover();
    self->showDates(!(popover && popover->get_visible()));
    self->scheduleDatesTick();
    return G_SOURCE_REMOVE;
}

bool VersionCompareChip::holdKey(guint keyval) {
    switch (keyval) {
    case GDK_KEY_Tab:
    case GDK_KEY_KP_Tab:
    case GDK_KEY_ISO_Left_Tab:
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
    case GDK_KEY_space:
    case GDK_KEY_KP_Space: break;
    default: return false;
    }
    // Behind the held ones, so the order stays the typed one.
    if (drawn_ && heldKeys_.empty()) return false;
    heldKeys_.push_back(keyval);
    versionCompareChipLog().debug("[VersionCompare] Chip holds a key until it shows");
    return true;
}

void VersionCompareChip::replayHeldKeys() {
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(gobj()));
    // Keys typed for the picker wait while progress holds its place (the keyboard parked on the
    // exit button); the picker's next frame replays them.
    if (!root || !drawn_ || focusParked_) return;
    auto keys = std::move(heldKeys_);
    heldKeys_.clear();
    for (const guint keyval : keys) {
        // The window's Tab, and what Return and Space do to a focused button.
        if (keyval == GDK_KEY_Tab || keyval == GDK_KEY_KP_Tab || keyval == GDK_KEY_ISO_Left_Tab) {
            const auto direction = keyval == GDK_KEY_ISO_Left_Tab ? GTK_DIR_TAB_BACKWARD : GTK_DIR_TAB_FORWARD;
            gtk_widget_child_focus(GTK_WIDGET(root), direction);
            continue;
        }
        if (GtkWidget* focus = gtk_root_get_focus(root)) gtk_widget_activate(focus);
    }
}

} // namespace penvarro::detail
