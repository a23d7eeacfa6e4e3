#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/Defaults.h"
#include "settings/SettingKey.h"
#include "state/LaunchBehavior.h"

namespace penvarro::settings {

// The three stored preferences of the General pane, read as the application reads them and
// written as raw values under the same keys. Nothing is written until the user chooses.
class GeneralPreferences {
public:
    template <class Value>
    using Options = std::vector<std::pair<Value, std::string>>;

    static constexpr const char* launchBehaviorLabel = "On launch";
    static constexpr const char* documentOpenBehaviorLabel = "Open/New files in";
    static constexpr const char* quitAfterLastWindowClosedLabel = "Quit when last window is closed";

    // "Restore Last Windows", "Open New Document".
    static const Options<state::LaunchBehavior>& launchBehaviorOptions();
    // "New Tab", "New Window".
    static const Options<state::DocumentOpenBehavior>& documentOpenBehaviorOptions();

    explicit GeneralPreferences(platform::Defaults& defaults = platform::Defaults::standard());

    // restoreWindows unless the stored text is exactly "openNewDocument".
    state::LaunchBehavior launchBehavior() const;
    void setLaunchBehavior(state::LaunchBehavior value);
    // newTab unless the stored text is exactly "newWindow".
    state::DocumentOpenBehavior documentOpenBehavior() const;
    void setDocumentOpenBehavior(state::DocumentOpenBehavior value);
    // A stored Boolean as stored; absent or any other type reads true.
    bool quitAfterLastWindowClosed() const;
    void setQuitAfterLastWindowClosed(bool value);

    // The three as keys a control binds to (SettingsForm::bind): the two pickers' positions in
    // their option lists, and the switch.
    SettingKey<std::size_t> launchBehaviorKey();
    SettingKey<std::size_t> documentOpenBehaviorKey();
    SettingKey<bool> quitAfterLastWindowClosedKey();

private:
    platform::Defaults& defaults_;
};

} // namespace penvarro::settings
