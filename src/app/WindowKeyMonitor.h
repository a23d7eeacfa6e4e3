#pragma once

#include <gtkmm.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/CommandKeyQueue.h"
#include "platform/Async.h"
#include "platform/KeyboardOwner.h"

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
        // The hold `key` typed into `window` must wait for, or none (null `key`: the keys that
        // wait ask whether they may go on); see platform/gtk/WindowKeyboardOwner.h.
        std::function<std::optional<platform::KeyHold>(GtkWindow* window, GdkEvent* key)> keysWait;
    };

    // The commands whose keys wait for the keys typed before them: accelerator name (as the
    // monitor names a pressed key) → detailed action ("app.saveDocument").
    static std::map<std::string, std::string> commandKeys(
        const std::vector<std::pair<std::string, std::vector<std::string>>>& keysAfterTyping);

    explicit WindowKeyMonitor(Ports ports);

    // Watches `window`'s keys, in the capture phase, and holds those typed while the keyboard
    // changes hands (after the window's own shortcuts are in place).
    void attach(Gtk::Window& window);

private:
    bool handleCommandKey(guint keyval, guint keycode, Gdk::ModifierType state, Gtk::Window& window, GdkEvent* event);
    platform::Task<void> runCommandKey(std::string action, std::shared_ptr<GtkWidget> window);
    bool handleShortcutKey(guint keyval, guint keycode, Gdk::ModifierType state, Gtk::Window& window);
    // The keys GTK keeps for its inspector (Ctrl+Shift+I, Ctrl+Shift+D) outside a debug build:
    // the program's own command of the key runs when it is enabled, and the key never reaches
    // the toolkit's inspector. True when the key was one of them.
    bool handleToolkitInspectorKey(guint keyval, Gdk::ModifierType state);

    Ports ports_;
    std::map<std::string, std::string> commandKeys_;
    // The waiting commands' presses on the way through an editor page.
    CommandKeyQueue commandKeyQueue_;
    // Held weakly by the windows' keyboard owners and the pages' answers, which may outlive the
    // monitor.
    std::shared_ptr<WindowKeyMonitor*> alive_ = std::make_shared<WindowKeyMonitor*>(this);
};

} // namespace penvarro::app
