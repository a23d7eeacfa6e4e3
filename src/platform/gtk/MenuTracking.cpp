#include "platform/gtk/MenuTracking.h"

#include <gtkmm/popover.h>
#include <gtkmm/window.h>

#include "platform/Log.h"
#include "platform/NotificationCenter.h"

namespace penvarro::platform::gtk {

void noteMenuTracking(Gtk::Popover& menu) {
    static const GQuark noted = g_quark_from_static_string("penvarro-menu-tracking");
    if (g_object_get_qdata(G_OBJECT(menu.gobj()), noted)) return;
    g_object_set_qdata(G_OBJECT(menu.gobj()), noted, GINT_TO_POINTER(1));
    Gtk::Popover* popover = &menu;
    menu.signal_show().connect(
        [popover] { platform::NotificationCenter::defaultCenter().post(menuDidBeginTrackingNotification, popover); });
}

namespace {

const platform::Logger& menuTrackingLog() {
    static const platform::Logger log{"com.penvarro.app", "Menus"};
    return log;
}

GQuark focusBehindMenusQuark() {
    static const GQuark quark = g_quark_from_static_string("penvarro-focus-behind-menus");
    return quark;
}

// A menu, or the button that opens one: a click on a menu button gives it the keyboard on the
// way to its menu, and the commands of that menu still act where the user was before.
bool liesInMenu(GtkWidget* widget) {
    for (; widget; widget = gtk_widget_get_parent(widget)) {
        if (GTK_IS_POPOVER(widget) || GTK_IS_MENU_BUTTON(widget)) return true;
    }
    return false;
}

void freeWeakRef(gpointer data) {
    auto* ref = static_cast<GWeakRef*>(data);
    g_weak_ref_clear(ref);
    delete ref;
}

GtkWidget* enclosingPopover(GtkWidget* widget) {
    for (; widget; widget = gtk_widget_get_parent(widget)) {
        if (GTK_IS_POPOVER(widget)) return widget;
    }
    return nullptr;
}

// The popover that last held the keyboard, weakly (a GWeakRef owned by the window).
GWeakRef& menuThatHeldFocus(GObject* window) {
    static const GQuark quark = g_quark_from_static_string("penvarro-menu-that-held-focus");
    auto* ref = static_cast<GWeakRef*>(g_object_get_qdata(window, quark));
    if (!ref) {
        ref = new GWeakRef;
        g_weak_ref_init(ref, nullptr);
        g_object_set_qdata_full(window, quark, ref, freeWeakRef);
    }
    return *ref;
}

// Tells that the keyboard is back from a menu once the display server has taken in everything
// the program asked of it, the closed menu's window going among them: a click the user (or a
// test reading this line) makes next reaches the window under the pointer, not the menu's.
void tellKeyboardBack(GdkDisplay* display) {
    if (display) gdk_display_sync(display);
    menuTrackingLog().debug("The keyboard focus is back from the menu");
}

void dropMenuWindowOnceHidden(GtkWidget* menu, gpointer shouldTell);

gboolean dropMenuWindowNow(gpointer data) {
    auto* ref = static_cast<GWeakRef*>(data);
    auto* menu = static_cast<GtkWidget*>(g_weak_ref_get(ref));
    g_weak_ref_clear(ref);
    delete ref;
    if (!menu) return G_SOURCE_REMOVE;
    if (!gtk_widget_get_visible(menu) && !gtk_widget_get_mapped(menu) && gtk_widget_get_realized(menu))
        gtk_widget_unrealize(menu);
    const bool tell = g_object_steal_data(G_OBJECT(menu), "penvarro-tell-keyboard-back") != nullptr;
    if (tell) tellKeyboardBack(gtk_widget_get_display(menu));
    g_object_unref(menu);
    return G_SOURCE_REMOVE;
}

// The menu was still being hidden when the keyboard came back: its window goes right after it
// is unmapped (not inside the unmap itself, which is still using it).
void dropMenuWindowOnceHidden(GtkWidget* menu, gpointer) {
    g_signal_handlers_disconnect_by_func(menu, reinterpret_cast<gpointer>(dropMenuWindowOnceHidden), nullptr);
    auto* ref = new GWeakRef;
    g_weak_ref_init(ref, menu);
    g_idle_add_full(G_PRIORITY_HIGH_IDLE, dropMenuWindowNow, ref, nullptr);
}

// A menu that closed under the pointer leaves the toolkit taking the pointer to be over the
// menu's hidden window: the next click there goes to the menu and is lost (every second
// right-click opened nothing). The closed menu's window goes before the keyboard's return is
// told; it is made again when the menu shows again.
void releaseClosedMenu(GObject* window, bool tell) {
    auto* menu = static_cast<GtkWidget*>(g_weak_ref_get(&menuThatHeldFocus(window)));
    g_weak_ref_set(&menuThatHeldFocus(window), nullptr);
    if (!menu) {
        if (tell) tellKeyboardBack(gtk_widget_get_display(GTK_WIDGET(window)));
        return;
    }
    if (gtk_widget_get_visible(menu) || gtk_widget_get_mapped(menu)) {
        // Still being hidden: the return is told once the window is gone. Still shown (the
        // keyboard left an open menu): told now, the window goes whenever the menu closes.
        const bool hiding = !gtk_widget_get_visible(menu);
        if (tell && hiding) g_object_set_data(G_OBJECT(menu), "penvarro-tell-keyboard-back", GINT_TO_POINTER(1));
        g_signal_handlers_disconnect_by_func(menu, reinterpret_cast<gpointer>(dropMenuWindowOnceHidden), nullptr);
        g_signal_connect_after(menu, "unmap", G_CALLBACK(dropMenuWindowOnceHidden), nullptr);
        if (tell && !hiding) tellKeyboardBack(gtk_widget_get_display(menu));
    } else {
        if (gtk_widget_get_realized(menu)) gtk_widget_unrealize(menu);
        if (tell) tellKeyboardBack(gtk_widget_get_display(menu));
    }
    g_object_unref(menu);
}

void rememberFocusOutsideMenus(GObject* window, GParamSpec*, gpointer) {
    auto* ref = static_cast<GWeakRef*>(g_object_get_qdata(window, focusBehindMenusQuark()));
    if (!ref) return;
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
    static const GQuark inMenu = g_quark_from_static_string("penvarro-focus-in-menu");
    const bool wasInMenu = g_object_get_qdata(window, inMenu) != nullptr;
    if (!liesInMenu(focus)) {
        g_weak_ref_set(ref, focus);
        g_object_set_qdata(window, inMenu, nullptr);
        if (wasInMenu) releaseClosedMenu(window, focus != nullptr);
        return;
    }
    if (GtkWidget* menu = enclosingPopover(focus)) g_weak_ref_set(&menuThatHeldFocus(window), menu);
    if (!wasInMenu) menuTrackingLog().debug("A menu took the keyboard focus; commands act where it was before");
    g_object_set_qdata(window, inMenu, GINT_TO_POINTER(1));
}

} // namespace

GtkWidget* focusBehindMenus(Gtk::Window& window) {
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window.gobj()));
    if (!liesInMenu(focus)) return focus;
    auto* ref = static_cast<GWeakRef*>(g_object_get_qdata(G_OBJECT(window.gobj()), focusBehindMenusQuark()));
    if (!ref) return focus;
    // The widget stays alive while the window holds it; the reference only says whether it still is.
    auto* remembered = static_cast<GObject*>(g_weak_ref_get(ref));
    if (!remembered) return nullptr;
    g_object_unref(remembered);
    return GTK_WIDGET(remembered);
}

void followFocusBehindMenus(Gtk::Window& window) {
    GObject* object = G_OBJECT(window.gobj());
    if (g_object_get_qdata(object, focusBehindMenusQuark())) return;
    auto* ref = new GWeakRef;
    g_weak_ref_init(ref, nullptr);
    g_object_set_qdata_full(object, focusBehindMenusQuark(), ref, freeWeakRef);
    rememberFocusOutsideMenus(object, nullptr, nullptr);
    g_signal_connect(object, "notify::focus-widget", G_CALLBACK(rememberFocusOutsideMenus), nullptr);
}

} // namespace penvarro::platform::gtk
