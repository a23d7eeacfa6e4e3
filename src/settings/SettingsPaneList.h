#pragma once

#include <optional>
#include <string_view>

#include "platform/Defaults.h"
#include "settings/PenvarroSettingsPane.h"

namespace penvarro::settings {

// Which pane the settings window opens on. The identifier of the pane last chosen is kept
// under "settingsLastPaneIdentifier"; only an exact identifier brings its pane back.
class SettingsPaneList {
public:
    static constexpr const char* lastPaneKey = "settingsLastPaneIdentifier";

    // The pane whose identifier is exactly `identifier` (case matters); none for anything else.
    static std::optional<PenvarroSettingsPane> paneForIdentifier(std::string_view identifier);
    // The stored pane when the key holds text naming one exactly; General for anything else
    // (nothing stored, another type, another case, an unknown or overlong text).
    static PenvarroSettingsPane restoredPane(const platform::Defaults& defaults);
    // Stores the pane's identifier as the last one chosen.
    static void rememberPane(PenvarroSettingsPane pane, platform::Defaults& defaults);
};

} // namespace penvarro::settings
