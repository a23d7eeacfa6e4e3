#include "editor/EditorWebViewPreferences.h"

#include "platform/Log.h"
#include "platform/WebRenderingPolicy.h"
#include "platform/gtk/GLRenderer.h"

#include <webkit/webkit.h>

#include <cstring>

namespace penvarro::editor {

namespace {

const platform::Logger& editorWebViewPreferencesLog() {
    static const platform::Logger log{"com.penvarro", "EditorWebViewPreferences"};
    return log;
}

} // namespace

void EditorWebViewPreferences::disableNear60FPSRenderingCap(WebKitSettings* settings) {
    if (!settings) return;
    // The feature lost its "Enabled" suffix in newer engines; accept both names.
    static const char* const names[] = {"PreferPageRenderingUpdatesNear60FPSEnabled",
                                        "PreferPageRenderingUpdatesNear60FPS"};
    WebKitFeatureList* features = webkit_settings_get_all_features();
    if (!features) return;
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        const char* identifier = webkit_feature_get_identifier(feature);
        if (!identifier) continue;
        for (const char* name : names) {
            if (std::strcmp(identifier, name) == 0) {
                webkit_settings_set_feature_enabled(settings, feature, FALSE);
                editorWebViewPreferencesLog().notice("[120Hz] Disabled PreferPageRenderingUpdatesNear60FPSEnabled");
                webkit_feature_list_unref(features);
                return;
            }
        }
    }
    webkit_feature_list_unref(features);
}

void EditorWebViewPreferences::applyRenderingPolicy(WebKitSettings* settings) {
    static const platform::WebRenderingPolicy policy = [] {
        const auto choice = platform::chooseWebRendering(platform::gtk::displayGLRenderer());
        editorWebViewPreferencesLog().notice("[Rendering] {}", platform::pub(choice.reason));
        // Made before the first window is realized (the first editor is made at launch), so
        // every window of the run draws the same way.
        if (const auto renderer = platform::windowRendererFor(choice.policy, g_getenv("GSK_RENDERER"))) {
            platform::gtk::chooseWindowRenderer(*renderer);
            editorWebViewPreferencesLog().notice("[Rendering] Windows draw with GTK's {} renderer",
                                                 platform::pub(*renderer));
        }
        return choice.policy;
    }();
    if (settings && policy == platform::WebRenderingPolicy::NoHardwareAcceleration) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
}

WebKitWebContext* EditorWebViewPreferences::newMemoryLimitedWebContext(unsigned limitMegabytes) {
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, limitMegabytes);
    // Without a kill threshold WebKit only trims caches at the limit; measured every second,
    // so a page cannot get far past it between two looks.
    webkit_memory_pressure_settings_set_kill_threshold(memory, 1.0);
    webkit_memory_pressure_settings_set_poll_interval(memory, 1.0);
    auto* context = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
    return context;
}

} // namespace penvarro::editor
