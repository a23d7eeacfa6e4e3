#include "platform/gtk/WindowKeyHold.h"

#include "platform/Log.h"
#include "platform/gtk/NamedMainLoopSlots.h"

namespace penvarro::platform::gtk {

namespace {

const Logger& windowKeyHoldLog() {
    static const Logger log{"com.penvarro.app", "Keyboard"};
    return log;
}

constexpr const char* windowKeyHoldDataKey = "penvarro-window-key-hold";

// While keys wait, the hold also looks on its own this often: a place that became ready without
// saying so does not keep them.
constexpr unsigned windowKeyHoldPollMs = 50;

} // namespace

void WindowKeyHold::install(GtkWindow* window, Settling settling) {
    if (!window || g_object_get_data(G_OBJECT(window), windowKeyHoldDataKey)) return;
    auto* hold = new WindowKeyHold(window, std::move(settling));
    g_object_set_data_full(G_OBJECT(window), windowKeyHoldDataKey, hold,
                           [](gpointer data) { delete static_cast<WindowKeyHold*>(data); });
}

WindowKeyHold* WindowKeyHold::of(GtkWidget* widget) {
    if (!widget) return nullptr;
    GtkRoot* root = gtk_widget_get_root(widget);
    if (!root) return nullptr;
    return static_cast<WindowKeyHold*>(g_object_get_data(G_OBJECT(root), windowKeyHoldDataKey));
}

WindowKeyHold::WindowKeyHold(GtkWindow* window, Settling settling)
    : window_(window), settling_(std::move(settling)), alive_(std::make_shared<WindowKeyHold*>(this)) {
    GtkEventController* controller = gtk_event_controller_legacy_new();
    gtk_event_controller_set_name(controller, "penvarro-window-key-hold");
    gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_CAPTURE);
    g_signal_connect(controller, "event", G_CALLBACK(onEvent), this);
    // The window owns the controller; the controller goes with the window, as this does.
    gtk_widget_add_controller(GTK_WIDGET(window), controller);
    g_signal_connect_swapped(window, "notify::focus-widget", G_CALLBACK(+[](WindowKeyHold* self) { self->recheck(); }),
                             this);
    g_signal_connect_swapped(window, "notify::is-active", G_CALLBACK(+[](WindowKeyHold* self) { self->recheck(); }),
                             this);
}

WindowKeyHold::~WindowKeyHold() {
    alive_.reset();
    recheck_.disconnect();
    poll_.disconnect();
    putBackEnd_.disconnect();
    g_signal_handlers_disconnect_by_data(window_, this);
}

gboolean WindowKeyHold::onEvent(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
    auto* self = static_cast<WindowKeyHold*>(data);
    const auto type = gdk_event_get_event_type(event);
    if (type != GDK_KEY_PRESS && type != GDK_KEY_RELEASE) return FALSE;
    if (type == GDK_KEY_PRESS) self->lastKeyPress_ = g_get_monotonic_time();
    platform::TypedKeyHold::Key key(gdk_event_ref(event), [](const void* held) {
        gdk_event_unref(static_cast<GdkEvent*>(const_cast<void*>(held)));
    });
    const bool wasHolding = self->hold_.isHolding();
    const char* why = self->settling(event);
    const bool settles = why != nullptr;
    if (self->hold_.offer(key, settles) == platform::TypedKeyHold::Verdict::pass) return FALSE;
    if (!wasHolding) {
        windowKeyHoldLog().info("Typed keys wait: {}", pub(std::string(why ? why : "keys put back go first")));
        if (!self->poll_.connected()) {
            self->poll_ = connectTimeout(
                "WindowKeyHold poll",
                [self] {
                    self->check();
                    return self->hold_.isHolding();
                },
                windowKeyHoldPollMs);
        }
    }
    // The place may be ready for the keys that wait (this one need not have waited: it waits
    // behind them), or too many wait: they go on.
    if (self->hold_.mayRelease(self->settling(nullptr) != nullptr)) self->putBack();
    return TRUE;
}

const char* WindowKeyHold::settling(GdkEvent* key) const {
    if (handOffs_ > 0) return "a view hands the keyboard on";
    return settling_ ? settling_(key) : nullptr;
}

void WindowKeyHold::recheck() {
    if (!hold_.isHolding() || recheck_.connected()) return;
    recheck_ = connectIdle(
        "WindowKeyHold recheck",
        [this] {
            check();
            return false;
        },
        G_PRIORITY_HIGH_IDLE);
}

void WindowKeyHold::check() {
    if (hold_.mayRelease(settling(nullptr) != nullptr)) putBack();
}

void WindowKeyHold::putBack() {
    const auto keys = hold_.release();
    if (keys.empty()) return;
    // Where they go, so a key that seems lost can be followed: the widget with the keyboard and
    // whether its window has the display's keyboard at all.
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window_));
    windowKeyHoldLog().info("{} typed keys that waited went on to {}{}", keys.size(),
                            pub(std::string(focus ? gtk_widget_get_name(focus) : "no widget")),
                            gtk_window_is_active(window_) ? "" : " (the window is not active)");
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    for (const auto& key : keys) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gdk_display_put_event(display, static_cast<GdkEvent*>(const_cast<void*>(key.get())));
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    // Below the events' own priority: by the time this runs every key put back was delivered,
    // and one that did not come by was taken on its way (the find field's hold takes keys).
    putBackEnd_.disconnect();
    putBackEnd_ = connectIdle(
        "WindowKeyHold put back",
        [this] {
            hold_.putBackEnded();
            check();
            return false;
        },
        G_PRIORITY_LOW);
}

std::shared_ptr<void> WindowKeyHold::beginHandOff(const char* what) {
    ++handOffs_;
    windowKeyHoldLog().debug("The keyboard is being handed on ({})", pub(std::string(what)));
    std::weak_ptr<WindowKeyHold*> weak = alive_;
    return std::shared_ptr<void>(new int(0), [weak](void* token) {
        delete static_cast<int*>(token);
        auto alive = weak.lock();
        if (!alive) return;
        auto* self = *alive;
        --self->handOffs_;
        self->recheck();
    });
}

void keyboardTargetChanged(GtkWidget* widget) {
    if (auto* hold = WindowKeyHold::of(widget)) hold->recheck();
}

std::shared_ptr<void> beginKeyboardHandOff(GtkWidget* widget, const char* what) {
    auto* hold = WindowKeyHold::of(widget);
    return hold ? hold->beginHandOff(what) : nullptr;
}

} // namespace penvarro::platform::gtk
