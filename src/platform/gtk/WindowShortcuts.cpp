#include "platform/gtk/WindowShortcuts.h"

#include <giomm/application.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/shortcut.h>
#include <gtkmm/shortcutaction.h>
#include <gtkmm/shortcuttrigger.h>

#include "platform/gtk/TabGroup.h"
#include "platform/gtk/TabGroupManager.h"

namespace penvarro::platform::gtk {

Glib::RefPtr<Gtk::ShortcutController> auxiliaryWindowShortcuts(Gtk::Window& window) {
    auto shortcuts = Gtk::ShortcutController::create();
    // A key trigger matches only with exactly its modifiers held: Shift+Escape does not close.
    shortcuts->add_shortcut(Gtk::Shortcut::create(Gtk::KeyvalTrigger::create(GDK_KEY_Escape, Gdk::ModifierType{}),
                                                  Gtk::NamedAction::create("window.close")));
    shortcuts->add_shortcut(
        Gtk::Shortcut::create(Gtk::KeyvalTrigger::create(GDK_KEY_q, Gdk::ModifierType::CONTROL_MASK),
                              Gtk::CallbackAction::create([](Gtk::Widget&, const Glib::VariantBase&) {
                                  auto application = Gio::Application::get_default();
                                  if (!application || !application->has_action("quit")) return false;
                                  application->activate_action("quit");
                                  return true;
                              })));
    window.add_controller(shortcuts);
    // Closing the window that has the keyboard hands it to the document window used last before
    // the window goes: on a display without a window manager nobody else would, and the keys
    // typed next would reach no window at all.
    window.signal_close_request().connect(
        [&window] {
            if (!window.is_active()) return false;
            auto* group = TabGroupManager::shared().mostRecentGroup();
            if (group && group->pageCount() > 0 && group->window().get_visible()) group->present();
            return false;
        },
        false);
    return shortcuts;
}

} // namespace penvarro::platform::gtk
