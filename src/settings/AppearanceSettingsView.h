#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>

#include "model/AppearanceSettings.h"
#include "platform/ObservationLoop.h"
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
    ~AppearanceSettingsView() override;

private:
    friend struct SettingsTestAccess;

    void showSettings();
    // Runs `write` unless the controls are being set from the settings.
    void onUserChange(const std::function<void()>& write);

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
    bool updating_ = false;
    std::shared_ptr<platform::ObservationLoop> loop_;
};

} // namespace penvarro::settings
