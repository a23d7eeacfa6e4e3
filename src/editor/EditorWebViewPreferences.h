#pragma once

typedef struct _WebKitSettings WebKitSettings;
typedef struct _WebKitWebContext WebKitWebContext;

namespace penvarro::editor {

// Settings adjustments for the editors the program's pool makes (EditorPool::shared).
class EditorWebViewPreferences {
public:
    // Switches off the engine's habit of holding page rendering near 60 frames per second on
    // faster displays. Looks the feature up among the engine's features under either of its
    // names; does nothing when the engine has no such feature. Never fails.
    static void disableNear60FPSRenderingCap(WebKitSettings* settings);

    // Draws pages without hardware acceleration when the display's OpenGL runs on the processor
    // (a software rasteriser, as on machines without a GPU); elsewhere keeps the engine's
    // default. Every web page of the program (editors and previews) gets the same choice, made
    // once per run from the display's OpenGL renderer and logged once; the windows realized
    // from then on draw with the renderer that suits it. Main thread only.
    static void applyRenderingPolicy(WebKitSettings* settings);

    // A web context whose web processes WebKit ends at `limitMegabytes` of memory (measured
    // every second) instead of letting a runaway page or a huge decoded image take the machine
    // to swap; the view then reports its process ended.
    static WebKitWebContext* newMemoryLimitedWebContext(unsigned limitMegabytes);
};

} // namespace penvarro::editor
