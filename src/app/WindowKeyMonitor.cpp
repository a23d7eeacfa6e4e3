#include "app/WindowKeyMonitor.h"

#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <utility>

#include "app/MainMenu.h"
#include "detail/EditorHostApplication.h"
#include "editor/EditorWebViewInput.h"
#include "model/AppShortcut.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/gtk/WindowKeyboardOwner.h"

namespace penvarro::app {

namespace {

const platform::Logger& windowKeyMonitorLog() {
    static const platform::Logger log{"com.penvarro", "WindowKeyMonitor"};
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

namespace {

// The editor page with the keyboard in `window`, or null.
WebKitWebView* focusedPage(GtkWindow* window) {
    for (auto* widget = gtk_root_get_focus(GTK_ROOT(window)); widget; widget = gtk_widget_get_parent(widget)) {
        if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
    }
    return nullptr;
}

} // namespace

WindowKeyMonitor::WindowKeyMonitor(Ports ports)
    : ports_(std::move(ports)), commandKeys_(commandKeys(MainMenu::keysAfterTyping())) {}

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
    // Added last, so it meets every key first: a key typed while the keyboard changes hands
    // waits, command keys included, and the command keys after it keep their order.
    std::weak_ptr<WindowKeyMonitor*> weak = alive_;
    platform::gtk::WindowKeyboardOwner::install(
        window.gobj(),
        [weak, gtkWindow = window.gobj()](GdkEvent* key) -> std::optional<platform::KeyHold> {
            auto alive = weak.lock();
            if (!alive) return std::nullopt;
            auto* self = *alive;
            if (self->commandKeyQueue_.holdsKeysTypedAfter()) return platform::KeyHold::commandRuns;
            return self->ports_.keysWait ? self->ports_.keysWait(gtkWindow, key) : std::nullopt;
        },
        [](GtkWindow* gtkWindow, std::function<void()> done) {
            // The keys typed before reach the page with the keyboard on its own schedule. A page
            // taken as not answering takes none of them any more (the window says so, and offers
            // its reload): what waits for it goes on then.
            auto* page = focusedPage(gtkWindow);
            if (!page || editor::EditorWebViewInput::pageIsHung(page)) {
                done();
                return;
            }
            auto once = std::make_shared<std::function<void()>>(std::move(done));
            auto finish = [once] {
                if (auto then = std::exchange(*once, nullptr)) then();
            };
            auto hung = std::make_shared<platform::NotificationObserver>(
                platform::NotificationCenter::defaultCenter().addObserver(
                    editor::EditorWebViewInput::responsivenessChangedNotification, page,
                    [page, finish](const platform::Notification&) {
                        if (editor::EditorWebViewInput::pageIsHung(page)) finish();
                    }));
            editor::EditorWebViewInput::whenInputTaken(page, [finish, hung](bool) mutable {
                finish();
                hung.reset();
            });
        },
        [](GtkWindow* gtkWindow) {
            // A page that does not answer holds no click: the window's own controls (its reload)
            // must take one.
            auto* page = focusedPage(gtkWindow);
            return page && editor::EditorWebViewInput::pageIsHung(page);
        });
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
    // that was typed. Should the page keep the press (or go), the command runs once the page has
    // taken every key up to it; a page that is slow or does not answer keeps it waiting, as it
    // keeps the keys typed before it.
    auto* page = focusedPage(window.gobj());
    CommandKeyQueue::Press press;
    if (event) press = std::shared_ptr<const void>(gdk_event_ref(event), [](GdkEvent* held) { gdk_event_unref(held); });
    std::shared_ptr<GtkWidget> target(GTK_WIDGET(g_object_ref(window.gobj())), [](GtkWidget* w) { g_object_unref(w); });
    auto command = [this, action = found->second, target]() { return runCommandKey(action, target); };
    if (commandKeyQueue_.pressed(press, std::move(command), page != nullptr) == CommandKeyQueue::Outcome::taken)
        return true;
    std::weak_ptr<WindowKeyMonitor*> weak = alive_;
    // Once, whichever comes first: the page took every key up to the press, or it is taken as
    // not answering (it takes none of them any more: the program keeps those it handed on for
    // the text once the page is back, and the command reads the text the program holds).
    auto once = std::make_shared<std::function<void(const char*)>>([weak, press](const char* how) {
        auto alive = weak.lock();
        if (alive && (*alive)->commandKeyQueue_.pageTookKeysUpTo(press))
            windowKeyMonitorLog().info("A command key {} the page: its command runs now", platform::pub(how));
    });
    auto release = [once](const char* how) {
        if (auto run = std::exchange(*once, nullptr)) run(how);
    };
    if (page && editor::EditorWebViewInput::pageIsHung(page)) {
        release("went to a page that does not answer");
        return false;
    }
    std::shared_ptr<platform::NotificationObserver> hung;
    if (page) {
        hung = std::make_shared<platform::NotificationObserver>(
            platform::NotificationCenter::defaultCenter().addObserver(
                editor::EditorWebViewInput::responsivenessChangedNotification, page,
                [page, release](const platform::Notification&) {
                    if (editor::EditorWebViewInput::pageIsHung(page)) release("waits on a page that stopped answering");
                }));
    }
    editor::EditorWebViewInput::whenInputTaken(page, [release, hung](bool taken) mutable {
        release(taken ? "was kept by" : "went with");
        hung.reset();
    });
    return false;
}

platform::Task<void> WindowKeyMonitor::runCommandKey(std::string action, std::shared_ptr<GtkWidget> window) {
    // The page has taken every key before this one. What it reported of them reaches the
    // document as the page settles: each command settles the pages it reads (the saves their
    // window's, the quit chain every one) before it reads the document.
    const auto dot = action.find('.');
    const std::string name = action.substr(dot + 1);
    if (action.compare(0, dot, "win") == 0) {
        // A window's own command (Close): the window the key was typed into.
        gtk_widget_activate_action(window.get(), action.c_str(), nullptr);
    } else {
        auto command = ports_.application->lookup_action(name);
        if (command && command->get_enabled()) ports_.application->activate_action(name);
    }
    // The keys typed after this one waited for it. What the command starts on its next turns
    // (a new document enters the window router's queue, a tab begins to close) begins first;
    // then they go on where the keyboard is by then, or wait for that place in turn.
    co_await platform::yieldOnce();
    co_await platform::yieldOnce();
    platform::gtk::keyboardTargetChanged(window.get());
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
