#pragma once

namespace Gtk {
class Widget;
}

namespace penvarro::detail {

// Loads the detail pane's style sheet (failure overlay, placeholder key caps, loading card) for
// the widget's display, once per display.
void installDetailStyle(Gtk::Widget& widget);

} // namespace penvarro::detail
