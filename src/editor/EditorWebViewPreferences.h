#pragma once

typedef struct _WebKitSettings WebKitSettings;

namespace penvarro::editor {

// Settings adjustments for the editors the program's pool makes (EditorPool::shared).
class EditorWebViewPreferences {
public:
    // Switches off the engine's habit of holding page rendering near 60 frames per second on
    // faster displays. Looks the feature up among the engine's features under either of its
    // names; does nothing when the engine has no such feature. Never fails.
    static void disableNear60FPSRenderingCap(WebKitSettings* settings);
};

} // namespace penvarro::editor
