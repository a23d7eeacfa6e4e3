#pragma once

#include <gtk/gtk.h>

namespace penvarro::platform::gtk {

// Marks `widget` as the only judge of drops over it: a drop target further up (the window's)
// takes neither the drags it refuses nor their drops.
void markTakesOwnDrops(GtkWidget* widget);

// Whether the widget at (x, y) of `container` lies in a widget marked by markTakesOwnDrops
// (the container itself not counted).
bool takesOwnDropsAt(GtkWidget* container, double x, double y);

} // namespace penvarro::platform::gtk
