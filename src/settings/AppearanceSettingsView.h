#pragma once

#include <gtkmm.h>

#include "model/AppearanceSettings.h"
#include "settings/TextSizeSlider.h"

namespace penvarro::settings {

// The Appearance pane: mode, fonts, text size, code and Markdown themes, layout. Every control
// follows its setting (a text-size change from the menu moves the slider) and writes through
// the settings' setters, so a choice takes effect at once in every window and the preview
// program's record follows; a change made by the binding itself is not written back. Main
// thread.
class AppearanceSettingsView : public Gtk::Box {
public:
    explicit AppearanceSettingsView(model::AppearanceSettings& settings = model::AppearanceSettings::shared());

private:
    friend struct SettingsTestAccess;

    model::AppearanceSettings& settings_;
    Gtk::DropDown* mode_ = nullptr;
    Gtk::DropDown* editorFont_ = nullptr;
    Gtk::DropDown* codeFont_ = nullptr;
    TextSizeSlider textSize_;
    Gtk::DropDown* lightTheme_ = nullptr;
    Gtk::DropDown* darkTheme_ = nullptr;
    Gtk::DropDown* markdownTheme_ = nullptr;
    Gtk::Switch fullWidth_;
    Gtk::Switch autoHideToolbar_;
};

} // namespace penvarro::settings
