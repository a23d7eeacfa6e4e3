#include "editor/EditorWebViewInput.h"

#include "editor/EditorBridgeScripts.h"
#include "editor/EditorModuleCore.h"
#include "editor/EditorUndoOrder.h"
#include "editor/EditorWebView.h"
#include "editor/WebModuleBridge.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/ProcessTree.h"
#include "platform/UndoManager.h"
#include "platform/gtk/ContentFileURLs.h"
#include "platform/gtk/NamedMainLoopSlots.h"
#include "platform/gtk/TabGroup.h"
#include "platform/gtk/WindowKeyboardOwner.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>
#include <optional>

namespace penvarro::editor {

namespace {

const platform::Logger& editorWebViewInputLog() {
    static const platform::Logger log{"com.penvarro.editor", "EditorWebView"};
    return log;
}

constexpr const char* attachmentKey = "penvarro-editor-input";

EditorInputRules::Modifiers modifiersOf(unsigned state) {
    using R = EditorInputRules;
    R::Modifiers m = 0;
    if (state & GDK_SHIFT_MASK) m |= R::shift;
    if (state & GDK_CONTROL_MASK) m |= R::control;
    if (state & GDK_ALT_MASK) m |= R::alt;
    if (state & GDK_SUPER_MASK) m |= R::super;
    if (state & GDK_LOCK_MASK) m |= R::capsLock;
    if (state & GDK_HYPER_MASK) m |= R::hyper;
    if (state & GDK_META_MASK) m |= R::meta;
    return m;
}

EditorInputRules::Key keyOf(unsigned keyval) {
    using Key = EditorInputRules::Key;
    switch (gdk_keyval_to_lower(keyval)) {
    case GDK_KEY_z: return Key::z;
    case GDK_KEY_v: return Key::v;
    case GDK_KEY_Insert:
    case GDK_KEY_KP_Insert: return Key::insert;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
    case GDK_KEY_KP_Tab: return Key::tab;
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down: return Key::pageDown;
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up: return Key::pageUp;
    default: return Key::other;
    }
}

bool isLatinKeyval(unsigned keyval) {
    const gunichar c = gdk_keyval_to_unicode(keyval);
    return c > 0 && c < 0x80;
}

// The key of a press (see EditorWebViewInput::shortcutKeyval).
EditorInputRules::Key keyOfPress(GdkDisplay* display, unsigned keyval, unsigned keycode, int layout) {
    const auto key = keyOf(keyval);
    if (key != EditorInputRules::Key::other) return key;
    return keyOf(EditorWebViewInput::shortcutKeyval(display, keyval, keycode, layout));
}

// Whether a press would change the text of an editable editor: a character, Return, Tab, a
// deletion, or a paste.
bool typesIntoText(unsigned keyval, EditorInputRules::Key key, EditorInputRules::Modifiers modifiers) {
    using R = EditorInputRules;
    if (R::pasteKey(key, modifiers)) return true;
    if (modifiers & (R::control | R::alt | R::super | R::meta | R::hyper)) return false;
    switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_Tab:
    case GDK_KEY_BackSpace:
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete: return true;
    default: return gdk_keyval_to_unicode(keyval) >= 0x20;
    }
}

// Every URI of a dropped file list: web images come as URIs of other schemes, which the
// image rules sort out themselves.
std::vector<std::string> urisOfFileList(const GValue* value) {
    if (!value || !G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return {};
    return platform::gtk::contentValueURIs(value);
}

// Whether the holder takes image drops (else they go to the page).
bool takesDrops(const EditorWebView& view) {
    auto delegate = view.delegate();
    return delegate && delegate->acceptsURLDrops();
}

// WebKit's own drop target on the web view lets go of `drop`: it forgets the drop and what it
// was still reading or asking the page about, so no late answer of the page sets the status of a
// drop the editor took (and may have finished). A target that does not hold the drop ignores it.
void releaseDropFromPage(GtkWidget* webView, GtkDropTarget* own, GdkDrop* drop) {
    if (!webView || !drop) return;
    GListModel* controllers = gtk_widget_observe_controllers(webView);
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        auto* controller = static_cast<GObject*>(g_list_model_get_item(controllers, i));
        if (controller != G_OBJECT(own) && GTK_IS_DROP_TARGET_ASYNC(controller))
            g_signal_emit_by_name(controller, "drag-leave", drop);
        g_object_unref(controller);
    }
    g_object_unref(controllers);
}

// Where the right-click that asks for `menu` was, in the web view's coordinates (0, 0 when the
// menu carries no event).
std::pair<double, double> clickPoint(WebKitWebView* webView, WebKitContextMenu* menu) {
    double x = 0, y = 0;
    GdkEvent* event = menu ? webkit_context_menu_get_event(menu) : nullptr;
    if (!event || !gdk_event_get_position(event, &x, &y)) return {0, 0};
    // The event is in its surface's coordinates; the menus want the web view's.
    GtkWidget* widget = GTK_WIDGET(webView);
    if (GtkNative* native = gtk_widget_get_native(widget)) {
        double nx = 0, ny = 0;
        gtk_native_get_surface_transform(native, &nx, &ny);
        double wx = 0, wy = 0;
        if (gtk_widget_translate_coordinates(GTK_WIDGET(native), widget, x - nx, y - ny, &wx, &wy)) return {wx, wy};
    }
    return {x, y};
}

} // namespace

