/*
 * Reads the renderer string through a short-lived OpenGL context, and names the renderer for later
 * windows as data on the display.
 */
#include "platform/gtk/GLRenderer.h"

#include <epoxy/gl.h>
#include <gtk/gtk.h>

namespace penvarro::platform::gtk {

std::optional<std::string> displayGLRenderer(GdkDisplay* display) {
    if (!display) display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GError* error = nullptr;
    GdkGLContext* context = gdk_display_create_gl_context(display, &error);
    if (!context) {
        g_clear_error(&error);
        return std::nullopt;
    }
    std::optional<std::string> renderer;
    if (gdk_gl_context_realize(context, &error)) {
        gdk_gl_context_make_current(context);
        // Copied into the result while the context is still current, as the string belongs to the
        // OpenGL implementation.
        if (const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) renderer = name;
        gdk_gl_context_clear_current();
    }
    // Frees the error of a failed realize; after a success it is null and this does nothing.
    g_clear_error(&error);
    g_object_unref(context);
    return renderer;
}

void chooseWindowRenderer(const std::string& name, GdkDisplay* display) {
    if (!display) display = gdk_display_get_default();
    if (!display) return;
    // The display owns the duplicate: g_free runs when the name is replaced or the display goes
    // away.
    g_object_set_data_full(G_OBJECT(display), "gsk-renderer", g_strdup(name.c_str()), g_free);
}

} // namespace penvarro::platform::gtk
