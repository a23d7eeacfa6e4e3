#include "settings/SettingsWindowController.h"

namespace penvarro::settings {

namespace {

Gtk::Widget* labelledPage(const std::string& title, const std::string& text) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    box->set_margin(24);
    box->set_valign(Gtk::Align::START);
    auto* heading = Gtk::make_managed<Gtk::Label>(title);
    heading->add_css_class("title-2");
    heading->set_xalign(0);
    auto* body = Gtk::make_managed<Gtk::Label>(text);
    body->set_xalign(0);
    body->set_wrap(true);
    box->append(*heading);
    box->append(*body);
    return box;
}

} // namespace

SettingsWindowController::SettingsWindowController() {
    window_.set_title("Settings");
    window_.set_resizable(false);
    window_.set_hide_on_close(true);
    // The window takes the natural size of the pane shown, at least the minimum.
    stack_.set_hhomogeneous(false);
    stack_.set_vhomogeneous(false);
    stack_.set_interpolate_size(true);
    stack_.set_transition_type(Gtk::StackTransitionType::CROSSFADE);
    stack_.set_size_request(minimumWidth, minimumHeight);
    for (const auto& item : settingsPaneItems()) {
        auto page = stack_.add(*makeView(item.pane), std::string(item.identifier), std::string(item.label));
        page->set_icon_name(std::string(item.iconName));
    }
    switcher_.set_stack(stack_);
    header_.set_title_widget(switcher_);
    window_.set_titlebar(header_);
    window_.set_child(stack_);
}

SettingsWindowController::~SettingsWindowController() = default;

void SettingsWindowController::showWindow() {
    window_.present();
}

std::string SettingsWindowController::visiblePaneIdentifier() const {
    return stack_.get_visible_child_name();
}

void SettingsWindowController::showPane(PenvarroSettingsPane pane) {
    stack_.set_visible_child(std::string(settingsPaneItem(pane).identifier));
}

Gtk::Widget* SettingsWindowController::makeView(PenvarroSettingsPane pane) {
    const auto& item = settingsPaneItem(pane);
    return labelledPage(std::string(item.label), "The " + std::string(item.label) + " settings appear here.");
}

OpenSourceLicensesWindowController::OpenSourceLicensesWindowController() {
    window_.set_title("Open Source Licenses");
    window_.set_hide_on_close(true);
    window_.set_default_size(520, 420);
    window_.set_child(*labelledPage("Open Source Licenses", "The licences of the software Penvarro uses appear here."));
}

void OpenSourceLicensesWindowController::showWindow() {
    window_.present();
}

FeedbackWindowController::FeedbackWindowController() {
    window_.set_title("Send Feedback");
    window_.set_hide_on_close(true);
    window_.set_resizable(false);
    window_.set_child(*labelledPage("Send Feedback", "The feedback form appears here."));
}

void FeedbackWindowController::showWindow() {
    // A non-resizable window takes its content's natural size; the window manager centres it.
    window_.present();
}

} // namespace penvarro::settings