struct EditorWebViewInput::Signals {
    static gboolean contextMenu(WebKitWebView* webView, WebKitContextMenu* menu, WebKitHitTestResult* hit,
                                gpointer data) {
        auto* input = static_cast<EditorWebViewInput*>(data);
        const auto [x, y] = clickPoint(webView, menu);
        // Over an image the program's own menu opens where the click was; the web view's none.
        if (hit && webkit_hit_test_result_context_is_image(hit)) {
            input->noteImageContextMenu(x, y);
            return TRUE;
        }
        // A right-click the page took for itself (a link's own menu) leaves the web view with no
        // item of its own to offer; it may still ask to show that empty menu, where an earlier
        // right-click was. Nothing opens then: the page's menu is the one.
        if (!menu || webkit_context_menu_get_n_items(menu) == 0) {
            editorWebViewInputLog().debug("[EditorView] The page took the right-click: the web view shows no menu");
            return TRUE;
        }
        input->prepareContextMenu(menu);
        editorWebViewInputLog().debug("[EditorView] The web view's context menu opens at {}, {}", std::lround(x),
                                      std::lround(y));
        return FALSE; // the web view shows the menu
    }
    static void processTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
        static_cast<EditorWebViewInput*>(data)->webProcessTerminated(reason ==
                                                                     WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT);
    }
    static void responsivenessChanged(WebKitWebView* webView, GParamSpec*, gpointer data) {
        static_cast<EditorWebViewInput*>(data)->webProcessResponsivenessChanged(
            webkit_web_view_get_is_web_process_responsive(webView));
    }
    static void copyAsHTML(GSimpleAction*, GVariant*, gpointer data) {
        static_cast<EditorWebViewInput*>(data)->copySelectionAsHTML();
    }
    static gboolean keyPressed(GtkEventControllerKey*, guint keyval, guint keycode, GdkModifierType state,
                               gpointer data) {
        return static_cast<EditorWebViewInput*>(data)->handleKeyPressed(keyval, keycode, state);
    }
    static gboolean scroll(GtkEventControllerScroll*, double dx, double dy, gpointer data) {
        return static_cast<EditorWebViewInput*>(data)->handleScroll(dx, dy);
    }
    static gboolean dropAccept(GtkDropTarget*, GdkDrop* drop, gpointer data) {
        auto view = static_cast<EditorWebViewInput*>(data)->view_.lock();
        if (!view || !takesDrops(*view)) return FALSE;
        return gdk_content_formats_contain_gtype(gdk_drop_get_formats(drop), GDK_TYPE_FILE_LIST);
    }
    static GdkDragAction dropOffer(GtkDropTarget* target, double, double, gpointer data) {
        auto* input = static_cast<EditorWebViewInput*>(data);
        const GValue* value = gtk_drop_target_get_value(target);
        // Until the data has arrived the drop is offered; once it has, only what the editor
        // takes is, and the page is no longer asked about it.
        if (!value) return GDK_ACTION_COPY;
        if (droppedURLs(urisOfFileList(value)).empty()) return static_cast<GdkDragAction>(0);
        input->takeDrop(gtk_drop_target_get_current_drop(target));
        return GDK_ACTION_COPY;
    }
    static void dropValueChanged(GtkDropTarget* target, GParamSpec*, gpointer data) {
        auto* input = static_cast<EditorWebViewInput*>(data);
        const GValue* value = gtk_drop_target_get_value(target);
        if (!value || !droppedURLs(urisOfFileList(value)).empty()) return;
        // Nothing the editor takes: the page has the drag. A drop already released is refused
        // here as a whole (the toolkit ends it), so the page must not answer it afterwards.
        GdkDrop* drop = gtk_drop_target_get_current_drop(target);
        if (drop && drop == input->releasedDrop_) input->takeDrop(drop);
        gtk_drop_target_reject(target);
    }
    static gboolean dropReleased(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
        auto* input = static_cast<EditorWebViewInput*>(data);
        const auto type = gdk_event_get_event_type(event);
        if (type == GDK_DROP_START) input->releasedDrop_ = gdk_dnd_event_get_drop(event);
        if (type == GDK_BUTTON_PRESS || type == GDK_BUTTON_RELEASE) {
            const guint button = gdk_button_event_get_button(event);
            if (button == GDK_BUTTON_SECONDARY) input->secondaryButtonChanged(type == GDK_BUTTON_PRESS);
            if (type == GDK_BUTTON_PRESS && button == GDK_BUTTON_PRIMARY)
                editorWebViewInputLog().debug("[EditorView] A primary button press reached the text");
            if (type == GDK_BUTTON_RELEASE && (button == GDK_BUTTON_PRIMARY || button == GDK_BUTTON_MIDDLE))
                input->pointerReleased();
        }
        return FALSE;
    }
    static gboolean drop(GtkDropTarget* target, const GValue* value, double x, double y, gpointer data) {
        auto* input = static_cast<EditorWebViewInput*>(data);
        input->takeDrop(gtk_drop_target_get_current_drop(target));
        const bool taken = input->performDrop(urisOfFileList(value), x, y);
        editorWebViewInputLog().debug("[EditorView] The drop ends ({})", taken ? "taken" : "refused");
        dropLeft(target, data);
        return taken;
    }
    // A later drop may be made at the same address: nothing of this one is remembered.
    static void dropLeft(GtkDropTarget*, gpointer data) {
        auto* input = static_cast<EditorWebViewInput*>(data);
        input->releasedDrop_ = nullptr;
        input->answeredDrop_ = nullptr;
    }
};

