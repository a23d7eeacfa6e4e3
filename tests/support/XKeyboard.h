#pragma once

// The test's own X connection: finds windows, gives them the focus and types into them through
// the X server (XTest), as a user's keyboard does. Header only: the test programs that include
// it link X11 and XTest.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace penvarro::test {

class XKeyboard {
public:
    // The server's key repeat goes off: a key's press and release are two events, and on a busy
    // machine the server can be kept from the release for longer than the repeat delay, which
    // types the key twice ("typeed").
    XKeyboard() : display_(XOpenDisplay(nullptr)) {
        if (!display_) return;
        XAutoRepeatOff(display_);
        XFlush(display_);
    }
    ~XKeyboard() {
        if (display_) XCloseDisplay(display_);
    }
    XKeyboard(const XKeyboard&) = delete;
    XKeyboard& operator=(const XKeyboard&) = delete;

    bool available() const {
        int event = 0, error = 0, major = 0, minor = 0;
        return display_ && XTestQueryExtension(display_, &event, &error, &major, &minor);
    }

    // Mapped top-levels of process `pid` (its windows and dialogs).
    std::vector<Window> windowsOf(pid_t pid) {
        std::vector<Window> out;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &n)) return out;
        const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", False);
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display_, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                   &after, &data) == Success &&
                data) {
                if (items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) {
                    out.push_back(children[i]);
                }
                XFree(data);
            }
        }
        if (children) XFree(children);
        return out;
    }

    // The window's title (_NET_WM_NAME), empty when it has none.
    std::string title(Window window) {
        const Atom name = XInternAtom(display_, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::string text;
        if (XGetWindowProperty(display_, window, name, 0, 1024, False, utf8, &type, &format, &items, &after, &data) ==
                Success &&
            data) {
            text.assign(reinterpret_cast<const char*>(data), items);
            XFree(data);
        }
        return text;
    }

    bool hasFocus(Window window) {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        return focus == window;
    }

    // Raises `window` and gives it the keyboard (there is no window manager to do it).
    void focus(Window window) {
        XRaiseWindow(display_, window);
        XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        XSync(display_, False);
    }

    // A window of the test's own, as another application's, shown and given the keyboard.
    Window showOtherApplicationWindow() {
        const Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 100, 0, 0, 0);
        XMapRaised(display_, window);
        XSync(display_, False);
        for (int tries = 0; tries < 6000; ++tries) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable) break;
            usleep(10000);
        }
        focus(window);
        return window;
    }

    // Asks the window to close, as a window manager's close button does.
    void close(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XSync(display_, False);
    }

    // Types `text` (letters, digits and the punctuation of the US layout, spaces and line breaks).
    void type(const std::string& text) {
        for (char c : text) {
            const KeySym symbol = c == ' ' ? XK_space : c == '\n' ? XK_Return : static_cast<KeySym>(c);
            press({}, symbol);
        }
    }

    // Presses `symbol` while holding `modifiers`.
    void press(const std::vector<KeySym>& modifiers, KeySym symbol) {
        for (auto m : modifiers) key(m, true);
        key(symbol, true);
        key(symbol, false);
        for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) key(*it, false);
        if (!bursting_) XSync(display_, False);
    }
    void press(KeySym symbol) { press({}, symbol); }

    // --- The pointer (root window coordinates) ---
    // Moves the pointer to (x, y).
    void moveTo(int x, int y) {
        XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
        XSync(display_, False);
    }
    // Moves the pointer to the screen's bottom-right corner, away from where windows open: a widget
    // an earlier case left under it would show its tooltip, a window of its own, in the next.
    void parkPointer() {
        const int screen = DefaultScreen(display_);
        moveTo(DisplayWidth(display_, screen) - 1, DisplayHeight(display_, screen) - 1);
    }
    // Presses or releases mouse button `button` (1 primary, 3 secondary) where the pointer is.
    void button(unsigned button, bool down) {
        XTestFakeButtonEvent(display_, button, down ? True : False, CurrentTime);
        XSync(display_, False);
    }
    // A click of `button` at (x, y).
    void click(int x, int y, unsigned which = 1) {
        moveTo(x, y);
        button(which, true);
        button(which, false);
    }
    // Where `window`'s top-left corner is on the screen.
    std::pair<int, int> origin(Window window) {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
        return {x, y};
    }
    // The size of `window` (0 × 0 when it cannot be read).
    std::pair<int, int> size(Window window) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display_, window, &attributes)) return {0, 0};
        return {attributes.width, attributes.height};
    }
    // The colour of one pixel of the screen as 0xRRGGBB (0 when it cannot be read).
    unsigned long pixel(int x, int y) {
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return 0;
        const unsigned long value = XGetPixel(image, 0, 0) & 0xffffff;
        XDestroyImage(image);
        return value;
    }

    // The key presses `keys` makes, sent to the X server in one go at the end.
    void burst(const std::function<void()>& keys) {
        bursting_ = true;
        keys();
        bursting_ = false;
        XSync(display_, False);
    }

    // Clicks the primary button at (x, y) inside `window` (its own coordinates) while holding
    // `modifiers`.
    void click(Window window, int x, int y, const std::vector<KeySym>& modifiers = {}) {
        int rootX = 0, rootY = 0;
        Window child;
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent(display_, -1, rootX, rootY, CurrentTime);
        XSync(display_, False);
        for (auto m : modifiers) key(m, true);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) key(*it, false);
        XSync(display_, False);
    }

private:
    void key(KeySym symbol, bool down) {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, symbol), down ? True : False, CurrentTime);
    }

    Display* display_;
    bool bursting_ = false;
};

} // namespace penvarro::test
