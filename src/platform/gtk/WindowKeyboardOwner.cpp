#include "platform/gtk/WindowKeyboardOwner.h"

#include "platform/Log.h"
#include "platform/gtk/NamedMainLoopSlots.h"

#include <utility>

#ifdef GDK_WINDOWING_X11
#include <X11/extensions/XInput2.h>
#include <gdk/x11/gdkx.h>
#endif

namespace penvarro::platform::gtk {

namespace {

const Logger& windowKeyboardLog() {
    static const Logger log{"com.penvarro.app", "Keyboard"};
    return log;
}

constexpr const char* windowKeyboardOwnerDataKey = "penvarro-window-keyboard-owner";

// While keys wait, the owner also looks on its own this often: a place that became ready without
// saying so does not keep them.
constexpr unsigned windowKeyboardPollMs = 50;

// True when the display's clock read `a` after `b` (it wraps).
bool later(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::int32_t>(a - b) > 0;
}

#ifdef GDK_WINDOWING_X11
// Where a display's buttons go down, heard before a window manager that holds a click back lets
// it go on to the window: the X server tells every client that asks of a button's raw press at
// once, while the press itself waits for the manager (and keys typed after it do not).
struct ClicksComing {
    int inputOpcode = 0;
    // The owner a click is on its way to (it forgets itself when it goes).
    WindowKeyboardOwner* awaited = nullptr;
};

constexpr const char* clicksComingDataKey = "penvarro-clicks-coming";

// The program's top-level window that the pointer is over, or null.
GtkWindow* windowUnderPointer(GdkDisplay* display) {
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    ::Window window = DefaultRootWindow(xdisplay);
    // Down the windows that hold the pointer (the manager's frame, then the program's window).
    for (int depth = 0; depth < 8; ++depth) {
        ::Window root = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned mask = 0;
        if (!XQueryPointer(xdisplay, window, &root, &child, &rootX, &rootY, &x, &y, &mask) || child == None) break;
        window = child;
    }
    GdkSurface* surface = gdk_x11_surface_lookup_for_display(GDK_X11_DISPLAY(display), window);
    GtkNative* native = surface ? gtk_native_get_for_surface(surface) : nullptr;
    return native && GTK_IS_WINDOW(native) ? GTK_WINDOW(native) : nullptr;
}

gboolean rawButton(GdkDisplay* display, const XEvent* xevent, gpointer data) {
    auto* clicks = static_cast<ClicksComing*>(data);
    if (xevent->type != GenericEvent || xevent->xcookie.extension != clicks->inputOpcode || !xevent->xcookie.data)
        return FALSE;
    const int type = xevent->xcookie.evtype;
    if (type != XI_RawButtonPress && type != XI_RawButtonRelease) return FALSE;
    const auto* raw = static_cast<const XIRawEvent*>(xevent->xcookie.data);
    // The primary, middle and secondary buttons (the others scroll).
    if (raw->detail < 1 || raw->detail > 3) return FALSE;
    if (type == XI_RawButtonRelease) {
        if (auto* owner = std::exchange(clicks->awaited, nullptr)) owner->clickNotComing();
        return FALSE;
    }
    GtkWindow* window = windowUnderPointer(display);
    auto* owner = window ? WindowKeyboardOwner::of(GTK_WIDGET(window)) : nullptr;
    if (owner) {
        owner->clickComing(static_cast<std::uint32_t>(raw->time));
        clicks->awaited = owner;
    }
    return FALSE;
}

// Listens for the display's raw presses and releases, once per display.
void hearClicksComing(GdkDisplay* display) {
    if (!GDK_IS_X11_DISPLAY(display) || g_object_get_data(G_OBJECT(display), clicksComingDataKey)) return;
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    auto clicks = std::make_unique<ClicksComing>();
    int event = 0, error = 0;
    if (!XQueryExtension(xdisplay, "XInputExtension", &clicks->inputOpcode, &event, &error)) return;
    // Added to what the toolkit selected on the root window for the master devices, if anything.
    const ::Window root = DefaultRootWindow(xdisplay);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    int count = 0;
    if (XIEventMask* selected = XIGetSelectedEvents(xdisplay, root, &count)) {
        for (int i = 0; i < count; ++i) {
            if (selected[i].deviceid != XIAllMasterDevices) continue;
            for (int b = 0; b < selected[i].mask_len && b < static_cast<int>(sizeof bits); ++b)
                bits[b] |= selected[i].mask[b];
        }
        XFree(selected);
    }
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(xdisplay, root, &mask, 1);
    g_signal_connect(display, "xevent", G_CALLBACK(rawButton), clicks.get());
    g_object_set_data_full(G_OBJECT(display), clicksComingDataKey, clicks.release(),
                           [](gpointer data) { delete static_cast<ClicksComing*>(data); });
}
#endif

} // namespace

void WindowKeyboardOwner::install(GtkWindow* window, Ask ask, Drain drain, Unanswering unanswering) {
    if (!window || g_object_get_data(G_OBJECT(window), windowKeyboardOwnerDataKey)) return;
    auto* owner = new WindowKeyboardOwner(window, std::move(ask), std::move(drain), std::move(unanswering));
    g_object_set_data_full(G_OBJECT(window), windowKeyboardOwnerDataKey, owner,
                           [](gpointer data) { delete static_cast<WindowKeyboardOwner*>(data); });
}

WindowKeyboardOwner* WindowKeyboardOwner::of(GtkWidget* widget) {
    if (!widget) return nullptr;
    GtkRoot* root = gtk_widget_get_root(widget);
    if (!root) return nullptr;
    return static_cast<WindowKeyboardOwner*>(g_object_get_data(G_OBJECT(root), windowKeyboardOwnerDataKey));
}

WindowKeyboardOwner::WindowKeyboardOwner(GtkWindow* window, Ask ask, Drain drain, Unanswering unanswering)
    : window_(window), display_(gtk_widget_get_display(GTK_WIDGET(window))),
      owner_([ask = std::move(ask)](const void* key) -> std::optional<KeyHold> {
          return ask ? ask(static_cast<GdkEvent*>(const_cast<void*>(key))) : std::nullopt;
      }),
      drain_(std::move(drain)), unanswering_(std::move(unanswering)),
      alive_(std::make_shared<WindowKeyboardOwner*>(this)) {
    owner_.onHoldEnded = [this] { recheck(); };
    GtkEventController* controller = gtk_event_controller_legacy_new();
    gtk_event_controller_set_name(controller, "penvarro-window-keyboard-owner");
    gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_CAPTURE);
    g_signal_connect(controller, "event", G_CALLBACK(onEvent), this);
    // The window owns the controller; the controller goes with the window, as this does.
    gtk_widget_add_controller(GTK_WIDGET(window), controller);
#ifdef GDK_WINDOWING_X11
    hearClicksComing(display_);
#endif
    g_signal_connect_swapped(window, "notify::focus-widget",
                             G_CALLBACK(+[](WindowKeyboardOwner* self) { self->recheck(); }), this);
    g_signal_connect_swapped(window, "notify::is-active",
                             G_CALLBACK(+[](WindowKeyboardOwner* self) { self->recheck(); }), this);
}

