// How long a note's pictures take to appear, as a user sees them: starts the program on an X
// server (Xvfb), watches the whole screen through shared memory and reports when every marker
// colour given is on screen (each picture of the note carries a block of its own colour). The
// program's window is given the whole screen as it maps, so a note's pictures all fit on it.
//
// Usage: penvarro-picture-clock [--timeout-ms N] [--pixels N] [--log FILE] RRGGBB... -- program [arguments...]
//   --pixels N      pixels of a colour (within 10 a channel) that count as the colour shown (200)
//   --timeout-ms N  give up after this long (60000)
//   --log FILE      the program's output
// Prints "pictures_ms=<ms from the launch>" (or "error=…"), and "colour_<RRGGBB>_ms=" for each.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "penvarro-picture-clock: %s\n", why.c_str());
    std::exit(2);
}

bool near(std::uint32_t pixel, std::uint32_t colour) {
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(static_cast<int>((pixel >> shift) & 0xff) - static_cast<int>((colour >> shift) & 0xff)) > 10)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    long timeoutMs = 60000, wanted = 200;
    std::string log = "/dev/null";
    std::vector<std::uint32_t> colours;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const std::string arg = argv[i];
        if (arg == "--timeout-ms" && i + 1 < argc)
            timeoutMs = std::atol(argv[++i]);
        else if (arg == "--pixels" && i + 1 < argc)
            wanted = std::atol(argv[++i]);
        else if (arg == "--log" && i + 1 < argc)
            log = argv[++i];
        else
            colours.push_back(static_cast<std::uint32_t>(std::strtoul(arg.c_str(), nullptr, 16)));
    }
    if (i + 1 >= argc || colours.empty()) fail("usage: [options] RRGGBB... -- program [arguments...]");

    Display* display = XOpenDisplay(nullptr);
    if (!display || !XShmQueryExtension(display)) fail("needs an X display with MIT-SHM");
    const int screen = DefaultScreen(display);
    const int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
    XShmSegmentInfo shm{};
    XImage* image = XShmCreateImage(display, DefaultVisual(display, screen),
                                    static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap, nullptr, &shm,
                                    static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!image) fail("XShmCreateImage failed");
    shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line * image->height), IPC_CREAT | 0600);
    shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    XShmAttach(display, &shm);
    XSync(display, False);
    shmctl(shm.shmid, IPC_RMID, nullptr);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);

    const auto start = Clock::now();
    const pid_t child = fork();
    if (child < 0) fail("fork failed");
    if (child == 0) {
        setpgid(0, 0);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
        }
        execvp(argv[i + 1], argv + i + 1);
        _exit(127);
    }
    setpgid(child, child);

    std::vector<long> seenAt(colours.size(), -1);
    auto elapsed = [&] {
        return static_cast<long>(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    };
    int status = 0;
    bool all = false;
    while (!all) {
        if (elapsed() > timeoutMs) break;
        if (waitpid(child, &status, WNOHANG) == child) break;
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify || event.xmap.event != DefaultRootWindow(display)) continue;
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, event.xmap.window, &attributes) || attributes.override_redirect ||
                attributes.width < 200 || attributes.height < 150)
                continue;
            XMoveResizeWindow(display, event.xmap.window, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height));
            XSync(display, False);
        }
        XShmGetImage(display, DefaultRootWindow(display), image, 0, 0, AllPlanes);
        const long now = elapsed();
        all = true;
        for (std::size_t c = 0; c < colours.size(); ++c) {
            if (seenAt[c] >= 0) continue;
            long count = 0;
            for (int y = 0; y < height && count < wanted; ++y) {
                const auto* row = reinterpret_cast<const std::uint32_t*>(image->data + y * image->bytes_per_line);
                for (int x = 0; x < width && count < wanted; ++x) count += near(row[x] & 0xffffff, colours[c]);
            }
            if (count >= wanted)
                seenAt[c] = now;
            else
                all = false;
        }
        if (!all) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (std::size_t c = 0; c < colours.size(); ++c) std::printf("colour_%06X_ms=%ld\n", colours[c], seenAt[c]);
    if (all) {
        long last = 0;
        for (long at : seenAt) last = std::max(last, at);
        std::printf("pictures_ms=%ld\n", last);
    } else {
        std::printf("error=not every picture appeared\n");
    }
    kill(-child, SIGTERM);
    waitpid(child, &status, 0);
    XShmDetach(display, &shm);
    XDestroyImage(image);
    shmdt(shm.shmaddr);
    XCloseDisplay(display);
    return all ? 0 : 1;
}
