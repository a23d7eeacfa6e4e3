/*
 * Supplies an editor host with its real services: pooled editors, scroll containers, the
 * clipboard, image settings and the application's shortcuts. A key press first becomes a
 * toolkit-neutral event; to run a shortcut, that event is turned back into a GTK accelerator name,
 * GTK lists the actions bound to it, and the first enabled one is activated. The boolean answer
 * tells the caller whether an action took the key.
 */
#include "detail/EditorHostApplication.h"

#include <gtk/gtk.h>

#include "detail/EditorWebViewHostEditor.h"
#include "detail/NativeScrollEditorContainerHost.h"
#include "editor/EditorPool.h"
#include "editor/EditorWebViewInput.h"
#include "platform/Log.h"

namespace penvarro::detail {

namespace {

const platform::Logger& editorHostApplicationLog() {
    static const platform::Logger logger{"com.penvarro.app", "EditorView"};
    return logger;
}

// Activates `detailed` ("app.name", "win.name", with an optional target) when it is enabled.
bool activateIfEnabled(GtkApplication* app, const char* detailed) {
    g_autofree char* name = nullptr;
    g_autoptr(GVariant) target = nullptr;
    // A malformed name counts as no match; the error details are not asked for.
    if (!g_action_parse_detailed_name(detailed, &name, &target, nullptr)) return false;
    GActionMap* map = nullptr;
    const char* actionName = nullptr;
    if (g_str_has_prefix(name, "app.")) {
        map = G_ACTION_MAP(app);
        // Skips the four-character prefix, so "app.quit" looks up "quit". The pointer runs into
        // `name`, which is freed on return, so it must not be kept.
        actionName = name + 4;
    } else if (g_str_has_prefix(name, "win.")) {
        GtkWindow* window = gtk_application_get_active_window(app);
        // A plain GtkWindow has no actions of its own; only a window that is also an action map,
        // such as GtkApplicationWindow, can be searched.
        if (!window || !G_IS_ACTION_MAP(window)) return false;
        map = G_ACTION_MAP(window);
        actionName = name + 4;
    } else {
        return false;
    }
    GAction* action = g_action_map_lookup_action(map, actionName);
    if (!action || !g_action_get_enabled(action)) return false;
    g_action_activate(action, target);
    return true;
}

} // namespace

EditorHostServices EditorHostApplication::services(std::weak_ptr<EditorHostWindow> window) {
    EditorHostServices s;
    // The host keeps its editor for its whole life; the pool refills itself.
    s.acquireEditor = [] { return EditorWebViewHostEditor::create(editor::EditorPool::shared().acquire()); };
    // The closure owns the weak window reference and gives each container a copy, so neither keeps
    // the window alive. `editor` must not be null.
    s.makeContainer = [window = std::move(window)](
                          const std::shared_ptr<EditorHostEditor>& editor) -> std::shared_ptr<EditorHostContainer> {
        return std::make_shared<NativeScrollEditorContainerHost>(
            NativeScrollEditorContainerView::create(editor->webView()), window);
    };
    s.activateAccelerator = &EditorHostApplication::activateAccelerator;
    s.copyToClipboard = &EditorHostApplication::copyToClipboard;
    // Taken anew on each call, so a settings change is seen by the next caller.
    s.imageSettings = [] { return model::ImageSettings::snapshot(); };
    return s;
}

model::KeyEvent EditorHostApplication::keyEventFor(GdkDisplay* display, unsigned keyval, unsigned keycode,
                                                   unsigned gdkModifiers) {
    using M = model::KeyModifiers;
    model::KeyEvent event;
    event.keyval = editor::EditorWebViewInput::shortcutKeyval(display, keyval, keycode, -1);
    // Modifiers are carried over one by one, which drops the other GDK state bits, such as pressed
    // mouse buttons.
    if (gdkModifiers & GDK_CONTROL_MASK) event.modifiers |= M::ctrl;
    if (gdkModifiers & GDK_SHIFT_MASK) event.modifiers |= M::shift;
    if (gdkModifiers & GDK_ALT_MASK) event.modifiers |= M::alt;
    if (gdkModifiers & GDK_SUPER_MASK) event.modifiers |= M::super;
    if (gdkModifiers & GDK_LOCK_MASK) event.modifiers |= M::capsLock;
    return event;
}

std::string EditorHostApplication::acceleratorName(const model::KeyEvent& event) {
    using M = model::KeyModifiers;
    unsigned mods = 0;
    if (event.modifiers & M::ctrl) mods |= GDK_CONTROL_MASK;
    if (event.modifiers & M::shift) mods |= GDK_SHIFT_MASK;
    if (event.modifiers & M::alt) mods |= GDK_ALT_MASK;
    if (event.modifiers & M::super) mods |= GDK_SUPER_MASK;
    // Caps Lock is left out of `mods` and the key is lowered, so S and s with the same modifiers
    // give the same name. Shift still counts through its own bit.
    g_autofree char* name = gtk_accelerator_name(gdk_keyval_to_lower(event.keyval), static_cast<GdkModifierType>(mods));
    return name ? name : "";
}

bool EditorHostApplication::activateAccelerator(const model::KeyEvent& event) {
    GApplication* app = g_application_get_default();
    // Without a default GTK application there is nothing to search, and the key is reported as
    // unhandled.
    if (!app || !GTK_IS_APPLICATION(app)) return false;
    std::string accel = acceleratorName(event);
    // An event without a usable name stops here, before GTK is asked to look up an empty
    // accelerator.
    if (accel.empty()) return false;
    g_auto(GStrv) actions = gtk_application_get_actions_for_accel(GTK_APPLICATION(app), accel.c_str());
    // Several actions may share an accelerator. A disabled or unknown one is passed over, so with
    // "win.find" disabled and "app.find" enabled the second runs.
    for (char** a = actions; a && *a; ++a) {
        if (activateIfEnabled(GTK_APPLICATION(app), *a)) return true;
    }
    return false;
}

void EditorHostApplication::copyToClipboard(const std::string& text) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) {
        editorHostApplicationLog().error("[EditorView] No display to copy to");
        return;
    }
    // The text is passed as a C string, so it ends at the first NUL byte.
    gdk_clipboard_set_text(gdk_display_get_clipboard(display), text.c_str());
}

} // namespace penvarro::detail