EditorWebViewInput& EditorWebViewInput::attach(EditorWebView& view) {
    if (auto* existing = of(view)) return *existing;
    // Only a view that create() did not make lacks one; its events reach no listener.
    return attach(view, EditorEventFanOut{});
}

EditorWebViewInput& EditorWebViewInput::attach(EditorWebView& view, EditorEventFanOut events) {
    platform::assertMainThread("EditorWebViewInput::attach");
    if (auto* existing = of(view)) return *existing;
    auto* input = new EditorWebViewInput(view, std::move(events));
    // The widget owns the handling: its controllers and signal handlers live exactly as long.
    g_object_set_data_full(G_OBJECT(view.webView()), attachmentKey, input,
                           [](gpointer p) { delete static_cast<EditorWebViewInput*>(p); });
    input->install(view);
    return *input;
}

unsigned EditorWebViewInput::shortcutKeyval(GdkDisplay* display, unsigned keyval, unsigned keycode, int layout) {
    if (isLatinKeyval(keyval) || !display) return keyval;
    GdkKeymapKey* keys = nullptr;
    guint* keyvals = nullptr;
    int count = 0;
    if (!gdk_display_map_keycode(display, keycode, &keys, &keyvals, &count)) return keyval;
    // The press's own layout: the event's, or else the one in which this key gives this keyval.
    int group = layout;
    for (int i = 0; i < count && group < 0; ++i) {
        if (keyvals[i] == keyval) group = keys[i].group;
    }
    std::optional<unsigned> ownBase, latinBase;
    for (int i = 0; i < count; ++i) {
        if (keys[i].level != 0) continue;
        if (keys[i].group == group) ownBase = keyvals[i];
        if (!latinBase && isLatinKeyval(keyvals[i])) latinBase = keyvals[i];
    }
    g_free(keys);
    g_free(keyvals);
    if (ownBase && isLatinKeyval(*ownBase)) return keyval;
    return latinBase ? *latinBase : keyval;
}

EditorWebViewInput* EditorWebViewInput::of(const EditorWebView& view) {
    if (!view.webView()) return nullptr;
    return static_cast<EditorWebViewInput*>(g_object_get_data(G_OBJECT(view.webView()), attachmentKey));
}

PageLiveness::Rule EditorWebViewInput::livenessRule{};

// How often the page is looked at while it is watched, and how long after its last answer it is
// called again while WebKit still says it takes no input.
constexpr unsigned livenessLookMilliseconds = 500;
constexpr auto livenessCallInterval = std::chrono::milliseconds(1000);

struct EditorWebViewInput::Liveness {
    explicit Liveness(std::weak_ptr<EditorWebView> view)
        : rule([] { return PageLiveness::Clock::now(); },
               [view]() -> std::optional<std::chrono::nanoseconds> {
                   auto shown = view.lock();
                   const auto pid = shown ? shown->webProcessId() : std::nullopt;
                   return pid ? platform::mainThreadProcessorTime(*pid) : std::nullopt;
               },
               livenessRule) {}

    // Ends the look and drops the call out (its answer then finds nobody).
    void stop() {
        look.disconnect();
        if (call) {
            g_cancellable_cancel(call);
            g_clear_object(&call);
        }
    }

    PageLiveness rule;
    // WebKit's word: the page took the input it was sent.
    bool webKitSaysResponsive = true;
    bool hung = false;
    // The call out, while one is.
    GCancellable* call = nullptr;
    PageLiveness::Clock::time_point lastAnswer{};
    sigc::connection look;
};

EditorWebViewInput::EditorWebViewInput(EditorWebView& view, EditorEventFanOut events)
    : view_(view.weak_from_this()), events_(std::move(events)),
      clickHold_(
          [weak = view.weak_from_this()]() -> std::shared_ptr<void> {
              auto view = weak.lock();
              if (!view || !view->gtkWidget()) return nullptr;
              return platform::gtk::beginKeyboardHold(view->gtkWidget(), platform::KeyHold::click);
          },
          [weak = view.weak_from_this()](std::function<void()> taken) {
              auto view = weak.lock();
              whenInputTaken(view ? view->webView() : nullptr, [taken = std::move(taken)](bool) { taken(); });
          }) {
    clickHold_.onForgotten = [](std::size_t unanswered) {
        editorWebViewInputLog().info("The page took {} button release(s) as no click of its own: typed keys go on",
                                     unanswered);
    };
    liveness_ = std::make_unique<Liveness>(view.weak_from_this());
}

EditorWebViewInput::~EditorWebViewInput() {
    liveness_->stop();
    if (!keptKeys_.empty())
        editorWebViewInputLog().notice("{} typed keys kept for the text go with its editor", keptKeys_.size());
    for (GObject* controller :
         {G_OBJECT(keyController_), G_OBJECT(scrollController_), G_OBJECT(dropRelease_), G_OBJECT(dropTarget_)}) {
        if (!controller) continue;
        g_signal_handlers_disconnect_by_data(controller, this);
        g_object_unref(controller);
    }
    if (copyAsHTMLAction_) {
        g_signal_handlers_disconnect_by_data(copyAsHTMLAction_, this);
        g_object_unref(copyAsHTMLAction_);
    }
}

