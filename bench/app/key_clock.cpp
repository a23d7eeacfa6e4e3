// Times keys as the X server reports them and kills a program a set time after the last one: the
// clock of bench/crash_trials.sh. It listens for raw key events (XInput 2) on the root window,
// which the server sends to every listener whatever window has the focus, so each key is timed
// from the moment the server dispatched it to the program under test, not from when the typing
// tool asked for it.
//
// Usage: penvarro-key-clock KEYS DELAY_MS PID [TIMEOUT_MS]
//   Prints "ready" once it listens; then waits for KEYS key presses, and DELAY_MS milliseconds
//   after the last one sends SIGKILL to PID's process group (PID itself when it leads none).
//   Prints one line per key: "key N keycode K margin_ms M server_margin_ms S", M the time from
//   the key's event to the kill on this process's clock, S the same in the server's own time (the
//   server's time just after the kill, read by a property change round trip). Exits 2 when the
//   keys do not all come within TIMEOUT_MS (30000), without killing anything.
//
// Built by bench/crash_trials.sh: c++ -O2 key_clock.cpp -lX11 -lXi
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Key {
    int keycode;
    Clock::time_point seen;
    Time server;
};

// The server's current time: change a property of our own window and read the notice's stamp.
Time serverNow(Display* display, Window window) {
    Atom atom = XInternAtom(display, "PENVARRO_KEY_CLOCK", False);
    unsigned char byte = 0;
    XChangeProperty(display, window, atom, XA_INTEGER, 8, PropModeReplace, &byte, 1);
    XEvent event;
    XWindowEvent(display, window, PropertyChangeMask, &event);
    return event.xproperty.time;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s KEYS DELAY_MS PID [TIMEOUT_MS]\n", argv[0]);
        return 64;
    }
    const int keys = std::atoi(argv[1]);
    const auto delay = std::chrono::milliseconds(std::atoi(argv[2]));
    const pid_t pid = static_cast<pid_t>(std::atoi(argv[3]));
    const auto timeout = std::chrono::milliseconds(argc > 4 ? std::atoi(argv[4]) : 30000);

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    int opcode = 0, firstEvent = 0, firstError = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &firstEvent, &firstError)) {
        std::fprintf(stderr, "no XInput extension\n");
        return 1;
    }
    int major = 2, minor = 2;
    if (XIQueryVersion(display, &major, &minor) != Success) {
        std::fprintf(stderr, "no XInput 2\n");
        return 1;
    }
    Window root = DefaultRootWindow(display);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XIEventMask mask{XIAllMasterDevices, sizeof(bits), bits};
    XISelectEvents(display, root, &mask, 1);
    Window own = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, own, PropertyChangeMask);
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);

    std::vector<Key> seen;
    const auto giveUp = Clock::now() + timeout;
    while (static_cast<int>(seen.size()) < keys) {
        while (XPending(display) == 0) {
            if (Clock::now() > giveUp) {
                std::fprintf(stderr, "only %zu of %d keys came\n", seen.size(), keys);
                return 2;
            }
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, 50);
        }
        XEvent event;
        XNextEvent(display, &event);
        const auto now = Clock::now();
        if (event.type != GenericEvent || event.xcookie.extension != opcode) continue;
        if (!XGetEventData(display, &event.xcookie)) continue;
        if (event.xcookie.evtype == XI_RawKeyPress) {
            auto* raw = static_cast<XIRawEvent*>(event.xcookie.data);
            seen.push_back({raw->detail, now, raw->time});
        }
        XFreeEventData(display, &event.xcookie);
    }

    std::this_thread::sleep_until(seen.back().seen + delay);
    if (kill(-pid, SIGKILL) != 0) kill(pid, SIGKILL);
    const auto killed = Clock::now();
    const Time serverKilled = serverNow(display, own);
    // The kill's time of day as the program's log writes it, to compare with its lines.
    {
        const auto wall = std::chrono::system_clock::now();
        const std::time_t seconds = std::chrono::system_clock::to_time_t(wall);
        std::tm local{};
        localtime_r(&seconds, &local);
        const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()).count() %
                            1000;
        std::printf("killed_at %02d:%02d:%02d.%03lld\n", local.tm_hour, local.tm_min, local.tm_sec,
                    static_cast<long long>(millis));
    }
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const auto margin = std::chrono::duration_cast<std::chrono::milliseconds>(killed - seen[i].seen);
        std::printf("key %zu keycode %d margin_ms %lld server_margin_ms %ld\n", i + 1, seen[i].keycode,
                    static_cast<long long>(margin.count()), static_cast<long>(serverKilled - seen[i].server));
    }
    XCloseDisplay(display);
    return 0;
}
