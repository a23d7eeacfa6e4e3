#include "platform/gtk/WindowShortcuts.h"

#include <giomm/application.h>
#include <glibmm/main.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/shortcut.h>
#include <gtkmm/shortcutaction.h>
#include <gtkmm/shortcuttrigger.h>
#include <sigc++/adaptors/track_obj.h>

#include <chrono>
#include <memory>

#include "platform/gtk/TabGroup.h"
#include "platform/gtk/TabGroupManager.h"

namespace penvarro::platform::gtk {

namespace {
constexpr std::chrono::milliseconds handOverBound{1000};
} // namespace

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
    // typed next would reach no window at all. The window stays until the document window has
    // the keyboard: a window manager hands it over only once it has read the request, and keys
    // typed between this window going and that moment would reach no window either. A window
    // manager that keeps the keyboard elsewhere holds the close up for a second at most.
    struct HandOver {
        bool done = false;
        bool waiting = false;
        sigc::connection active;
        sigc::connection bound;
    };
    auto handOver = std::make_shared<HandOver>();
    window.signal_close_request().connect(
        [&window, handOver] {
            if (handOver->done) {
                handOver->done = false;
                return false;
            }
            if (handOver->waiting) return true;
            if (!window.is_active()) return false;
            auto* group = TabGroupManager::shared().mostRecentGroup();
            if (!group || group->pageCount() == 0 || !group->window().get_visible()) return false;
            group->present();
            if (group->window().is_active()) return false;
            handOver->waiting = true;
            auto close = [&window, handOver] {
                handOver->active.disconnect();
                handOver->bound.disconnect();
                handOver->waiting = false;
                handOver->done = true;
                window.close();
            };
            Gtk::Window& document = group->window();
            handOver->active = document.property_is_active().signal_changed().connect(sigc::track_obj(
                [&document, close] {
                    if (document.is_active()) close();
                },
                window));
            handOver->bound = Glib::signal_timeout().connect(sigc::track_obj(
                                                                 [close] {
                                                                     close();
                                                                     return false;
                                                                 },
                                                                 window),
                                                             handOverBound.count());
            return true;
        },
        false);
    return shortcuts;
}

} // namespace penvarro::platform::gtk
