/*
 * Builds the bar's widgets and turns input into callbacks: presses are hit-tested through the
 * model and may go back, while the sort button opens a popover menu. The sort order lives in the
 * model; menu items and their actions are derived from it each time the menu opens. Choosing an
 * item updates the model first and then reports the new order. Both derivations number the items
 * by their position in the model's list, which is what links a menu item to its action.
 */
#include "sidebar/SidebarNavBar.h"

#include <giomm/menu.h>
#include <gtk/gtk.h>
#include <gtkmm/eventcontrollermotion.h>

#include <string>
#include <vector>

#include "detail/TooltipViewTracker.h"
#include "platform/gtk/FadeView.h"
#include "platform/gtk/MenuTracking.h"

namespace penvarro::sidebar {

namespace {

constexpr double buttonFadeSeconds = 0.15;
// Used both to insert the action group and to spell the menu items' action names; the two must
// agree for the items to work.
constexpr const char* actionPrefix = "sidebar-sort";

void styleButton(Gtk::Button& button, const char* iconName) {
    button.set_icon_name(iconName);
    button.set_has_frame(false);
    button.set_size_request(20, 20);
    button.set_valign(Gtk::Align::CENTER);
    button.add_css_class("flat");
    button.add_css_class("dim-label");
}

} // namespace

SidebarNavBar::SidebarNavBar()
    : Gtk::Box(Gtk::Orientation::HORIZONTAL), chevron_(Gtk::make_managed<Gtk::Image>()),
      title_(Gtk::make_managed<Gtk::Label>()), right_(Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4)),
      sort_(Gtk::make_managed<Gtk::Button>()), newFolder_(Gtk::make_managed<Gtk::Button>()) {
    add_css_class("sidebar-nav-bar");
    set_size_request(-1, height);
    chevron_->set_from_icon_name("go-previous-symbolic");
    chevron_->set_pixel_size(10);
    chevron_->set_margin_start(14);
    chevron_->add_css_class("dim-label");
    chevron_->set_valign(Gtk::Align::CENTER);
    title_->set_text("Back");
    title_->add_css_class("dim-label");
    title_->set_ellipsize(Pango::EllipsizeMode::END);
    title_->set_margin_start(3);
    title_->set_valign(Gtk::Align::CENTER);
    // The title takes the spare width, which pushes the button box to the right end.
    title_->set_hexpand(true);
    title_->set_xalign(0);
    Pango::AttrList attributes;
    auto weight = Pango::Attribute::create_attr_weight(Pango::Weight::SEMIBOLD);
    attributes.insert(weight);
    title_->set_attributes(attributes);
    append(*chevron_);
    append(*title_);

    styleButton(*sort_, "view-sort-descending-symbolic");
    styleButton(*newFolder_, "folder-new-symbolic");
    sort_->signal_clicked().connect([this] { showSortMenu(); });
    newFolder_->signal_clicked().connect([this] {
        if (onNewFolder) onNewFolder();
    });
    detail::TooltipViewTracker::install(*sort_, "Sort");
    detail::TooltipViewTracker::install(*newFolder_, "New Folder");
    right_->append(*sort_);
    right_->append(*newFolder_);
    right_->set_margin_end(20);
    right_->set_valign(Gtk::Align::CENTER);
    // Starts hidden to match hovered_ being false, so the first call with true is what brings the
    // buttons in.
    right_->set_visible(false);
    append(*right_);

    // Seen before the buttons take the press: only presses outside them go back.
    click_ = Gtk::GestureClick::create();
    click_->set_button(GDK_BUTTON_PRIMARY);
    click_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    click_->signal_pressed().connect([this](int, double x, double y) { handlePress(x, y); });
    add_controller(click_);

    // The pointer over the bar brightens the back control.
    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([this](double, double) {
        chevron_->remove_css_class("dim-label");
        title_->remove_css_class("dim-label");
    });
    motion->signal_leave().connect([this] {
        chevron_->add_css_class("dim-label");
        title_->add_css_class("dim-label");
    });
    add_controller(motion);

    actions_ = Gio::SimpleActionGroup::create();
    // The popover hangs below the sort button, a descendant of the bar, so its items find the
    // group by walking up from there.
    insert_action_group(actionPrefix, actions_);
}

