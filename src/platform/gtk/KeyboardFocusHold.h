#pragma once

#include <gtk/gtk.h>

namespace penvarro::platform::gtk {

// A list the user walks with the keyboard (the sidebar's file rows) keeps the keyboard while
// what a single click in it opens loads: the editor showing the opened file does not take the
// focus away from it. Return or a double click hands the keyboard over instead.

// Marks `widget` (and everything inside it) as able to keep the keyboard: it keeps it once the
// user clicks in it (holdKeyboardOnNextOpen), not while it merely has the focus.
void markKeepsKeyboardOnOpen(GtkWidget* widget);

// The next open from inside the marked `widget` gives the opened document the keyboard
// (releaseKeyboardOnNextOpen), or not (holdKeyboardOnNextOpen, the state after a click).
void releaseKeyboardOnNextOpen(GtkWidget* widget);
void holdKeyboardOnNextOpen(GtkWidget* widget);

// Asked by a view about to take the keyboard for a document it just showed: whether `focus`
// (the widget that has it) lies in a marked widget that keeps it. A widget told to release it
// answers false, and keeps it again only after the next click.
bool keepsKeyboardOnOpen(GtkWidget* focus);
// The same question asked without an answer's effect (a widget told to release the keyboard stays
// told): whether `focus` lies in a marked widget that the user clicked in to keep it.
bool userKeepsKeyboardIn(GtkWidget* focus);

} // namespace penvarro::platform::gtk