WindowKeyboardOwner::~WindowKeyboardOwner() {
    alive_.reset();
#ifdef GDK_WINDOWING_X11
    if (auto* clicks = static_cast<ClicksComing*>(g_object_get_data(G_OBJECT(display_), clicksComingDataKey));
        clicks && clicks->awaited == this)
        clicks->awaited = nullptr;
#endif
    owner_.onHoldEnded = nullptr;
    recheck_.disconnect();
    poll_.disconnect();
    putBackEnd_.disconnect();
    g_signal_handlers_disconnect_by_data(window_, this);
    if (owner_.held() > 0) {
        windowKeyboardLog().notice("{} typed keys that waited went with their window", owner_.held());
    }
}

gboolean WindowKeyboardOwner::onEvent(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
    auto* self = static_cast<WindowKeyboardOwner*>(data);
    const auto type = gdk_event_get_event_type(event);
    // The click that went down over the window, when it comes (not one put back).
    const bool clickCame = type == GDK_BUTTON_PRESS && self->clickComing_ &&
                           !later(self->clickComingTime_, gdk_event_get_time(event));
    switch (type) {
    case GDK_KEY_PRESS: self->lastKeyPress_ = g_get_monotonic_time(); break;
    case GDK_KEY_RELEASE: break;
    case GDK_BUTTON_PRESS:
        // No key reached the window while it was on its way: it goes on as any click does.
        if (clickCame && !self->owner_.isHolding()) self->clickComing_.reset();
        // Nothing typed before it can still be on its way: the click goes on.
        if (!self->clickComing_ && !self->owner_.isHolding() && !self->owner_.isPuttingBack() &&
            self->keysHandedOn_ == 0 && self->afters_.empty())
            return FALSE;
        if (self->unanswering_ && self->unanswering_(self->window_)) return FALSE;
        break;
    case GDK_BUTTON_RELEASE:
    case GDK_MOTION_NOTIFY:
    case GDK_ENTER_NOTIFY:
    case GDK_LEAVE_NOTIFY:
        // The pointer's events come in the order made: one made after the click went down,
        // here first, tells that the click went elsewhere.
        if (self->clickComing_ && later(gdk_event_get_time(event), self->clickComingTime_)) self->clickComing_.reset();
        // Behind a press that waits; any other goes on (a pointer moved while keys wait).
        if (!self->buttonWaits_ || type == GDK_ENTER_NOTIFY || type == GDK_LEAVE_NOTIFY) return FALSE;
        break;
    default: return FALSE;
    }
    KeyboardOwner::Key key(gdk_event_ref(event),
                           [](const void* held) { gdk_event_unref(static_cast<GdkEvent*>(const_cast<void*>(held))); });
    // A click while keys handed on may still be on their way: it waits until they have reached
    // their place (an editor page may take them seconds late), and the keys after it wait for it.
    if (type == GDK_BUTTON_PRESS && !self->owner_.isHolding() && !self->owner_.isPuttingBack() &&
        self->keysHandedOn_ > 0)
        self->afterKeysTypedBefore(KeyHold::keysBeforeClick, nullptr);
    const bool wasHolding = self->owner_.isHolding();
    const bool pointer = type != GDK_KEY_PRESS && type != GDK_KEY_RELEASE;
    const bool ofClick = self->clickLast_ && self->buttonWaits_ && type != GDK_BUTTON_PRESS;
    std::size_t typedAfter = 0;
    if (clickCame) {
        typedAfter = self->waitingBehind(self->clickComingBehind_);
    } else if (ofClick) {
        typedAfter = self->waitingBehind(self->clickLast_);
    } else if (pointer) {
        typedAfter = self->typedAfter(event);
    }
    const auto verdict = self->owner_.offer(key, typedAfter);
    if (clickCame || ofClick) self->clickLast_ = verdict == KeyboardOwner::Verdict::hold ? key.get() : nullptr;
    if (type == GDK_BUTTON_RELEASE) self->clickLast_ = nullptr;
    // In its place ahead of the keys typed after it: they may go on behind it.
    if (clickCame) self->clickComing_.reset();
    if (type == GDK_BUTTON_PRESS) self->buttonWaits_ = verdict == KeyboardOwner::Verdict::hold;
    if (type == GDK_BUTTON_RELEASE) self->buttonWaits_ = false;
    if (verdict == KeyboardOwner::Verdict::pass) {
        if (type == GDK_KEY_PRESS) ++self->keysHandedOn_;
        return FALSE;
    }
    if (!wasHolding) {
        const auto why = self->owner_.waitingFor();
        windowKeyboardLog().info("Typed keys wait: {}",
                                 pub(std::string(why ? keyHoldRule(*why).why : "keys put back go first")));
        if (!self->poll_.connected()) {
            self->poll_ = connectTimeout(
                "WindowKeyboardOwner poll",
                [self] {
                    self->check();
                    return self->owner_.isHolding();
                },
                windowKeyboardPollMs);
        }
    }
    // The place may be ready for the keys that wait (this one need not have waited: it waits
    // behind them).
    self->check();
    return TRUE;
}