SidebarNavBar::~SidebarNavBar() {
    // A popover attached with set_parent must be detached by hand before its parent goes away. It
    // is null if the menu was never opened.
    if (popover_) popover_->unparent();
}

// Updates the model without calling onSortChanged or touching existing actions; the check marks
// follow when the menu is next opened.
void SidebarNavBar::setCurrentSortPreference(const model::SortPreference& preference) {
    model_.currentSortPreference = preference;
}

void SidebarNavBar::setSidebarHovered(bool hovered) {
    // A repeated value returns early, so pointer movement that changes nothing starts no new fade.
    if (hovered == hovered_) return;
    hovered_ = hovered;
    platform::gtk::fadeView(*right_, !hovered, buttonFadeSeconds);
}

void SidebarNavBar::handlePress(double x, double y) {
    auto boundsOf = [this](Gtk::Widget& button) {
        SidebarNavBarModel::Rect rect;
        graphene_rect_t bounds{};
        // A button that is not mapped keeps the zero-sized rectangle, which contains no point.
        // While both are hidden, a press where they would be therefore goes back.
        if (button.get_mapped() && gtk_widget_compute_bounds(button.gobj(), GTK_WIDGET(gobj()), &bounds))
            rect = {bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height};
        return rect;
    };
    if (SidebarNavBarModel::clickTarget(x, y, boundsOf(*sort_), boundsOf(*newFolder_)) !=
        SidebarNavBarModel::ClickTarget::back)
        return;
    if (onBack) onBack();
}

void SidebarNavBar::rebuildSortActions() {
    // list_actions returns a separate list of names, so removing actions while looping over it is
    // fine.
    for (const auto& name : actions_->list_actions()) actions_->remove_action(name);
    const auto items = model_.sortMenu();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        if (item.kind == SidebarNavBarModel::MenuItem::Kind::separator) continue;
        auto action = Gio::SimpleAction::create_bool("item" + std::to_string(i), item.checked);
        // The item is captured by value because the list is local to this call. With a handler
        // connected, activation does not flip the action's state by itself; the check mark stays
        // as built until the next rebuild.
        action->signal_activate().connect([this, item](const Glib::VariantBase&) { choose(item); });
        actions_->add_action(action);
    }
}

void SidebarNavBar::choose(const SidebarNavBarModel::MenuItem& item) {
    // The model already holds the new order when the callback runs, so currentSortPreference()
    // read from inside it agrees with the argument.
    const auto preference = model_.choose(item);
    if (onSortChanged) onSortChanged(preference);
}

void SidebarNavBar::showSortMenu() {
    // Actions are rebuilt before the menu, from the same unchanged model, so both loops see
    // identical lists and positions.
    rebuildSortActions();
    auto menu = Gio::Menu::create();
    auto section = Gio::Menu::create();
    const auto items = model_.sortMenu();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].kind == SidebarNavBarModel::MenuItem::Kind::separator) {
            menu->append_section(section);
            section = Gio::Menu::create();
            continue;
        }
        // Separators use up an index here and in rebuildSortActions. With four criteria at 0 to 3
        // and a separator at 4, the ascending item is "sidebar-sort.item5".
        section->append(items[i].title, std::string(actionPrefix) + ".item" + std::to_string(i));
    }
    menu->append_section(section);
    // The popover is created and parented once, then reused; later openings just swap its menu
    // model.
    if (!popover_) {
        popover_ = std::make_unique<Gtk::PopoverMenu>();
        popover_->set_parent(*sort_);
        popover_->set_has_arrow(false);
        popover_->set_position(Gtk::PositionType::BOTTOM);
        platform::gtk::noteMenuTracking(*popover_);
    }
    popover_->set_menu_model(menu);
    popover_->popup();
}

} // namespace penvarro::sidebar
