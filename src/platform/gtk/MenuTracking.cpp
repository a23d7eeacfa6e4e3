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

// A menu that closed under the pointer leaves the toolkit taking the pointer to be over the
// menu's hidden window: the next click there goes to the menu and is lost (every second
// right-click opened nothing). The closed menu's window goes at once; it is made again when
// the menu shows again.
void releaseClosedMenu(GObject* window) {
    auto* menu = static_cast<GtkWidget*>(g_weak_ref_get(&menuThatHeldFocus(window)));
    g_weak_ref_set(&menuThatHeldFocus(window), nullptr);
    if (!menu) return;
    if (!gtk_widget_get_visible(menu) && !gtk_widget_get_mapped(menu) && gtk_widget_get_realized(menu))
        gtk_widget_unrealize(menu);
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
        if (wasInMenu && focus) menuTrackingLog().debug("The keyboard focus is back from the menu");
        g_object_set_qdata(window, inMenu, nullptr);
        if (wasInMenu) releaseClosedMenu(window);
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
