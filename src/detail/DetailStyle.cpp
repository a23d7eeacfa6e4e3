/*
 * Keeps the detail pane's CSS as one string and adds it to a whole display, so its classes work on
 * every widget there, not only on the one passed in.
 */
#include "detail/DetailStyle.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/widget.h>

namespace penvarro::detail {

namespace {

// Card and capsule backgrounds come from the theme's named colours, so they follow a light or dark
// theme, while the dimming is plain black. The bounce runs once when its class is put on a widget;
// to play it again the class has to come off first.
constexpr const char* kStyle = R"css(
.penvarro-dim { background-color: rgba(0, 0, 0, 0.2); }
.penvarro-dim-light { background-color: rgba(0, 0, 0, 0.12); }
.penvarro-failure-card {
  background-color: alpha(@theme_bg_color, 0.94);
  border-radius: 12px;
  padding: 24px;
  box-shadow: 0 2px 10px rgba(0, 0, 0, 0.25);
}
.penvarro-loading-card {
  background-color: alpha(@theme_bg_color, 0.94);
  border-radius: 8px;
  padding: 22px;
}
@keyframes penvarro-bounce {
  0% { transform: scale(1); }
  30% { transform: scale(1.25) translateY(-6px); }
  60% { transform: scale(0.94); }
  100% { transform: scale(1); }
}
.penvarro-bounce { animation: penvarro-bounce 0.5s ease-out 1; }
.penvarro-capsule {
  background-color: alpha(@theme_bg_color, 0.92);
  border-radius: 999px;
  padding: 7px 12px;
  font-size: 12px;
  box-shadow: 0 0 0 0.5px alpha(currentColor, 0.2), 0 2px 6px rgba(0, 0, 0, 0.12);
}
.penvarro-capsule button.flat { min-height: 16px; min-width: 16px; padding: 0 2px; }
.penvarro-capsule .penvarro-capsule-close { font-weight: 600; -gtk-icon-size: 10px; }
.penvarro-keycap {
  font-family: monospace;
  font-weight: 600;
  font-size: smaller;
  padding: 2px 6px;
  border-radius: 4px;
  background-color: alpha(@theme_fg_color, 0.1);
  opacity: 0.7;
}
)css";

} // namespace

void installDetailStyle(Gtk::Widget& widget) {
    auto display = widget.get_display();
    // Leaves without setting the mark, so a later call can still load the sheet.
    if (!display) return;
    static constexpr const char* key = "penvarro-detail-style";
    if (g_object_get_data(G_OBJECT(display->gobj()), key)) return;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(kStyle);
    // At this priority the rules win over the theme's but give way to the user's own gtk.css.
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The display keeps the provider; the mark only stops a second load.
    g_object_set_data(G_OBJECT(display->gobj()), key, GINT_TO_POINTER(1));
}

} // namespace penvarro::detail
