#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <sigc++/connection.h>

#include "platform/KeyboardOwner.h"

namespace penvarro::platform::gtk {

// The toolkit's side of a top-level window's keyboard owner (platform::KeyboardOwner, which holds
// the logic and the table of holds): every key of the window meets it before any other key
// handling of the window, and waits while a hold is in force; once none is, the keys that waited
// are put back into the display's queue, in the order typed, and go where the keyboard is then,
// through the window's shortcuts and controllers as if just typed.
//
// A click keeps its place among the keys: a button pressed while keys wait, or while keys handed
// on may not have reached their place yet (an editor page takes them on its own schedule), waits
// behind them, with the pointer's moves and release until the button is up.
//
// A window manager may hold a click back while the keys typed after it go on (one that takes
// every click in a window first, to raise it, and then lets it go on): on X11 the owner hears from
// the display that a button went down over the window, and the keys that reach the window from
// then wait until that click has come and taken its place ahead of them (or the button is up and
// the click went elsewhere).
//
// Views that change where the keyboard goes say so: keyboardTargetChanged() when a place may
// have become ready (the owner looks again on a later turn), beginKeyboardHold() while they hand
// the keyboard on themselves. The window owns its owner. Main thread.
class WindowKeyboardOwner {
public:
    // The asked holds of the window: the first in force for `key` (the press or release on its
    // way, or null when the keys that wait ask whether they may go on), or none.
    using Ask = std::function<std::optional<KeyHold>(GdkEvent* key)>;
    // Calls `done` once the widget with the keyboard has taken every key it was handed so far
    // (an editor page takes them on its own schedule); at once when it takes them as they come.
    using Drain = std::function<void(GtkWindow* window, std::function<void()> done)>;
    // True when the place the keys go to does not answer: then no click waits behind the keys
    // (the window's own controls, such as a reload of what does not answer, must take it).
    using Unanswering = std::function<bool(GtkWindow* window)>;

    // Installs the owner on `window`, ahead of the key handling the window has so far (install it
    // after the window's own shortcuts). Once per window; a second call changes nothing.
    static void install(GtkWindow* window, Ask ask, Drain drain = {}, Unanswering unanswering = {});
    // The owner of `widget`'s window, or null.
    static WindowKeyboardOwner* of(GtkWidget* widget);

    ~WindowKeyboardOwner();
    WindowKeyboardOwner(const WindowKeyboardOwner&) = delete;
    WindowKeyboardOwner& operator=(const WindowKeyboardOwner&) = delete;

    // Looks again, on a later turn, whether the keys that wait may go on.
    void recheck();
    // A told hold: the keys wait until the token returned is dropped (and no other hold is in force).
    [[nodiscard]] std::shared_ptr<void> begin(KeyHold hold);
    // Runs `then` once every key typed before this call has reached its place and been taken
    // there; the keys typed from now on wait for `hold` until `then` has run (it may begin a
    // hold of its own, such as a tab closing).
    void afterKeysTypedBefore(KeyHold hold, std::function<void()> then);
    // Keys that passed and never reached their place wait again, ahead of those waiting now
    // (see KeyboardOwner::giveBack); begin a hold first, or they go on at once.
    void giveBack(const std::vector<KeyboardOwner::Key>& keys);

    // A button went down over the window at `time` (the display's clock) and has not reached the
    // window yet: the keys that come wait for it (see above).
    void clickComing(std::uint32_t time);
    // The button went up, and the click that came down is not on its way to the window any more.
    void clickNotComing();

    // When the window last had a key pressed (g_get_monotonic_time), 0 before the first.
    std::int64_t lastKeyPressTime() const { return lastKeyPress_; }

private:
    WindowKeyboardOwner(GtkWindow* window, Ask ask, Drain drain, Unanswering unanswering);

    static gboolean onEvent(GtkEventControllerLegacy* controller, GdkEvent* event, gpointer self);
    void check();
    void putBack();
    void runAfters();
    // How many of the waiting keys were typed after `event` (one the window manager held back).
    std::size_t typedAfter(GdkEvent* event) const;
    // How many of the waiting keys wait behind `key` (all of them when null).
    std::size_t waitingBehind(const void* key) const;

    struct After {
        std::shared_ptr<void> hold;
        std::function<void()> then;
        bool draining = false;
    };

    GtkWindow* window_;
    GdkDisplay* display_;
    KeyboardOwner owner_;
    Drain drain_;
    Unanswering unanswering_;
    std::vector<std::shared_ptr<After>> afters_;
    // Held weakly by the drains, which may answer after the window is gone.
    std::shared_ptr<WindowKeyboardOwner*> alive_;
    std::int64_t lastKeyPress_ = 0;
    // Key presses handed on since the place they went to was last known to have taken them all.
    std::size_t keysHandedOn_ = 0;
    // A button press waits: the pointer's moves and the release wait behind it.
    bool buttonWaits_ = false;
    // A click that went down over the window and has not reached it, and when it went down.
    std::shared_ptr<void> clickComing_;
    std::uint32_t clickComingTime_ = 0;
    // The last key that waited when the display told of that click (null: none): the keys that
    // reached the window since were typed after the click, whatever their time says (the
    // display's clock counts milliseconds).
    const void* clickComingBehind_ = nullptr;
    // The last event of such a click put in its place while its button is down: its moves and
    // its release go right behind it.
    const void* clickLast_ = nullptr;
    sigc::connection recheck_;
    sigc::connection poll_;
    sigc::connection putBackEnd_;
};

// Tells the owner of `widget`'s window that the place its keys go to may have become ready.
void keyboardTargetChanged(GtkWidget* widget);
// The keys of `widget`'s window wait for `hold` until the token is dropped; null when the window
// has no owner.
[[nodiscard]] std::shared_ptr<void> beginKeyboardHold(GtkWidget* widget, KeyHold hold);

} // namespace penvarro::platform::gtk