void EditorWebViewInput::install(EditorWebView& view) {
    // Plain GTK calls: the handling also works where gtkmm's wrappers were never set up.
    GtkWidget* widget = view.gtkWidget();

    keyController_ = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keyController_, GTK_PHASE_CAPTURE);
    g_signal_connect(keyController_, "key-pressed", G_CALLBACK(Signals::keyPressed), this);
    gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(g_object_ref(keyController_)));

    scrollController_ = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
    gtk_event_controller_set_propagation_phase(scrollController_, GTK_PHASE_CAPTURE);
    g_signal_connect(scrollController_, "scroll", G_CALLBACK(Signals::scroll), this);
    gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(g_object_ref(scrollController_)));

    // Sees a drop's release before the drop target does (same phase, added first), the
    // secondary button's presses and releases, and the releases that end a click in the text.
    dropRelease_ = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(dropRelease_, GTK_PHASE_CAPTURE);
    g_signal_connect(dropRelease_, "event", G_CALLBACK(Signals::dropReleased), this);
    gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(g_object_ref(dropRelease_)));

    // File lists, also those carried as URI lists ("text/uri-list" reads as a file list).
    // Everything else (text, and drops the editor does not take) is left to the page.
    dropTarget_ = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(dropTarget_), GTK_PHASE_CAPTURE);
    gtk_drop_target_set_preload(dropTarget_, TRUE);
    g_signal_connect(dropTarget_, "accept", G_CALLBACK(Signals::dropAccept), this);
    g_signal_connect(dropTarget_, "enter", G_CALLBACK(Signals::dropOffer), this);
    g_signal_connect(dropTarget_, "motion", G_CALLBACK(Signals::dropOffer), this);
    g_signal_connect(dropTarget_, "notify::value", G_CALLBACK(Signals::dropValueChanged), this);
    g_signal_connect(dropTarget_, "drop", G_CALLBACK(Signals::drop), this);
    g_signal_connect(dropTarget_, "leave", G_CALLBACK(Signals::dropLeft), this);
    gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(g_object_ref(dropTarget_)));

    copyAsHTMLAction_ = g_simple_action_new("copy-as-html", nullptr);
    g_signal_connect(copyAsHTMLAction_, "activate", G_CALLBACK(Signals::copyAsHTML), this);
    g_signal_connect(view.webView(), "context-menu", G_CALLBACK(Signals::contextMenu), this);
    g_signal_connect(view.webView(), "web-process-terminated", G_CALLBACK(Signals::processTerminated), this);
    g_signal_connect(view.webView(), "notify::is-web-process-responsive", G_CALLBACK(Signals::responsivenessChanged),
                     this);
}

// --- Keys and undo --------------------------------------------------------------------------

bool EditorWebViewInput::handleKeyPressed(unsigned keyval, unsigned keycode, unsigned gdkModifierState) {
    if (routeKeyPress(keyval, keycode, gdkModifierState)) return true;
    if (keepsKeyForText(gdkModifierState)) return true;
    keyHandedOn(gdkModifierState);
    return false;
}

namespace {

// After keys go on, the page is asked this much later what it took.
constexpr unsigned takenAskedAfterMs = 150;

// Unreported keys kept at most: a page whose reports miss some (keys typed into an HTML block's
// frame are not its own) does not make them pile up; the oldest were taken long ago.
constexpr std::size_t unreportedKeysKept = 2048;

} // namespace

void EditorWebViewInput::noteInputTaken(EditorWebView& view, std::int64_t keys, std::int64_t releases) {
    view.coreModule_->noteInputTaken(keys, releases);
}

void EditorWebViewInput::keyHandedOn(unsigned gdkModifierState) {
    auto view = view_.lock();
    if (!view || !keyController_) return;
    GdkEvent* event = gtk_event_controller_get_current_event(keyController_);
    if (!event || gdk_event_get_event_type(event) != GDK_KEY_PRESS) return;
    // A press the page did not use comes back to the window, and on to here again: it counts once.
    if (std::any_of(recentPresses_.begin(), recentPresses_.end(),
                    [event](const auto& recent) { return recent.get() == event; }))
        return;
    std::shared_ptr<const void> held(gdk_event_ref(event), [](const void* kept) {
        gdk_event_unref(static_cast<GdkEvent*>(const_cast<void*>(kept)));
    });
    recentPresses_.push_back(held);
    if (recentPresses_.size() > 64) recentPresses_.pop_front();
    const auto press = view->coreModule_->keyHandedOn();
    // A while after keys go on, the page is asked what it took (once for the lot): a click or a
    // close after a pause then need not wait for a page that is busy with something else.
    if (!takenAsked_) {
        takenAsked_ = true;
        platform::gtk::connectTimeoutOnce(
            "EditorWebViewInput taken asked",
            [weak = view_] {
                auto view = weak.lock();
                auto* input = view ? EditorWebViewInput::of(*view) : nullptr;
                if (!input) return;
                input->takenAsked_ = false;
                if (!view->bridge() || view->coreModule_->tookAllHandedOn()) return;
                view->bridge()->runModuleScript(
                    "return webModules.core.inputTaken()", nlohmann::json::object(),
                    [weak](WebModuleBridge::Outcome<WebModuleBridge::Answer> outcome) {
                        auto shown = weak.lock();
                        if (!shown || !outcome || !outcome.value() || !outcome.value()->is_object()) return;
                        noteInputTaken(*shown, outcome.value()->value("keys", std::int64_t{0}),
                                       outcome.value()->value("releases", std::int64_t{0}));
                    });
            },
            takenAskedAfterMs);
    }
    const auto taken = view->coreModule_->keysTaken();
    while (!unreportedKeys_.empty() &&
           (unreportedKeys_.front().first <= taken || unreportedKeys_.size() >= unreportedKeysKept))
        unreportedKeys_.pop_front();
    // Only keys that type or move in the text come back (Ctrl+End does): a command's key
    // (Ctrl+W) ran already, and a modifier alone does nothing.
    if (gdk_key_event_is_modifier(event)) return;
    if ((gdkModifierState & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK | GDK_META_MASK)) &&
        gdk_keyval_to_unicode(gdk_key_event_get_keyval(event)) != 0)
        return;
    unreportedKeys_.emplace_back(press, std::move(held));
}

