#pragma once

#include <functional>

namespace Gtk {
class Widget;
}

namespace penvarro::platform::gtk {

// Shows or hides `view` with a short ease-out opacity animation. Ends with opacity 0 and the
// widget hidden when `hidden`, else visible with opacity 1. Happens at once when animations
// are off (GtkSettings "gtk-enable-animations", the desktop's "reduce motion"), when
// `durationSeconds` is not positive, or when the widget is not mapped (nothing would draw
// the frames). A new fade of the same widget replaces a running one; a hide only hides the
// widget if its opacity is still exactly 0 at the end, so a show started meanwhile wins.
// `finished` runs once the fade has ended (at once when it happens at once), never for a fade
// that a newer one replaced.
void fadeView(Gtk::Widget& view, bool hidden, double durationSeconds, std::function<void()> finished = {});

// The ease-out timing curve (cubic Bézier 0, 0, 0.58, 1): progress in [0, 1] to eased value.
double fadeEaseOut(double progress);

// True when the widget's GtkSettings ask for no animations.
bool prefersReducedMotion(const Gtk::Widget& view);

} // namespace penvarro::platform::gtk
