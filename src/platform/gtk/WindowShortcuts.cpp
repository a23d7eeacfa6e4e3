#include "platform/gtk/WindowShortcuts.h"

#include <gtkmm/shortcut.h>
#include <gtkmm/shortcutaction.h>
#include <gtkmm/shortcuttrigger.h>

namespace penvarro::platform::gtk {

Glib::RefPtr<Gtk::ShortcutController> closeOnEscape(Gtk::Window& window) {
    auto shortcuts = Gtk::ShortcutController::create();
    // A key trigger matches only with exactly its modifiers held: Shift+Escape does not close.
    shortcuts->add_shortcut(Gtk::Shortcut::create(Gtk::KeyvalTrigger::create(GDK_KEY_Escape, Gdk::ModifierType{}),
                                                  Gtk::NamedAction::create("window.close")));
    window.add_controller(shortcuts);
    return shortcuts;
}

} // namespace penvarro::platform::gtk
