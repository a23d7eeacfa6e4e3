// Types a burst of keys into the focused window of an X display, then Ctrl+S, the way a fast
// typist does, and times what a user waits for: when the saved file holds every typed key, and
// whether the window shows every key a short while after the last one.
//
// Usage: penvarro-key-burst [options] FILE
//   --keys N          keys typed (200), letters a-j over and over
//   --interval-ms N   from one key press to the next (12)
//   --shot-ms N       the window is looked at this long after the last key (250)
//   --timeout-ms N    give up waiting for the file after this long (60000)
// FILE is the document the window shows (saved by Ctrl+S). The keyboard focus must be in the
// editor. Prints name=value lines: typing_ms (first to last key), disk_ms (last key to the file
// holding every key), screen_complete (1 when the window at --shot-ms looked as it does once
// everything has settled, apart from the caret), changed_columns (the pixel columns where the two
// differ).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "key-burst: %s\n", why.c_str());
    std::exit(2);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Shot {
    int width = 0, height = 0;
    std::vector<unsigned long> pixels;
};

// The top-level window that holds the keyboard focus.
Window focusedTopLevel(Display* display) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == None || focus == PointerRoot) return 0;
    for (Window window = focus;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count)) return focus;
        if (children) XFree(children);
        if (parent == root || parent == 0) return window;
        window = parent;
    }
}

Shot grab(Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) fail("the window is gone");
    Shot shot;
    shot.width = attributes.width;
    shot.height = attributes.height;
    XImage* image = XGetImage(display, window, 0, 0, shot.width, shot.height, AllPlanes, ZPixmap);
    if (!image) fail("could not read the window");
    shot.pixels.resize(static_cast<std::size_t>(shot.width) * shot.height);
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) shot.pixels[y * shot.width + x] = XGetPixel(image, x, y);
    }
    XDestroyImage(image);
    return shot;
}

void key(Display* display, KeySym symbol, bool press) {
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, symbol), press ? True : False, CurrentTime);
}

} // namespace

int main(int argc, char** argv) {
    int keys = 200, intervalMs = 12, shotMs = 250, timeoutMs = 60000;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&] {
            if (i + 1 >= argc) fail("missing value for " + a);
            return std::atoi(argv[++i]);
        };
        if (a == "--keys") {
            keys = value();
        } else if (a == "--interval-ms") {
            intervalMs = value();
        } else if (a == "--shot-ms") {
            shotMs = value();
        } else if (a == "--timeout-ms") {
            timeoutMs = value();
        } else {
            file = a;
        }
    }
    if (file.empty()) fail("no file given");
    Display* display = XOpenDisplay(nullptr);
    if (!display) fail("no X display");
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) fail("no XTest");
    const Window window = focusedTopLevel(display);
    if (!window) fail("no focused window");

    std::string typed;
    for (int i = 0; i < keys; ++i) typed += static_cast<char>('a' + i % 10);
    const auto start = Clock::now();
    for (int i = 0; i < keys; ++i) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(i * intervalMs));
        const KeySym symbol = XK_a + (i % 10);
        key(display, symbol, true);
        key(display, symbol, false);
        XFlush(display);
    }
    const auto last = Clock::now();
    key(display, XK_Control_L, true);
    key(display, XK_s, true);
    key(display, XK_s, false);
    key(display, XK_Control_L, false);
    XFlush(display);

    std::this_thread::sleep_until(last + std::chrono::milliseconds(shotMs));
    const Shot early = grab(display, window);

    double diskMs = -1;
    while (Clock::now() - last < std::chrono::milliseconds(timeoutMs)) {
        if (readFile(file).find(typed) != std::string::npos) {
            diskMs = std::chrono::duration<double, std::milli>(Clock::now() - last).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Everything has arrived: the window as it stays.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const Shot settled = grab(display, window);
    std::set<int> columns;
    if (early.width == settled.width && early.height == settled.height) {
        // The header bar's title changes when the save ends: only the rows below it count.
        const int top = std::min(80, settled.height);
        for (int y = top; y < settled.height; ++y) {
            for (int x = 0; x < settled.width; ++x) {
                if (early.pixels[y * settled.width + x] != settled.pixels[y * settled.width + x]) columns.insert(x);
            }
        }
    }
    // The caret (on in one look, off in the other) spans a column or two.
    const bool complete = early.width == settled.width && columns.size() <= 3;
    std::printf("keys=%d\ninterval_ms=%d\n", keys, intervalMs);
    std::printf("typing_ms=%.1f\n", std::chrono::duration<double, std::milli>(last - start).count());
    std::printf("disk_ms=%.1f\n", diskMs);
    std::printf("screen_complete=%d\nchanged_columns=%zu\n", complete ? 1 : 0, columns.size());
    XCloseDisplay(display);
    return diskMs < 0 ? 1 : 0;
}
