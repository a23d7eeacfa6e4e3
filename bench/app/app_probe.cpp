// Measures a desktop editor the way a user meets it, on an X server (Xvfb): it starts the
// program, notes when its window maps, types into it with XTest and watches the framebuffer
// for the typed text, times single keys from press to changed pixels, and adds up the memory
// (PSS) of the program and every process it started (when the first typed character shows, and
// once the program has settled).
//
// Usage: penvarro-app-probe [options] -- program [arguments...]
//   --size WxH          window size the probe gives the window after it maps (1000x700)
//   --band Y,H          rows of the window watched for text: from Y, H rows high (60,260)
//   --ready TEXT        a line of the program's output that reports its editor ready
//   --calibrate         type nothing; report the ink the idle window shows in the band
//   --threshold N       ink pixels in the band that mean text is visible (default 120)
//   --document          a document was opened: wait for its text instead of typing it
//   --keys N            key presses timed one by one (20)
//   --settle-ms N       time after the window maps before memory is read (5000)
//   --settled TEXT N    also wait for the Nth output line holding TEXT (and 1 s more) before
//                       reading memory: a program that loads more in the background is
//                       measured once it has (30 s at most)
//   --timeout-ms N      give up waiting for the window or the text after this long (30000)
//   --shot FILE         write the window as a PPM image at the end (to check the band)
//   --trace FILE        write each line of the program's output to FILE after the milliseconds
//                       from the launch at which it was read, with the probe's own steps (window
//                       mapped, first key typed, text visible) among them: a trace from exec on
//
// Prints one "name=value" line per figure; times in milliseconds from the launch.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <poll.h>
#include <set>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    int width = 1000, height = 700;
    int bandY = 60, bandH = 260;
    std::string ready;
    bool calibrate = false;
    bool document = false;
    long threshold = 120;
    int keys = 20;
    int settleMs = 5000;
    std::string settled;
    int settledCount = 0;
    int timeoutMs = 30000;
    std::string shot;
    std::string trace;
    std::vector<std::string> command;
};

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "app-probe: %s\n", message.c_str());
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    int i = 1;
    auto value = [&](const char* name) -> std::string {
        if (i + 1 >= argc) fail(std::string("missing value for ") + name);
        return argv[++i];
    };
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") {
            for (++i; i < argc; ++i) o.command.emplace_back(argv[i]);
            break;
        } else if (a == "--size") {
            if (std::sscanf(value("--size").c_str(), "%dx%d", &o.width, &o.height) != 2) fail("bad --size");
        } else if (a == "--band") {
            if (std::sscanf(value("--band").c_str(), "%d,%d", &o.bandY, &o.bandH) != 2) fail("bad --band");
        } else if (a == "--ready") {
            o.ready = value("--ready");
        } else if (a == "--trace") {
            o.trace = value("--trace");
        } else if (a == "--shot") {
            o.shot = value("--shot");
        } else if (a == "--calibrate") {
            o.calibrate = true;
        } else if (a == "--document") {
            o.document = true;
        } else if (a == "--threshold") {
            o.threshold = std::stol(value("--threshold"));
        } else if (a == "--settled") {
            o.settled = value("--settled");
            o.settledCount = std::stoi(value("--settled"));
        } else if (a == "--keys") {
            o.keys = std::stoi(value("--keys"));
        } else if (a == "--settle-ms") {
            o.settleMs = std::stoi(value("--settle-ms"));
        } else if (a == "--timeout-ms") {
            o.timeoutMs = std::stoi(value("--timeout-ms"));
        } else {
            fail("unknown option " + a);
        }
    }
    if (o.command.empty()) fail("no program given (after --)");
    return o;
}

