/*
 * Holds the table that ties each settings pane to its label, icon and stored identifier, and finds
 * a row by its pane.
 */
#include "settings/PenvarroSettingsPane.h"

namespace penvarro::settings {

const std::vector<SettingsPaneItem>& settingsPaneItems() {
    // Built on the first call and kept for the whole run, so references to its rows stay valid.
    static const std::vector<SettingsPaneItem> items = {
        {PenvarroSettingsPane::general, "General", "gear", "emblem-system-symbolic", "general"},
        {PenvarroSettingsPane::appearance, "Appearance", "paintbrush", "applications-graphics-symbolic", "appearance"},
        {PenvarroSettingsPane::editor, "Editor", "pencil.and.outline", "document-edit-symbolic", "editor"},
        {PenvarroSettingsPane::sidebar, "Sidebar", "sidebar.leading", "sidebar-show-symbolic", "sidebar"},
        {PenvarroSettingsPane::about, "About", "info.circle", "help-about-symbolic", "about"},
    };
    return items;
}

const SettingsPaneItem& settingsPaneItem(PenvarroSettingsPane pane) {
    for (const auto& item : settingsPaneItems()) {
        if (item.pane == pane) return item;
    }
    // A value matching no row gets General's, so there is a row to refer to.
    return settingsPaneItems().front();
}

} // namespace penvarro::settings