std::vector<platform::KeyboardOwner::Key> EditorWebViewInput::takeUnreportedKeys() {
    auto view = view_.lock();
    std::vector<platform::KeyboardOwner::Key> keys;
    if (view) {
        const auto taken = view->coreModule_->keysTaken();
        for (const auto& [press, key] : unreportedKeys_)
            if (press > taken) keys.push_back(key);
    }
    unreportedKeys_.clear();
    // Given back, they are handed to the restored page anew.
    recentPresses_.clear();
    return keys;
}

void EditorWebViewInput::giveBackUnreportedKeys(std::vector<platform::KeyboardOwner::Key> keys,
                                                std::optional<std::int64_t> caret) {
    if (keys.empty()) return;
    if (keptKeys_.empty()) keptCaret_ = caret;
    keptKeys_.insert(keptKeys_.end(), std::make_move_iterator(keys.begin()), std::make_move_iterator(keys.end()));
    keysKept_.setIfChanged(keptKeys_.size());
    editorWebViewInputLog().notice("{} typed keys the page had not reported wait for the restored text", keys.size());
    waitForRestoredText();
}

void EditorWebViewInput::pageLoads() {
    if (!keptKeys_.empty()) waitForRestoredText();
}

void EditorWebViewInput::waitForRestoredText() {
    auto view = view_.lock();
    auto* owner = view ? platform::gtk::WindowKeyboardOwner::of(view->gtkWidget()) : nullptr;
    if (restore_ || keptKeys_.empty() || !owner) return;
    // They wait, ahead of the keys typed since, until the restored text has the keyboard and the
    // caret is where it was after the last change the page reported.
    restore_ = std::make_shared<Restore>();
    restore_->hold = owner->begin(platform::KeyHold::pageWent);
    platform::gtk::connectTimeout(
        "EditorWebViewInput restored text",
        [weak = view_, restore = std::weak_ptr(restore_)] {
            auto view = weak.lock();
            auto* input = view ? EditorWebViewInput::of(*view) : nullptr;
            if (!input) {
                if (auto ending = restore.lock()) ending->hold.reset();
                return false;
            }
            return input->restore_ == restore.lock() && input->lookAtRestoredText(*view);
        },
        50);
}

bool EditorWebViewInput::lookAtRestoredText(EditorWebView& view) {
    if (view.hasGivenUpWaitingForReady()) {
        // No text comes back on its own: the window's keys and commands go on, and the kept keys
        // wait for Reload Editor.
        editorWebViewInputLog().error("The editor page did not come back: {} typed keys wait for the text until it is "
                                      "reloaded",
                                      keptKeys_.size());
        restore_.reset();
        return false;
    }
    if (!view.isEditorReady() || view.expectsKeyboard() || view.hasWebProcessTerminated()) return true;
    auto* owner = platform::gtk::WindowKeyboardOwner::of(view.gtkWidget());
    if (owner) owner->giveBack(keptKeys_);
    editorWebViewInputLog().notice("{} typed keys kept for the text go into the restored text", keptKeys_.size());
    keptKeys_.clear();
    keysKept_.setIfChanged(0);
    auto ending = std::exchange(restore_, nullptr);
    const auto caret = std::exchange(keptCaret_, std::nullopt);
    if (!caret || !view.bridge()) return false;
    view.bridge()->insertText("", *caret, *caret, [ending](auto) { ending->hold.reset(); });
    return false;
}

bool EditorWebViewInput::keepsKeyForText(unsigned gdkModifierState) {
    auto view = view_.lock();
    if (!view || !keyController_ || !(view->hasGivenUpWaitingForReady() || view->hasWebProcessTerminated()))
        return false;
    GdkEvent* event = gtk_event_controller_get_current_event(keyController_);
    if (!event || gdk_event_get_event_type(event) != GDK_KEY_PRESS || gdk_key_event_is_modifier(event)) return false;
    // As with the keys a page takes with it: a command's key ran already.
    if ((gdkModifierState & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK | GDK_META_MASK)) &&
        gdk_keyval_to_unicode(gdk_key_event_get_keyval(event)) != 0)
        return false;
    keptKeys_.emplace_back(gdk_event_ref(event),
                           [](const void* kept) { gdk_event_unref(static_cast<GdkEvent*>(const_cast<void*>(kept))); });
    keysKept_.setIfChanged(keptKeys_.size());
    // A page on its way (its process ended and it loads again) takes them once it is there.
    if (!view->hasGivenUpWaitingForReady()) waitForRestoredText();
    return true;
}