int ignoreXErrors(Display*, XErrorEvent*) {
    return 0;
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The program's output, read line by line so that its ready report gets a time.
class OutputWatch {
public:
    OutputWatch(int fd, Clock::time_point start, FILE* trace) : fd_(fd), start_(start), trace_(trace) {}
    int fd() const { return fd_; }
    // Lines seen holding the `counted` text.
    int counted = 0;
    std::string countedText;
    // Reads what is there; true when a line holding `needle` arrived.
    bool drain(const std::string& needle) {
        char buffer[8192];
        bool seen = false;
        for (;;) {
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            pending_.append(buffer, static_cast<size_t>(n));
            size_t end;
            while ((end = pending_.find('\n')) != std::string::npos) {
                if (trace_) {
                    std::fprintf(trace_, "%9.1f  %s\n", msSince(start_), pending_.substr(0, end).c_str());
                }
                if (!needle.empty() && pending_.substr(0, end).find(needle) != std::string::npos) seen = true;
                if (!countedText.empty() && pending_.substr(0, end).find(countedText) != std::string::npos) ++counted;
                pending_.erase(0, end + 1);
            }
        }
        return seen;
    }

private:
    int fd_;
    Clock::time_point start_;
    FILE* trace_;
    std::string pending_;
};

// Grabs a rectangle of the root window (the framebuffer, as shown) through shared memory.
class Grabber {
public:
    Grabber(Display* d, int w, int h) : display_(d), width_(w), height_(h) {
        const int screen = DefaultScreen(d);
        image_ = XShmCreateImage(d, DefaultVisual(d, screen), static_cast<unsigned>(DefaultDepth(d, screen)), ZPixmap,
                                 nullptr, &shm_, static_cast<unsigned>(w), static_cast<unsigned>(h));
        if (!image_) fail("XShmCreateImage failed");
        shm_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line * image_->height),
                            IPC_CREAT | 0600);
        shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
        shm_.readOnly = False;
        XShmAttach(d, &shm_);
        XSync(d, False);
        shmctl(shm_.shmid, IPC_RMID, nullptr);
    }
    ~Grabber() {
        XShmDetach(display_, &shm_);
        XDestroyImage(image_);
        shmdt(shm_.shmaddr);
    }
    // Copies the rectangle at (x, y) of the screen into `pixels`.
    void grab(int x, int y, std::vector<uint32_t>& pixels) {
        XShmGetImage(display_, DefaultRootWindow(display_), image_, x, y, AllPlanes);
        pixels.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_));
        for (int row = 0; row < height_; ++row) {
            std::memcpy(&pixels[static_cast<size_t>(row) * static_cast<size_t>(width_)],
                        image_->data + static_cast<ptrdiff_t>(row) * image_->bytes_per_line,
                        static_cast<size_t>(width_) * 4);
        }
    }

private:
    Display* display_;
    int width_, height_;
    XImage* image_ = nullptr;
    XShmSegmentInfo shm_{};
};

int channelDistance(uint32_t a, uint32_t b) {
    int most = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)));
    }
    return most;
}

// Pixels that stand out from the band's background (its most common colour): text, carets, lines.
long inkOf(const std::vector<uint32_t>& pixels) {
    std::map<uint32_t, int> counts;
    for (size_t i = 0; i < pixels.size(); i += 7) ++counts[pixels[i] & 0xffffff];
    uint32_t background = 0;
    int best = -1;
    for (const auto& [colour, count] : counts) {
        if (count > best) best = count, background = colour;
    }
    long ink = 0;
    for (uint32_t p : pixels) ink += channelDistance(p, background) > 60;
    return ink;
}

long changedPixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    long changed = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) changed += channelDistance(a[i], b[i]) > 60;
    return changed;
}

// PSS of the process `root` and all its descendants, less the session bus helpers.
struct Memory {
    long pssKiB = 0;
    int processes = 0;
    std::map<std::string, long> byName;
};

