#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>

#include <sigc++/connection.h>

#include "platform/TypedKeyHold.h"

namespace penvarro::platform::gtk {

// The key hold of one top-level window (platform::TypedKeyHold with the toolkit's events): every
// key of the window meets it before any other key handling of the window, and waits while the
// place it goes to settles (whoever installs the hold says when that is); once the place is
// ready the keys that waited are put back into the display's queue, in the order typed, and go
// where the keyboard is then, through the window's shortcuts and controllers as if just typed.
//
// Views that change where the keyboard goes say so: keyboardTargetChanged() when a place may
// have become ready (the hold looks again on a later turn), beginKeyboardHandOff() while they
// hand the keyboard on themselves. The window owns its hold. Main thread.
class WindowKeyHold {
public:
    // Why the place `key` goes to cannot take it now (for the log), or null when it can; `key`
    // is the press or release on its way, or null when the hold asks whether the keys that wait
    // may go on.
    using Settling = std::function<const char*(GdkEvent* key)>;

    // Installs the hold on `window`, ahead of the key handling the window has so far (install it
    // after the window's own shortcuts). Once per window; a second call changes nothing.
    static void install(GtkWindow* window, Settling settling);
    // The hold of `widget`'s window, or null.
    static WindowKeyHold* of(GtkWidget* widget);

    ~WindowKeyHold();
    WindowKeyHold(const WindowKeyHold&) = delete;
    WindowKeyHold& operator=(const WindowKeyHold&) = delete;

    // Looks again, on a later turn, whether the keys that wait may go on.
    void recheck();
    // The keys wait until the token returned is dropped (and the place is ready).
    [[nodiscard]] std::shared_ptr<void> beginHandOff(const char* what);

    // When the window last had a key pressed (g_get_monotonic_time), 0 before the first.
    std::int64_t lastKeyPressTime() const { return lastKeyPress_; }

private:
    WindowKeyHold(GtkWindow* window, Settling settling);

    static gboolean onEvent(GtkEventControllerLegacy* controller, GdkEvent* event, gpointer self);
    const char* settling(GdkEvent* key) const;
    void check();
    void putBack();

    GtkWindow* window_;
    Settling settling_;
    platform::TypedKeyHold hold_;
    int handOffs_ = 0;
    std::int64_t lastKeyPress_ = 0;
    sigc::connection recheck_;
    sigc::connection poll_;
    sigc::connection putBackEnd_;
    // Held weakly by the hand-off tokens, which may outlive the window.
    std::shared_ptr<WindowKeyHold*> alive_;
};

// Tells the hold of `widget`'s window that the place its keys go to may have become ready.
void keyboardTargetChanged(GtkWidget* widget);
// The keys of `widget`'s window wait until the token is dropped; null when it has no hold.
[[nodiscard]] std::shared_ptr<void> beginKeyboardHandOff(GtkWidget* widget, const char* what);

} // namespace penvarro::platform::gtk