bool EditorWebViewInput::routeKeyPress(unsigned keyval, unsigned keycode, unsigned gdkModifierState) {
    auto view = view_.lock();
    if (!view) return false;
    // The layout (keyboard group) of the press being handled, when there is one.
    int layout = -1;
    if (keyController_) {
        GdkEvent* event = gtk_event_controller_get_current_event(keyController_);
        if (event && gdk_event_get_event_type(event) == GDK_KEY_PRESS) layout = gdk_key_event_get_layout(event);
    }
    const auto key = keyOfPress(gtk_widget_get_display(view->gtkWidget()), keyval, keycode, layout);
    const auto modifiers = modifiersOf(gdkModifierState);
    // A text that takes no typing says so rather than swallow the key without a word (a text on
    // its way is not read-only to the user: its keys are kept for it).
    if (view->desiredReadOnly() && !view->expectsKeyboard() && typesIntoText(keyval, key, modifiers))
        events_.emit(&EditorEventListener::onTypingRefused);
    if (auto direction = EditorInputRules::undoKey(key, modifiers)) {
        routeUndo(*direction);
        return true;
    }
    if (auto delegate = view->delegate()) {
        if (delegate->appKeyEquivalentHandler(keyval, keycode, gdkModifierState)) return true;
    }
    if (EditorInputRules::pasteKey(key, modifiers) && pasteClipboardImage()) return true;
    if (auto tab = EditorInputRules::tabSwitchKey(key, modifiers)) {
        // Handled also when the view is in no window (the action is then simply not found).
        gtk_widget_activate_action(
            view->gtkWidget(),
            *tab == EditorInputRules::TabSwitch::next ? selectNextTabAction : selectPreviousTabAction, nullptr);
        return true;
    }
    return false;
}

platform::UndoManager* EditorWebViewInput::undoManager() const {
    if (undoManagerProvider) return undoManagerProvider();
    auto view = view_.lock();
    if (!view) return nullptr;
    auto* group = platform::gtk::TabGroup::fromRoot(gtk_widget_get_root(view->gtkWidget()));
    return group ? group->selectedUndoManager() : nullptr;
}

void EditorWebViewInput::routeUndo(EditorUndoDirection direction) {
    auto* manager = undoManager();
    const bool undo = direction == EditorUndoDirection::undo;
    const bool fallback = manager && (undo ? manager->canUndo() : manager->canRedo());
    // The page takes its own step only when it is the later one: the user's last action is
    // undone first, whichever history holds it.
    std::int64_t fileStepTime = 0;
    if (fallback) {
        if (auto placed = undo ? manager->undoStepTime() : manager->redoStepTime())
            fileStepTime = EditorUndoOrder::millisecondsOf(*placed);
    }
    platform::dispatchToMain([weak = view_, direction, fallback, fileStepTime] {
        auto view = weak.lock();
        if (!view) return;
        auto done = [](WebModuleBridge::Outcome<bool> outcome) {
            // The page's answer is not needed: it asks for a file-level undo itself.
            if (!outcome)
                editorWebViewInputLog().error("Editor undo route failed: {}", platform::pub(outcome.error().message));
        };
        if (direction == EditorUndoDirection::undo) {
            view->bridge()->undo(fallback, fileStepTime, done);
        } else {
            view->bridge()->redo(fallback, fileStepTime, done);
        }
    });
}

void EditorWebViewInput::performFileUndo(EditorUndoDirection direction) {
    auto* manager = undoManager();
    if (!manager) return;
    if (direction == EditorUndoDirection::redo) {
        if (manager->canRedo()) manager->redo();
    } else {
        if (manager->canUndo()) manager->undo();
    }
}

// --- Scrolling ------------------------------------------------------------------------------

bool EditorWebViewInput::handleScroll(double dx, double dy) {
    auto view = view_.lock();
    if (!view) return false;
    if (!EditorInputRules::forwardsScroll(view->forwardsScrollWheelToParent, view->forwardsVerticalScrollWheelToParent,
                                          dx, dy)) {
        return false;
    }
    forwardScroll(dx, dy);
    return true; // the page does not scroll
}

void EditorWebViewInput::forwardScroll(double dx, double dy) {
    if (onForwardScroll) {
        auto forward = onForwardScroll;
        forward(dx, dy);
        return;
    }
    auto view = view_.lock();
    if (!view) return;
    GtkWidget* scrolled = gtk_widget_get_ancestor(view->gtkWidget(), GTK_TYPE_SCROLLED_WINDOW);
    if (!scrolled) return;
    const bool wheel = gtk_event_controller_scroll_get_unit(GTK_EVENT_CONTROLLER_SCROLL(scrollController_)) ==
                       GDK_SCROLL_UNIT_WHEEL;
    auto move = [wheel](GtkAdjustment* adjustment, double delta) {
        if (!adjustment || delta == 0) return;
        const double page = gtk_adjustment_get_page_size(adjustment);
        // A wheel notch scrolls as far as the scrolled window itself would scroll it.
        const double step = wheel ? delta * std::pow(page, 2.0 / 3.0) : delta;
        gtk_adjustment_set_value(adjustment, gtk_adjustment_get_value(adjustment) + step);
    };
    move(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled)), dy);
    move(gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scrolled)), dx);
}

// --- Drops ----------------------------------------------------------------------------------

std::vector<std::string> EditorWebViewInput::droppedURLs(const std::vector<std::string>& uris) {
    return EditorInputRules::droppedURLs(uris);
}

void EditorWebViewInput::takeDrop(GdkDrop* drop) {
    auto view = view_.lock();
    if (!view || !drop) return;
    releaseDropFromPage(view->gtkWidget(), dropTarget_, drop);
    if (drop == answeredDrop_) return;
    answeredDrop_ = drop;
    // Told once the answer is on its way to the drag's source: a release after this line drops.
    g_idle_add_once(
        [](gpointer display) {
            gdk_display_flush(static_cast<GdkDisplay*>(display));
            editorWebViewInputLog().debug("[EditorView] The editor takes the drag");
        },
        gtk_widget_get_display(view->gtkWidget()));
}

