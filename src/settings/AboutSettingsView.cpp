/*
 * Builds the whole About pane once, in the constructor: a header group with icon, facts and link
 * buttons, then a second group holding the feedback button. The texts are read from the model only
 * at that time. Clicks leave by two routes: the update check and the feedback button activate
 * application actions by name, while a link button passes its address to the model, which decides
 * whether to open it.
 */
#include "settings/AboutSettingsView.h"

#include "settings/SettingsForm.h"

namespace penvarro::settings {

AboutSettingsView::AboutSettingsView(AboutPaneModel model) : model_(std::move(model)) {
    SettingsForm::setUpPage(*this);
    // Taken from the member because the parameter has been moved from by now.
    const auto& info = model_.info();

    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    header->set_margin_top(8);
    header->set_margin_bottom(8);
    header->set_hexpand(true);
    auto* icon = Gtk::make_managed<Gtk::Image>();
    // The program's own icon where it is installed; a generic editor icon otherwise (a build tree).
    auto theme = Gtk::IconTheme::get_for_display(Gdk::Display::get_default());
    icon->set_from_icon_name(theme && theme->has_icon("com.penvarro.app") ? "com.penvarro.app"
                                                                          : "accessories-text-editor");
    icon->set_pixel_size(72);
    header->append(*icon);

    auto* facts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 5);
    auto* nameLine = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 7);
    nameLine->set_halign(Gtk::Align::CENTER);
    auto* name = Gtk::make_managed<Gtk::Label>();
    name->set_text(info.appName);
    name->add_css_class("title-2");
    versionLine_.set_text(model_.versionLine());
    versionLine_.add_css_class("dim-label");
    // Both labels sit on a common baseline, so the version text lines up with the larger title
    // next to it.
    versionLine_.set_valign(Gtk::Align::BASELINE);
    name->set_valign(Gtk::Align::BASELINE);
    nameLine->append(*name);
    nameLine->append(versionLine_);
    facts->append(*nameLine);

    auto* checkLabel = Gtk::make_managed<Gtk::Label>(AboutPaneModel::checkForUpdatesTitle);
    checkLabel->add_css_class("caption");
    checkForUpdates_.set_child(*checkLabel);
    checkForUpdates_.set_has_frame(false);
    checkForUpdates_.add_css_class("link");
    checkForUpdates_.set_halign(Gtk::Align::CENTER);
    gtk_widget_set_cursor_from_name(GTK_WIDGET(checkForUpdates_.gobj()), "pointer");
    // The button is built and connected in either case and merely hidden without a release feed.
    checkForUpdates_.set_visible(model_.showsCheckForUpdates());
    checkForUpdates_.signal_clicked().connect([this] { checkForUpdates(); });
    facts->append(checkForUpdates_);

    auto* copyright = Gtk::make_managed<Gtk::Label>();
    copyright->set_text(info.copyright);
    copyright->add_css_class("caption");
    copyright->add_css_class("dim-label");
    facts->append(*copyright);
    header->append(*facts);

    auto* linkRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    linkRow->set_halign(Gtk::Align::CENTER);
    for (const auto& link : model_.links()) {
        // The handler outlives the loop and the temporary list that links() returns, so it
        // captures its own copy of the address; a reference to link.url would dangle by the first
        // click.
        const auto url = link.url;
        auto* button = Gtk::make_managed<AboutActionButton>(link.title, link.iconName,
                                                            [this, url] { openAboutLink(url); });
        // These pointers do not own the buttons: a managed widget belongs to the container it is
        // appended to, so they hold only while the row keeps its children.
        links_.push_back(button);
        linkRow->append(*button);
    }
    header->append(*linkRow);
    SettingsForm::addWideRow(SettingsForm::addGroup(*this), *header);

    auto* feedback = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    feedback->set_margin_start(4);
    feedback->set_margin_end(4);
    feedback->set_margin_top(4);
    feedback->set_margin_bottom(4);
    auto* bubble = Gtk::make_managed<Gtk::Image>();
    bubble->set_from_icon_name("user-available-symbolic");
    bubble->set_size_request(22, -1);
    bubble->add_css_class("dim-label");
    feedback->append(*bubble);
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
    texts->set_hexpand(true);
    auto* title = Gtk::make_managed<Gtk::Label>(AboutPaneModel::shareFeedbackTitle);
    title->set_xalign(0);
    texts->append(*title);
    texts->append(*SettingsForm::makeCaption(AboutPaneModel::shareFeedbackSubtitle));
    feedback->append(*texts);
    auto* chevron = Gtk::make_managed<Gtk::Image>();
    chevron->set_from_icon_name("go-next-symbolic");
    chevron->add_css_class("dim-label");
    feedback->append(*chevron);
    // The whole box is the button's child, so a click on the icon, the texts or the chevron counts
    // as a click on the button.
    shareFeedback_.set_child(*feedback);
    shareFeedback_.set_has_frame(false);
    shareFeedback_.set_hexpand(true);
    shareFeedback_.signal_clicked().connect([this] { shareFeedbackFromAbout(); });
    SettingsForm::addWideRow(SettingsForm::addGroup(*this), shareFeedback_);
}

void AboutSettingsView::checkForUpdates() {
    // GTK looks the name up from this widget through its ancestors, so an "app." action is found
    // only while the pane sits in a window that belongs to the application.
    activate_action(AboutPaneModel::checkForUpdatesAction);
}

void AboutSettingsView::openAboutLink(const std::string& url) {
    // The result is dropped: a refused address leaves a log line and no sign in the pane.
    model_.openAboutLink(url);
}

void AboutSettingsView::shareFeedbackFromAbout() {
    // The feedback action counts the opening itself.
    activate_action(AboutPaneModel::shareFeedbackAction);
}

} // namespace penvarro::settings
