#pragma once

#include <string_view>
#include <vector>

namespace penvarro::settings {

// The panes of the settings window, in tab order.
enum class PenvarroSettingsPane { general, appearance, editor, sidebar, about };

// How one pane appears in the settings window's switcher.
struct SettingsPaneItem {
    PenvarroSettingsPane pane;
    std::string_view label;
    // The symbol the pane is known by, and the themed symbolic icon that draws it here.
    std::string_view symbol;
    std::string_view iconName;
    // What the window stores to reopen the last pane.
    std::string_view identifier;
};

// The five panes in tab order: General, Appearance, Editor, Sidebar, About.
const std::vector<SettingsPaneItem>& settingsPaneItems();
const SettingsPaneItem& settingsPaneItem(PenvarroSettingsPane pane);

} // namespace penvarro::settings