bool EditorWebViewInput::performDrop(const std::vector<std::string>& uris, double x, double y) {
    auto view = view_.lock();
    if (!view || !takesDrops(*view)) return false;
    auto taken = droppedURLs(uris);
    if (taken.empty()) return false;
    // What is typed next goes to the text the drop went into, as after a click: the drag began
    // elsewhere (a row of the sidebar), which still has the keyboard.
    if (GtkWidget* widget = view->gtkWidget(); widget && gtk_widget_grab_focus(widget)) {
        editorWebViewInputLog().info("Editor took the keyboard focus for the drop");
        if (const auto& bridge = view->bridge()) bridge->focusEditor();
    }
    // The keys typed from now wait in the window's hold until the drop's links are in the text.
    events_.emit(&EditorEventListener::onURLsDropped, taken, x, y,
                 platform::gtk::beginKeyboardHold(view->gtkWidget(), platform::KeyHold::drop));
    return true;
}

// --- Liveness and crash ---------------------------------------------------------------------

void EditorWebViewInput::webProcessResponsivenessChanged(bool responsive) {
    auto& liveness = *liveness_;
    liveness.webKitSaysResponsive = responsive;
    editorWebViewInputLog().info("WebKit says the editor's web process {}",
                                 responsive ? "takes its input again" : "took no input for a while");
    // WebKit also says so of a page it stopped sending input to (its view was hidden): only the
    // page's own word counts as one.
    if (!responsive) watchPage();
}

void EditorWebViewInput::pageTookATurn() {
    auto& liveness = *liveness_;
    if (!liveness.rule.callWaits() && !liveness.hung) return;
    liveness.rule.tookATurn();
    if (liveness.hung) setHung(false);
}

void EditorWebViewInput::watchPage() {
    auto& liveness = *liveness_;
    if (!liveness.call) callPage();
    if (liveness.look.connected()) return;
    // Behind the main loop's other work: an answer that has arrived is taken before the look.
    liveness.look = platform::gtk::connectTimeout(
        "EditorWebViewInput liveness look", [this] { return lookAtPage(); }, livenessLookMilliseconds,
        Glib::PRIORITY_LOW);
}

void EditorWebViewInput::callPage() {
    auto view = view_.lock();
    auto& liveness = *liveness_;
    if (!view || !view->webView() || liveness.call) return;
    liveness.call = g_cancellable_new();
    liveness.rule.called();
    struct Call {
        std::weak_ptr<EditorWebView> view;
        GCancellable* cancellable;
    };
    // The script runs in the editor's own world, out of the page's reach; any answer will do.
    webkit_web_view_evaluate_javascript(
        view->webView(), "0", -1, std::string(EditorBridgeScripts::worldName).c_str(), nullptr, liveness.call,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Call> call(static_cast<Call*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            const bool cancelled = g_cancellable_is_cancelled(call->cancellable);
            g_object_unref(call->cancellable);
            // Only a value is the page's answer: a web process that ends fails every call it
            // had, before the view hears that it ended.
            if (value) g_object_unref(value);
            if (error) g_error_free(error);
            if (cancelled) return;
            auto view = call->view.lock();
            auto* input = view ? EditorWebViewInput::of(*view) : nullptr;
            if (!input) return;
            if (value) {
                input->pageAnswered();
            } else {
                g_clear_object(&input->liveness_->call);
            }
        },
        new Call{view_, G_CANCELLABLE(g_object_ref(liveness.call))});
}

void EditorWebViewInput::pageAnswered() {
    auto& liveness = *liveness_;
    g_clear_object(&liveness.call);
    liveness.lastAnswer = PageLiveness::Clock::now();
    liveness.rule.answered();
    if (liveness.hung) setHung(false);
}

bool EditorWebViewInput::lookAtPage() {
    auto& liveness = *liveness_;
    if (!view_.lock()) return false;
    if (liveness.rule.look() == PageLiveness::Verdict::hung && !liveness.hung) setHung(true);
    if (liveness.call) return true;
    // A call that failed without an answer: called again, the wait going on.
    if (liveness.rule.callWaits()) {
        callPage();
        return true;
    }
    // Answered: called again while WebKit still says it takes no input, else left alone.
    if (liveness.webKitSaysResponsive && !liveness.hung) return false;
    if (PageLiveness::Clock::now() - liveness.lastAnswer >= livenessCallInterval) callPage();
    return true;
}

void EditorWebViewInput::setHung(bool hung) {
    auto& liveness = *liveness_;
    liveness.hung = hung;
    auto view = view_.lock();
    if (!view) return;
    if (hung) {
        const auto spent = liveness.rule.processorTimeMeanwhile();
        editorWebViewInputLog().error(
            "Editor's page stopped answering: a call waited {} ms while its web process had {} of the processor",
            liveness.rule.waited().count(),
            spent ? std::to_string(spent->count()) + " ms" : std::string("an unknown share"));
    } else {
        editorWebViewInputLog().notice("Editor's page answers again");
    }
    events_.emit(&EditorEventListener::onWebProcessResponsivenessChanged, !hung);
    platform::NotificationCenter::defaultCenter().post(responsivenessChangedNotification, view->webView());
}

