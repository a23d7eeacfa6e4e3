/*
 * Turns pane identifiers into panes and keeps the last chosen one in the defaults. What
 * rememberPane writes, restoredPane later looks up through paneForIdentifier.
 */
#include "settings/SettingsPaneList.h"

#include <nlohmann/json.hpp>

namespace penvarro::settings {

std::optional<PenvarroSettingsPane> SettingsPaneList::paneForIdentifier(std::string_view identifier) {
    for (const auto& item : settingsPaneItems()) {
        if (item.identifier == identifier) return item.pane;
    }
    return std::nullopt;
}

PenvarroSettingsPane SettingsPaneList::restoredPane(const platform::Defaults& defaults) {
    const auto stored = defaults.objectForKey(lastPaneKey);
    // The type is checked first because get<std::string> throws on a JSON value that is not a
    // string.
    if (!stored || !stored->is_string()) return PenvarroSettingsPane::general;
    return paneForIdentifier(stored->get<std::string>()).value_or(PenvarroSettingsPane::general);
}

void SettingsPaneList::rememberPane(PenvarroSettingsPane pane, platform::Defaults& defaults) {
    defaults.set(lastPaneKey, std::string(settingsPaneItem(pane).identifier));
}

} // namespace penvarro::settings
