#pragma once

typedef struct _WebKitSettings WebKitSettings;

namespace penvarro::editor {

// Preference hooks the application installs in EditorWebView::preferencesConfigurator.
class EditorWebViewPreferences {
public:
    // Switches off the engine's habit of holding page rendering near 60 frames per second on
    // faster displays. Looks the feature up among the engine's features under either of its
    // names; does nothing when the engine has no such feature. Never fails.
    static void disableNear60FPSRenderingCap(WebKitSettings* settings);
};

} // namespace penvarro::editor
