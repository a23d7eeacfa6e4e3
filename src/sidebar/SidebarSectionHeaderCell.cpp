/*
 * Draws a section header as a title with one button at its end that has two roles. The stored
 * browse-up action decides the role: configureBrowseUp sets it, configureAddPin clears it, and
 * handleButton runs it or, when it is empty, asks the delegate. Two hover states are kept apart:
 * the pointer over this row changes the title's style, and the pointer over the sidebar fades the
 * button's box.
 */
#include "sidebar/SidebarSectionHeaderCell.h"

#include <gtk/gtk.h>
#include <gtkmm/eventcontrollermotion.h>

#include "platform/gtk/FadeView.h"

namespace penvarro::sidebar {

namespace {

constexpr double headerButtonFadeSeconds = 0.15;

} // namespace

void configureSymbolButton(Gtk::Button& button, const std::string& iconName, const std::string& description) {
    button.set_icon_name(iconName);
    button.set_has_frame(false);
    button.set_tooltip_text(description);
    // The button shows only an icon, so its accessible label is set by hand; the -1 ends GTK's
    // list of property and value pairs.
    gtk_accessible_update_property(GTK_ACCESSIBLE(button.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, description.c_str(),
                                   -1);
    button.set_size_request(20, 20);
    button.set_valign(Gtk::Align::CENTER);
    button.add_css_class("sidebar-symbol-button");
}

SidebarSectionHeaderCell::SidebarSectionHeaderCell() : Gtk::Box(Gtk::Orientation::HORIZONTAL) {
    add_css_class("sidebar-section-header");
    title_.add_css_class("sidebar-section-title");
    title_.set_xalign(0);
    title_.set_hexpand(true);
    title_.set_margin_start(2);
    buttons_.set_margin_end(20);
    buttons_.append(button_);
    // Shown while the pointer is over the sidebar.
    buttons_.set_visible(false);
    append(title_);
    append(buttons_);
    configureAddPin();
    button_.signal_clicked().connect([this] { handleButton(); });

    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([this](double, double) { setHovering(true); });
    motion->signal_leave().connect([this] { setHovering(false); });
    add_controller(motion);
}

// A null section leaves an empty title. The button keeps its role, so a reused cell also needs
// configureAddPin or configureBrowseUp.
void SidebarSectionHeaderCell::setSection(std::shared_ptr<filetree::SidebarSectionItem> section) {
    section_ = std::move(section);
    title_.set_text(section_ ? section_->title() : std::string());
    // A recycled header starts unhovered.
    setHovering(false);
}

void SidebarSectionHeaderCell::configureAddPin() {
    browseUpAction_ = nullptr;
    configureSymbolButton(button_, "list-add-symbolic", "Pin Location");
}

void SidebarSectionHeaderCell::configureBrowseUp(std::function<void()> action) {
    browseUpAction_ = std::move(action);
    configureSymbolButton(button_, "go-up-symbolic", "Up one level");
    // Concerns the button alone; its box stays hidden until the sidebar is hovered.
    button_.set_visible(true);
}

void SidebarSectionHeaderCell::setSidebarHovered(bool hovered) {
    // A repeated value starts no new fade. The flag begins false, matching the box hidden in the
    // constructor.
    if (hovered == sidebarHovered_) return;
    sidebarHovered_ = hovered;
    platform::gtk::fadeView(buttons_, !hovered, headerButtonFadeSeconds);
}

void SidebarSectionHeaderCell::setHovering(bool hovering) {
    hovering_ = hovering;
    if (hovering)
        title_.add_css_class("hovering");
    else
        title_.remove_css_class("hovering");
}

void SidebarSectionHeaderCell::handleButton() {
    if (browseUpAction_) {
        browseUpAction_();
        return;
    }
    // The delegate is held weakly: once it is gone, a click does nothing.
    if (auto handler = delegate.lock()) handler->requestAddPin();
}

} // namespace penvarro::sidebar
