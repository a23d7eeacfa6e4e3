/*
 * Marks widgets through object data and finds such a mark by walking up from the widget picked at
 * a point.
 */
#include "platform/gtk/DropOwnership.h"

namespace penvarro::platform::gtk {

namespace {

constexpr const char* ownDropsKey = "penvarro-takes-own-drops";

} // namespace

void markTakesOwnDrops(GtkWidget* widget) {
    g_object_set_data(G_OBJECT(widget), ownDropsKey, GINT_TO_POINTER(1));
}

bool takesOwnDropsAt(GtkWidget* container, double x, double y) {
    // The walk stops at the container before testing it; a point over no widget picks null and
    // gives false.
    for (GtkWidget* widget = gtk_widget_pick(container, x, y, GTK_PICK_DEFAULT); widget && widget != container;
         widget = gtk_widget_get_parent(widget))
        if (g_object_get_data(G_OBJECT(widget), ownDropsKey)) return true;
    return false;
}

} // namespace penvarro::platform::gtk
