#include "app/WindowKeyMonitor.h"

#include <webkit/webkit.h>

#include <memory>

#include "app/MainMenu.h"
#include "detail/EditorHostApplication.h"
#include "editor/EditorWebViewInput.h"
#include "model/AppShortcut.h"
#include "platform/Log.h"

namespace penvarro::app {

namespace {

const platform::Logger& windowKeyMonitorLog() {
    static const platform::Logger log{"com.penvarro", "AppDelegate"};
    return log;
}

} // namespace

std::map<std::string, std::string> WindowKeyMonitor::commandKeys(
    const std::vector<std::pair<std::string, std::vector<std::string>>>& keysAfterTyping) {
    std::map<std::string, std::string> keys;
    for (const auto& [action, accelerators] : keysAfterTyping) {
        for (const auto& accelerator : accelerators) {
            guint key = 0;
            GdkModifierType modifiers{};
            if (!gtk_accelerator_parse(accelerator.c_str(), &key, &modifiers)) continue;
            g_autofree char* name = gtk_accelerator_name(gdk_keyval_to_lower(key), modifiers);
            if (name && *name) keys[name] = action;
        }
    }
    return keys;
}

WindowKeyMonitor::WindowKeyMonitor(Ports ports)
    : ports_(std::move(ports)), commandKeys_(commandKeys(MainMenu::keysAfterTyping())) {
    unansweringPages_ = platform::NotificationCenter::defaultCenter().addObserver(
        editor::EditorWebViewInput::responsivenessChangedNotification, [this](const platform::Notification& note) {
            auto* webView = static_cast<WebKitWebView*>(const_cast<void*>(note.object));
            if (!webView || webkit_web_view_get_is_web_process_responsive(webView)) return;
            if (const auto waiting = commandKeyQueue_.waitingForPage(); waiting > 0) {
                windowKeyMonitorLog().notice("An editor page stopped answering: {} command key(s) it held run now",
                                             waiting);
            }
            commandKeyQueue_.releaseWaiting();
        });
}

void WindowKeyMonitor::takeBackAccelerators() {
    for (const auto& [key, action] : commandKeys_) ports_.application->set_accels_for_action(action, {});
}

void WindowKeyMonitor::attach(Gtk::Window& window) {
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    // A held key sends presses without releases: only the first press of a key counts.
    auto held = std::make_shared<guint>(0);
    auto* controller = keys.get();
    keys->signal_key_pressed().connect(
        [this, &window, held, controller](guint keyval, guint keycode, Gdk::ModifierType state) {
            if (handleCommandKey(keyval, keycode, state, window,
                                 gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller->gobj()))))
                return true;
            if (handleToolkitInspectorKey(keyval, state)) return true;
            const bool repeat = *held == keycode;
            *held = keycode;
            if (repeat) return false;
            return handleShortcutKey(keyval, keycode, state, window);
        },
        false);
    keys->signal_key_released().connect([held](guint, guint keycode, Gdk::ModifierType) {
        if (*held == keycode) *held = 0;
    });
    window.add_controller(keys);
}

bool WindowKeyMonitor::handleCommandKey(guint keyval, guint keycode, Gdk::ModifierType state, Gtk::Window& window,
                                        GdkEvent* event) {
    // The cheap test first: this runs for every key of every window.
    const auto commandModifiers = Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK |
                                  Gdk::ModifierType::SUPER_MASK;
    if ((state & commandModifiers) == Gdk::ModifierType{}) return false;
    const auto key = detail::EditorHostApplication::keyEventFor(window.get_display()->gobj(), keyval, keycode,
                                                                static_cast<unsigned>(state));
    const auto found = commandKeys_.find(detail::EditorHostApplication::acceleratorName(key));
    if (found == commandKeys_.end()) return false;
    // An editor page may still hold keys typed just before this one: it gets the press first and
    // hands the very same event back unused after everything before it, so the command sees all
    // that was typed. A page whose web process does not answer would never hand it back: then the
    // command runs now.
    bool inPage = false;
    for (auto* widget = window.get_focus(); widget; widget = widget->get_parent()) {
        if (WEBKIT_IS_WEB_VIEW(widget->gobj()) &&
            webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(widget->gobj())))
            inPage = true;
    }
    CommandKeyQueue::Press press;
    if (event) press = std::shared_ptr<const void>(gdk_event_ref(event), [](GdkEvent* held) { gdk_event_unref(held); });
    auto command = [this, action = found->second]() { return runCommandKey(action); };
    return commandKeyQueue_.pressed(press, std::move(command), inPage) == CommandKeyQueue::Outcome::taken;
}

platform::Task<void> WindowKeyMonitor::runCommandKey(std::string action) {
    // The page has taken every key before this one. What it reported of them reaches the
    // document as the page settles: each command settles the pages it reads (the saves their
    // window's, the quit chain every one) before it reads the document.
    const std::string name = action.substr(action.find('.') + 1);
    auto command = ports_.application->lookup_action(name);
    if (command && command->get_enabled()) ports_.application->activate_action(name);
    co_return;
}

bool WindowKeyMonitor::handleToolkitInspectorKey(guint keyval, Gdk::ModifierType state) {
#ifdef NDEBUG
    const auto modifiers = state & (Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::SHIFT_MASK |
                                    Gdk::ModifierType::ALT_MASK | Gdk::ModifierType::SUPER_MASK);
    if (modifiers != (Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::SHIFT_MASK)) return false;
    const guint key = gdk_keyval_to_lower(keyval);
    if (key != GDK_KEY_i && key != GDK_KEY_d) return false;
    // The program's accelerator of the key, as the toolkit would have run it.
    char* name = gtk_accelerator_name(key, static_cast<GdkModifierType>(modifiers));
    const auto actions = ports_.application->get_actions_for_accel(name);
    g_free(name);
    for (const auto& detailed : actions) {
        const std::string action = detailed;
        const auto dot = action.find('.');
        if (dot == std::string::npos || action.compare(0, dot, "app") != 0) continue;
        auto command = ports_.application->lookup_action(action.substr(dot + 1));
        if (command && command->get_enabled()) {
            ports_.application->activate_action(action.substr(dot + 1));
            return true;
        }
    }
    windowKeyMonitorLog().debug("[Lifecycle] {} has no command here: nothing to do",
                                platform::pub(std::string(key == GDK_KEY_i ? "Shift+Ctrl+I" : "Shift+Ctrl+D")));
    return true;
#else
    (void)keyval;
    (void)state;
    return false;
#endif
}

bool WindowKeyMonitor::handleShortcutKey(guint keyval, guint keycode, Gdk::ModifierType state, Gtk::Window& window) {
    // The cheap test first: this runs for every key of every window.
    if ((state & Gdk::ModifierType::ALT_MASK) != Gdk::ModifierType::ALT_MASK) return false;
    const auto event = detail::EditorHostApplication::keyEventFor(window.get_display()->gobj(), keyval, keycode,
                                                                  static_cast<unsigned>(state));
    if (!model::AppShortcut(model::AppShortcut::softWrap).matches(event)) return false;
    if (!ports_.frontWindowShowsCode()) return false;
    // Never the key of a native text field or text view.
    for (auto* widget = window.get_focus(); widget; widget = widget->get_parent()) {
        if (dynamic_cast<Gtk::Text*>(widget) || dynamic_cast<Gtk::TextView*>(widget)) return false;
    }
    if (!ports_.application->lookup_action("toggleSoftWrap")) return false;
    ports_.application->activate_action("toggleSoftWrap");
    return true;
}

} // namespace penvarro::app