Memory memoryOfTree(pid_t root) {
    std::map<pid_t, pid_t> parent;
    std::map<pid_t, std::string> name;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
            if (pid <= 0) continue;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            if (!std::getline(stat, line)) continue;
            const size_t open = line.find('('), close = line.rfind(')');
            if (open == std::string::npos || close == std::string::npos) continue;
            name[pid] = line.substr(open + 1, close - open - 1);
            std::istringstream rest(line.substr(close + 2));
            char state;
            pid_t ppid;
            rest >> state >> ppid;
            parent[pid] = ppid;
        }
        closedir(proc);
    }
    Memory memory;
    for (const auto& [pid, ppid] : parent) {
        bool inTree = false;
        for (pid_t p = pid; p > 1; p = parent.count(p) ? parent[p] : 0) {
            if (p == root) {
                inTree = true;
                break;
            }
        }
        if (!inTree) continue;
        const std::string& comm = name[pid];
        // (Names are cut to 15 characters.)
        if (comm.rfind("dbus-run-sessio", 0) == 0 || comm == "dbus-daemon" || comm == "env") continue;
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        std::string line;
        long pss = 0;
        while (std::getline(rollup, line)) {
            if (line.rfind("Pss:", 0) == 0) {
                pss = std::atol(line.c_str() + 4);
                break;
            }
        }
        memory.pssKiB += pss;
        memory.processes += 1;
        memory.byName[comm] += pss;
    }
    return memory;
}

class Probe {
public:
    explicit Probe(Options o) : o_(std::move(o)) {}

    int run() {
        display_ = XOpenDisplay(nullptr);
        if (!display_) fail("cannot open the display");
        XSetErrorHandler(ignoreXErrors);
        int event, error, major, minor;
        if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) fail("no XTest on this display");
        if (!XShmQueryExtension(display_)) fail("no MIT-SHM on this display");
        root_ = DefaultRootWindow(display_);
        XSelectInput(display_, root_, SubstructureNotifyMask);
        XSync(display_, False);
        key_ = XKeysymToKeycode(display_, XK_m);

        launch();
        const bool ok = measure();
        if (!o_.shot.empty() && window_ != 0) writeShot();
        finish();
        return ok ? 0 : 1;
    }