void WindowKeyboardOwner::clickComing(std::uint32_t time) {
    if (clickComing_) return;
    // The window's own controls take the click at once.
    if (unanswering_ && unanswering_(window_)) return;
    // As when the click reaches the window: it comes after the keys handed on before it.
    if (!owner_.isHolding() && !owner_.isPuttingBack() && keysHandedOn_ > 0)
        afterKeysTypedBefore(KeyHold::keysBeforeClick, nullptr);
    clickComing_ = owner_.begin(KeyHold::clickOnItsWay);
    clickComingTime_ = time;
    clickComingBehind_ = owner_.waiting().empty() ? nullptr : owner_.waiting().back().get();
}

void WindowKeyboardOwner::clickNotComing() {
    if (!clickComing_) return;
    windowKeyboardLog().debug("The click that went down over the window went elsewhere");
    clickComing_.reset();
}

std::size_t WindowKeyboardOwner::typedAfter(GdkEvent* event) const {
    const auto& waiting = owner_.waiting();
    const auto time = gdk_event_get_time(event);
    std::size_t after = 0;
    for (auto key = waiting.rbegin(); key != waiting.rend(); ++key, ++after) {
        if (!later(gdk_event_get_time(static_cast<GdkEvent*>(const_cast<void*>(key->get()))), time)) break;
    }
    return after;
}

