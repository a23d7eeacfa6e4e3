#pragma once

#include <gtkmm.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/CommandKeyQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/Async.h"

namespace penvarro::app {

// The key monitor of every top-level window, ahead of the toolkit's accelerators: the keys of the
// commands that read what was typed (their rows say they wait for the typed keys: quit, the saves),
// the keys GTK keeps for its inspector, and the soft-wrap key of a code editor. Main thread.
class WindowKeyMonitor {
public:
    struct Ports {
        Glib::RefPtr<Gtk::Application> application;
        // Whether the window in front shows its file as code (soft wrap is a code editor's).
        std::function<bool()> frontWindowShowsCode = [] { return false; };
    };

    // The commands whose keys wait for the keys typed before them: accelerator name (as the
    // monitor names a pressed key) → detailed action ("app.saveDocument").
    static std::map<std::string, std::string> commandKeys(
        const std::vector<std::pair<std::string, std::vector<std::string>>>& keysAfterTyping);

    explicit WindowKeyMonitor(Ports ports);

    // Watches `window`'s keys, in the capture phase.
    void attach(Gtk::Window& window);
    // Takes the waiting commands' keys back from the application's accelerators, which run
    // before an editor page has taken the keys it still queues. The menus still show them.
    void takeBackAccelerators();

private:
    bool handleCommandKey(guint keyval, guint keycode, Gdk::ModifierType state, Gtk::Window& window, GdkEvent* event);
    platform::Task<void> runCommandKey(std::string action);
    bool handleShortcutKey(guint keyval, guint keycode, Gdk::ModifierType state, Gtk::Window& window);
    // The keys GTK keeps for its inspector (Ctrl+Shift+I, Ctrl+Shift+D) outside a debug build:
    // the program's own command of the key runs when it is enabled, and the key never reaches
    // the toolkit's inspector. True when the key was one of them.
    bool handleToolkitInspectorKey(guint keyval, Gdk::ModifierType state);

    Ports ports_;
    std::map<std::string, std::string> commandKeys_;
    // The waiting commands' presses on the way through an editor page.
    CommandKeyQueue commandKeyQueue_;
    // An editor page that stops answering gives back no press: their commands run then.
    platform::NotificationObserver unansweringPages_;
};

} // namespace penvarro::app
