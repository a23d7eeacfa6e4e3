/*
 * Keeps a small state on marked widgets, as object data, that decides whether the keyboard stays
 * in them when a document opens. A mark starts idle, and the hold and release calls then switch
 * it. Both queries walk up from the focused widget, and the nearest marked widget decides.
 */
#include "platform/gtk/KeyboardFocusHold.h"

namespace penvarro::platform::gtk {

namespace {

// `idle`: marked, and keeping nothing until the user clicks in it (the keyboard may be there
// only because the window gave it its first focusable widget).
enum class Hold : int { none = 0, idle = 1, keep = 2, release = 3 };

GQuark keyboardHoldQuark() {
    static const GQuark quark = g_quark_from_static_string("penvarro-keeps-keyboard-on-open");
    return quark;
}

void setHold(GtkWidget* widget, Hold hold) {
    if (widget) g_object_set_qdata(G_OBJECT(widget), keyboardHoldQuark(), GINT_TO_POINTER(static_cast<int>(hold)));
}

Hold holdOf(GtkWidget* widget) {
    // A widget without the data gives null, which converts to 0 and so reads as Hold::none.
    return static_cast<Hold>(GPOINTER_TO_INT(g_object_get_qdata(G_OBJECT(widget), keyboardHoldQuark())));
}

} // namespace

void markKeepsKeyboardOnOpen(GtkWidget* widget) {
    setHold(widget, Hold::idle);
}

void releaseKeyboardOnNextOpen(GtkWidget* widget) {
    // Only a marked widget changes state; an unmarked one does not gain a mark here.
    if (widget && holdOf(widget) != Hold::none) setHold(widget, Hold::release);
}

void holdKeyboardOnNextOpen(GtkWidget* widget) {
    if (widget && holdOf(widget) != Hold::none) setHold(widget, Hold::keep);
}

bool keepsKeyboardOnOpen(GtkWidget* focus) {
    for (GtkWidget* widget = focus; widget; widget = gtk_widget_get_parent(widget)) {
        switch (holdOf(widget)) {
        case Hold::none: continue;
        case Hold::idle: return false;
        case Hold::keep: return true;
        // The first question uses the release up: the state falls back to idle, so later ones also
        // get false until the hold is set again.
        case Hold::release: setHold(widget, Hold::idle); return false;
        }
    }
    return false;
}

bool userKeepsKeyboardIn(GtkWidget* focus) {
    for (GtkWidget* widget = focus; widget; widget = gtk_widget_get_parent(widget)) {
        const Hold hold = holdOf(widget);
        if (hold != Hold::none) return hold == Hold::keep;
    }
    return false;
}

} // namespace penvarro::platform::gtk
