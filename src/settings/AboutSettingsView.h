#pragma once

#include <gtkmm.h>

#include <vector>

#include "settings/AboutActionButton.h"
#include "settings/AboutPaneModel.h"

namespace penvarro::settings {

// The About pane: the program's icon, name and version line, "Check for Updates" (only with a
// release feed), the legal line, the maker's three pages, and "Share Feedback". The update
// check and the feedback window are the application's actions, reached by name. Main thread.
class AboutSettingsView : public Gtk::Box {
public:
    explicit AboutSettingsView(AboutPaneModel model);

    // The application's update check ("app.checkForUpdates").
    void checkForUpdates();
    // Opens one of the maker's pages (https only).
    void openAboutLink(const std::string& url);
    // The application's feedback window ("app.showFeedback"), which also counts the opening.
    void shareFeedbackFromAbout();

private:
    friend struct SettingsTestAccess;

    AboutPaneModel model_;
    Gtk::Label versionLine_;
    Gtk::Button checkForUpdates_;
    std::vector<AboutActionButton*> links_;
    Gtk::Button shareFeedback_;
};

} // namespace penvarro::settings