private:
    void launch() {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) fail("pipe failed");
        start_ = Clock::now();
        child_ = fork();
        if (child_ < 0) fail("fork failed");
        if (child_ == 0) {
            setpgid(0, 0);
            dup2(pipeFds[1], STDOUT_FILENO);
            dup2(pipeFds[1], STDERR_FILENO);
            close(pipeFds[0]);
            close(pipeFds[1]);
            std::vector<char*> args;
            for (auto& a : o_.command) args.push_back(a.data());
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        setpgid(child_, child_);
        close(pipeFds[1]);
        fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
        if (!o_.trace.empty()) {
            if (!(trace_ = std::fopen(o_.trace.c_str(), "w"))) fail("cannot write " + o_.trace);
            // Line by line, so that a probe stopped early leaves its trace.
            std::setvbuf(trace_, nullptr, _IOLBF, 0);
        }
        output_ = std::make_unique<OutputWatch>(pipeFds[0], start_, trace_);
        output_->countedText = o_.settled;
    }

    // Handles X events and the program's output for up to `ms`.
    void pump(double ms) {
        const auto until = Clock::now() + std::chrono::microseconds(static_cast<long>(ms * 1000));
        do {
            if (output_->drain(o_.ready) && readyMs_ < 0) readyMs_ = msSince(start_);
            while (XPending(display_)) {
                XEvent ev;
                XNextEvent(display_, &ev);
                if (ev.type == MapNotify && ev.xmap.event == root_ && window_ == 0) considerWindow(ev.xmap.window);
            }
            const double left = std::chrono::duration<double, std::milli>(until - Clock::now()).count();
            if (left <= 0) break;
            pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {output_->fd(), POLLIN, 0}};
            poll(fds, 2, static_cast<int>(std::min(left, 5.0)) + 1);
        } while (Clock::now() < until);
    }

    void considerWindow(Window w) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display_, w, &attributes)) return;
        if (attributes.override_redirect || attributes.width < 200 || attributes.height < 150) return;
        window_ = w;
        mapMs_ = msSince(start_);
        step("window mapped");
        XResizeWindow(display_, w, static_cast<unsigned>(o_.width), static_cast<unsigned>(o_.height));
        XSync(display_, False);
    }

    void focus() {
        Window focused;
        int revert;
        XGetInputFocus(display_, &focused, &revert);
        if (focused != window_) XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XTestFakeMotionEvent(display_, -1, windowX_ + o_.width / 2, windowY_ + o_.height / 2, CurrentTime);
        XFlush(display_);
    }

    void locate() {
        Window child;
        XTranslateCoordinates(display_, window_, root_, 0, 0, &windowX_, &windowY_, &child);
    }

    void tap() {
        XTestFakeKeyEvent(display_, key_, True, CurrentTime);
        XTestFakeKeyEvent(display_, key_, False, CurrentTime);
        XFlush(display_);
    }

    long bandInk(Grabber& grabber, std::vector<uint32_t>& pixels) {
        grabber.grab(windowX_, windowY_ + o_.bandY, pixels);
        return inkOf(pixels);
    }

    bool measure() {
        while (window_ == 0) {
            if (msSince(start_) > o_.timeoutMs) {
                std::printf("error=no window\n");
                return false;
            }
            pump(1);
        }
        locate();
        std::printf("map_ms=%.1f\n", mapMs_);
        Grabber band(display_, o_.width, o_.bandH);
        std::vector<uint32_t> pixels;

        if (o_.calibrate) {
            pump(std::max(0.0, 4000 - (msSince(start_) - mapMs_)));
            long most = 0;
            for (int i = 0; i < 50; ++i) {
                locate();
                most = std::max(most, bandInk(band, pixels));
                pump(20);
            }
            std::printf("ink_base=%ld\n", most);
            report();
            return true;
        }

        if (o_.document) {
            // The document's own text shows up in the band.
            for (;;) {
                pump(2);
                locate();
                if (bandInk(band, pixels) >= o_.threshold) break;
                if (msSince(start_) > o_.timeoutMs) {
                    std::printf("error=document text never showed\n");
                    return false;
                }
            }
            const double documentMs = msSince(start_);
            std::printf("document_ms=%.1f\n", documentMs);
            step("document text visible");
            pump(std::max(0.0, std::max(mapMs_ + o_.settleMs, documentMs + 2000) - msSince(start_)));
        } else {
            // Type a key every 20 ms from the moment the window maps until one shows.
            auto nextKey = Clock::now();
            bool typed = false;
            for (;;) {
                if (Clock::now() >= nextKey) {
                    locate();
                    focus();
                    tap();
                    if (!typed) step("first key typed");
                    typed = true;
                    nextKey += std::chrono::milliseconds(20);
                }
                if (bandInk(band, pixels) >= o_.threshold) break;
                if (msSince(start_) > o_.timeoutMs) {
                    std::printf("error=typed text never showed\n");
                    return false;
                }
                pump(1);
            }
            std::printf("first_char_ms=%.1f\n", msSince(start_));
            step("typed text visible");
            // What the program holds when the user can type, before it loads more in the
            // background.
            report("_first");
            pump(std::max(0.0, mapMs_ + o_.settleMs - msSince(start_)));
        }
        if (!o_.settled.empty()) {
            const auto waitStart = Clock::now();
            while (output_->counted < o_.settledCount && msSince(waitStart) < 30000) pump(10);
            pump(1000);
            std::printf("settled_ms=%.1f\n", msSince(start_));
        }
        if (!o_.ready.empty()) {
            if (readyMs_ >= 0) {
                std::printf("ready_ms=%.1f\n", readyMs_);
            } else {
                std::printf("ready_ms=nan\n");
            }
        }
        report();

        // Key press to changed pixels, one key at a time. What was typed at launch (a slow
        // program can have received many keys) goes first, so the caret is back in the band.
        locate();
        focus();
        if (!o_.document) {
            const KeyCode control = XKeysymToKeycode(display_, XK_Control_L);
            const KeyCode a = XKeysymToKeycode(display_, XK_a);
            const KeyCode backspace = XKeysymToKeycode(display_, XK_BackSpace);
            XTestFakeKeyEvent(display_, control, True, CurrentTime);
            XTestFakeKeyEvent(display_, a, True, CurrentTime);
            XTestFakeKeyEvent(display_, a, False, CurrentTime);
            XTestFakeKeyEvent(display_, control, False, CurrentTime);
            XTestFakeKeyEvent(display_, backspace, True, CurrentTime);
            XTestFakeKeyEvent(display_, backspace, False, CurrentTime);
            XFlush(display_);
            pump(1000);
        }
        std::vector<uint32_t> before, now;
        std::string samples;
        for (int i = 0; i < o_.keys; ++i) {
            pump(150 + (i % 5) * 7);
            band.grab(windowX_, windowY_ + o_.bandY, before);
            XTestFakeKeyEvent(display_, key_, True, CurrentTime);
            XFlush(display_);
            const auto pressed = Clock::now();
            double latency = -1;
            while (msSince(pressed) < 1000) {
                band.grab(windowX_, windowY_ + o_.bandY, now);
                if (changedPixels(before, now) >= 40) {
                    latency = msSince(pressed);
                    break;
                }
                pump(1);
            }
            XTestFakeKeyEvent(display_, key_, False, CurrentTime);
            XFlush(display_);
            char text[32];
            std::snprintf(text, sizeof text, "%s%.2f", samples.empty() ? "" : ",", latency);
            samples += text;
        }
        std::printf("key_ms=%s\n", samples.c_str());
        return true;
    }

    void writeShot() {
        locate();
        Grabber whole(display_, o_.width, o_.height);
        std::vector<uint32_t> pixels;
        whole.grab(windowX_, windowY_, pixels);
        FILE* f = std::fopen(o_.shot.c_str(), "wb");
        if (!f) return;
        std::fprintf(f, "P6\n%d %d\n255\n", o_.width, o_.height);
        for (uint32_t p : pixels) {
            const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                          static_cast<unsigned char>(p)};
            std::fwrite(rgb, 1, 3, f);
        }
        std::fclose(f);
    }

    // A step of the probe's own, in the trace.
    void step(const char* what) {
        if (trace_) std::fprintf(trace_, "%9.1f  -- probe: %s\n", msSince(start_), what);
    }

    // Memory now; `suffix` tells this reading from the main one.
    void report(const char* suffix = "") {
        const Memory memory = memoryOfTree(child_);
        std::printf("pss%s_mib=%.1f\nprocesses%s=%d\n", suffix, memory.pssKiB / 1024.0, suffix, memory.processes);
        std::string parts;
        for (const auto& [comm, pss] : memory.byName) {
            parts += (parts.empty() ? "" : ",") + comm + ":" + std::to_string(pss / 1024);
        }
        std::printf("pss_by_name%s=%s\n", suffix, parts.c_str());
        std::fflush(stdout);
    }

    void finish() {
        std::fflush(stdout);
        kill(-child_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(child_, nullptr, WNOHANG) == child_) {
                child_ = 0;
                break;
            }
            pump(20);
        }
        if (child_ != 0) {
            kill(-child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        XCloseDisplay(display_);
        if (trace_) std::fclose(trace_);
    }

    Options o_;
    Display* display_ = nullptr;
    Window root_ = 0, window_ = 0;
    int windowX_ = 0, windowY_ = 0;
    KeyCode key_ = 0;
    pid_t child_ = 0;
    Clock::time_point start_;
    FILE* trace_ = nullptr;
    std::unique_ptr<OutputWatch> output_;
    double mapMs_ = -1, readyMs_ = -1;
};

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return Probe(parse(argc, argv)).run();
}
