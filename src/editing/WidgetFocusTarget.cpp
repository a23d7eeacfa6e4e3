/*
 * Remembers a widget and the window it was in without keeping either alive. Each question or focus
 * request first turns the weak references it needs into strong ones for the length of the call, so
 * a widget destroyed meanwhile simply yields false or does nothing.
 */
#include "editing/WidgetFocusTarget.h"

#include <gtkmm/widget.h>
#include <webkit/webkit.h>

#include "platform/Log.h"

namespace penvarro::editing {

namespace {

const platform::Logger& widgetFocusTargetLog() {
    static const platform::Logger log{"com.penvarro.app", "FindBar"};
    return log;
}

// A strong reference for the length of one call (none once the object is gone).
struct Held {
    GtkWidget* widget;
    // g_weak_ref_get returns a new strong reference or null, which the destructor gives back; a
    // copy would give it back twice.
    explicit Held(GWeakRef& ref) : widget(static_cast<GtkWidget*>(g_weak_ref_get(&ref))) {}
    ~Held() {
        if (widget) g_object_unref(widget);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

} // namespace

WidgetFocusTarget::WidgetFocusTarget(Gtk::Widget& widget) {
    g_weak_ref_init(&widget_, widget.gobj());
    // A widget outside a window has a null root, and isInWindow then answers false.
    g_weak_ref_init(&root_, GTK_WIDGET(gtk_widget_get_root(widget.gobj())));
}

WidgetFocusTarget::~WidgetFocusTarget() {
    g_weak_ref_clear(&widget_);
    g_weak_ref_clear(&root_);
}

bool WidgetFocusTarget::isInWindow() const {
    Held widget(widget_);
    Held root(root_);
    // Moved to another window, or not mapped, the widget no longer counts.
    return widget.widget && root.widget && GTK_WIDGET(gtk_widget_get_root(widget.widget)) == root.widget &&
           gtk_widget_get_mapped(widget.widget);
}

void WidgetFocusTarget::grabFocus() {
    Held widget(widget_);
    // Logged only when GTK reports that the widget took the focus.
    if (widget.widget && gtk_widget_grab_focus(widget.widget))
        widgetFocusTargetLog().info("Find bar gave the keyboard focus back to {}",
                                    platform::pub(std::string(G_OBJECT_TYPE_NAME(widget.widget))));
}

bool WidgetFocusTarget::isEditorView() const {
    Held widget(widget_);
    return widget.widget && WEBKIT_IS_WEB_VIEW(widget.widget);
}

} // namespace penvarro::editing