namespace {

// What the web view was handed, for the page to have taken.
struct HandedOn {
    std::int64_t keys = 0;
    std::int64_t releases = 0;
    // Told each answer.
    std::function<void(std::int64_t keys, std::int64_t releases)> noted;
};

// Told the page's answer, for the page's editor (which may be gone by then).
std::function<void(std::int64_t, std::int64_t)> notingIn(const std::shared_ptr<EditorWebView>& view,
                                                         void (*note)(EditorWebView&, std::int64_t, std::int64_t)) {
    return [weak = std::weak_ptr<EditorWebView>(view), note](std::int64_t keys, std::int64_t releases) {
        if (auto shown = weak.lock()) note(*shown, keys, releases);
    };
}

// A page that answers at once, again and again, with the same counts has nothing on its way:
// counts still short after this long of it were events it never counts (a key the web view
// hands back and is handed again).
constexpr auto stillPageSettles = std::chrono::seconds(2);
// Between two questions to a page whose counts are short and unchanged.
constexpr unsigned askAgainMs = 10;

void askInputTaken(std::shared_ptr<WebModuleBridge> bridge, HandedOn handedOn, std::optional<nlohmann::json> last,
                   std::chrono::steady_clock::time_point stillSince, std::function<void(bool)> done) {
    auto* raw = bridge.get();
    raw->runModuleScript(
        "return webModules.core.inputTaken()", nlohmann::json::object(),
        [bridge = std::move(bridge), handedOn, last = std::move(last), stillSince,
         done = std::move(done)](WebModuleBridge::Outcome<WebModuleBridge::Answer> outcome) mutable {
            if (!outcome || !outcome.value() || !outcome.value()->is_object()) {
                done(false);
                return;
            }
            auto now = *outcome.value();
            const auto keys = now.value("keys", std::int64_t{0});
            const auto releases = now.value("releases", std::int64_t{0});
            if (handedOn.noted) handedOn.noted(keys, releases);
            if (keys >= handedOn.keys && releases >= handedOn.releases) {
                done(true);
                return;
            }
            // Keys typed into a frame of the page never reach its count: the web view hands the
            // page one event at a time, and two answers in a row that agree say nothing is left.
            const bool still = last && *last == now;
            if (still && now.value("inFrame", false)) {
                done(true);
                return;
            }
            const auto clock = std::chrono::steady_clock::now();
            if (!still) {
                stillSince = clock;
                editorWebViewInputLog().debug("[EditorView] The page has taken {} of {} keys, {} of {} releases", keys,
                                              handedOn.keys, releases, handedOn.releases);
            } else if (clock - stillSince >= stillPageSettles) {
                editorWebViewInputLog().notice("[EditorView] The page answers and has taken {} of {} keys, {} of {} "
                                               "releases: the rest were no input of its own",
                                               keys, handedOn.keys, releases, handedOn.releases);
                done(true);
                return;
            }
            platform::gtk::connectTimeoutOnce(
                "EditorWebViewInput input taken",
                [bridge = std::move(bridge), handedOn, now = std::move(now), stillSince,
                 done = std::move(done)]() mutable {
                    askInputTaken(std::move(bridge), handedOn, std::move(now), stillSince, std::move(done));
                },
                askAgainMs);
        });
}

} // namespace

void EditorWebViewInput::whenInputTaken(WebKitWebView* webView, std::function<void(bool taken)> done) {
    auto* input = webView ? static_cast<EditorWebViewInput*>(g_object_get_data(G_OBJECT(webView), attachmentKey))
                          : nullptr;
    auto view = input ? input->view_.lock() : nullptr;
    if (!view || !view->bridge() || view->hasWebProcessTerminated()) {
        if (done) done(false);
        return;
    }
    // Nothing handed on since the page last said what it had taken: nothing is on its way (a
    // page that is busy or stopped now need not answer for that).
    if (view->coreModule_->tookAllHandedOn()) {
        if (done) done(true);
        return;
    }
    askInputTaken(view->bridge(),
                  HandedOn{view->coreModule_->keysHandedOn(), view->coreModule_->releasesHandedOn(),
                           notingIn(view, &EditorWebViewInput::noteInputTaken)},
                  std::nullopt, std::chrono::steady_clock::now(), std::move(done));
}

bool EditorWebViewInput::pageIsHung(WebKitWebView* webView) {
    if (!webView) return false;
    auto* input = static_cast<EditorWebViewInput*>(g_object_get_data(G_OBJECT(webView), attachmentKey));
    return input && input->liveness_->hung;
}

void EditorWebViewInput::webProcessTerminated(bool exceededMemory) {
    // The process is gone: nothing of it is waited for, and a hung page is hung no more.
    auto& liveness = *liveness_;
    liveness.stop();
    liveness.rule.answered();
    liveness.webKitSaysResponsive = true;
    if (liveness.hung) {
        liveness.hung = false;
        if (auto view = view_.lock())
            platform::NotificationCenter::defaultCenter().post(responsivenessChangedNotification, view->webView());
    }
    auto view = view_.lock();
    if (!view) return;
    editorWebViewInputLog().error("Web process ended{} — editor state lost",
                                  exceededMemory ? " for exceeding its memory limit" : "");
    // What the page took with it, as its last report says, before the reload counts anew.
    auto unreported = takeUnreportedKeys();
    const auto caret = view->coreModule_->caretAfterLastChange();
    // Readiness, the command queue and the read-only state stay: the holder reloads.
    events_.emit(exceededMemory ? &EditorEventListener::onWebProcessExceededMemory
                                : &EditorEventListener::onWebProcessCrash);
    // The reload has begun: the keys typed for the text from now wait for it, and so do those the
    // page took with it.
    giveBackUnreportedKeys(std::move(unreported), caret);
}

} // namespace penvarro::editor