std::size_t WindowKeyboardOwner::waitingBehind(const void* key) const {
    const auto& waiting = owner_.waiting();
    if (!key) return waiting.size();
    for (std::size_t i = waiting.size(); i > 0; --i) {
        if (waiting[i - 1].get() == key) return waiting.size() - i;
    }
    return 0;
}

void WindowKeyboardOwner::recheck() {
    if (!owner_.isHolding() || recheck_.connected()) return;
    recheck_ = connectIdle(
        "WindowKeyboardOwner recheck",
        [this] {
            check();
            return false;
        },
        G_PRIORITY_HIGH_IDLE);
}

void WindowKeyboardOwner::check() {
    if (owner_.mayRelease()) putBack();
    if (!afters_.empty()) runAfters();
}

void WindowKeyboardOwner::giveBack(const std::vector<KeyboardOwner::Key>& keys) {
    if (keys.empty()) return;
    owner_.giveBack(keys);
    windowKeyboardLog().notice("{} typed keys go back to their place", keys.size());
    if (!poll_.connected()) {
        poll_ = connectTimeout(
            "WindowKeyboardOwner poll",
            [this] {
                check();
                return owner_.isHolding();
            },
            windowKeyboardPollMs);
    }
    recheck();
}

void WindowKeyboardOwner::afterKeysTypedBefore(KeyHold hold, std::function<void()> then) {
    auto after = std::make_shared<After>();
    after->hold = owner_.beginAfterWaiting(hold);
    after->then = std::move(then);
    afters_.push_back(std::move(after));
    windowKeyboardLog().info("{} waits for the keys typed before it", pub(std::string(keyHoldRule(hold).holder)));
    check();
}

void WindowKeyboardOwner::runAfters() {
    // The keys typed before are still on their way to their place.
    if (owner_.keysAhead() > 0 || owner_.isPuttingBack()) return;
    auto after = afters_.front();
    if (after->draining) return;
    after->draining = true;
    // The keys handed on so far are the ones asked about; those typed from now wait behind it.
    keysHandedOn_ = 0;
    std::weak_ptr<WindowKeyboardOwner*> weak = alive_;
    auto done = [weak, after] {
        auto alive = weak.lock();
        if (!alive) return;
        auto* self = *alive;
        auto& afters = self->afters_;
        if (afters.empty() || afters.front() != after) return;
        afters.erase(afters.begin());
        auto then = std::move(after->then);
        if (then) then();
        // Its hold ends once what it began holds the keys in turn.
        after->hold.reset();
        self->check();
    };
    if (drain_) {
        drain_(window_, std::move(done));
    } else {
        done();
    }
}

void WindowKeyboardOwner::putBack() {
    const auto keys = owner_.release();
    if (keys.empty()) return;
    // Where they go, so a key that seems lost can be followed: the widget with the keyboard and
    // whether its window has the display's keyboard at all.
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window_));
    windowKeyboardLog().info("{} typed keys that waited went on to {}{}", keys.size(),
                             pub(std::string(focus ? gtk_widget_get_name(focus) : "no widget")),
                             gtk_window_is_active(window_) ? "" : " (the window is not active)");
    if (windowKeyboardLog().enabled(LogLevel::Debug)) {
        // What went back, in order: k/K a key's press/release, b/B a button's, m a move.
        std::string order;
        for (const auto& key : keys) {
            switch (gdk_event_get_event_type(static_cast<GdkEvent*>(const_cast<void*>(key.get())))) {
            case GDK_KEY_PRESS: order += 'k'; break;
            case GDK_KEY_RELEASE: order += 'K'; break;
            case GDK_BUTTON_PRESS: order += 'b'; break;
            case GDK_BUTTON_RELEASE: order += 'B'; break;
            default: order += 'm'; break;
            }
        }
        windowKeyboardLog().debug("Put back in this order: {}", pub(order));
    }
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
        "WindowKeyboardOwner put back",
        [this] {
            owner_.putBackEnded();
            check();
            return false;
        },
        G_PRIORITY_LOW);
}

std::shared_ptr<void> WindowKeyboardOwner::begin(KeyHold hold) {
    windowKeyboardLog().debug("Keys are held: {}", pub(std::string(keyHoldRule(hold).why)));
    return owner_.begin(hold);
}

void keyboardTargetChanged(GtkWidget* widget) {
    if (auto* owner = WindowKeyboardOwner::of(widget)) owner->recheck();
}

std::shared_ptr<void> beginKeyboardHold(GtkWidget* widget, KeyHold hold) {
    auto* owner = WindowKeyboardOwner::of(widget);
    return owner ? owner->begin(hold) : nullptr;
}

} // namespace penvarro::platform::gtk
