#pragma once

// What the end-to-end tests of the built program share: the program started as a child process
// on the test's X display with a fresh home folder and a private session bus, synthetic key
// presses (XTest), and helpers that read what it leaves behind.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "TestSupport.h"
#include "XKeyboard.h"
#include "platform/ProcessTree.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous: the machines that run these are busy, and the program starts WebKit processes.
constexpr auto patience = 180s;

// The program runs with its stall watchdog on: a main-loop turn over this fails the test on a
// quiet machine.
constexpr long stallLimitMs = 250;
// Above this load a core (4 on 8 cores) a long turn says more about the machine than about the
// program, and the check is skipped, saying so.
constexpr double quietLoadPerCore = 0.5;

// A process as /proc/<pid>/stat tells it: its parent, its name (as the system keeps it: 15
// bytes) and when it started (in clock ticks since boot).
struct ProcessEntry {
    pid_t parent = 0;
    std::string name;
    unsigned long long started = 0;
};

// Every process of the system, by pid.
inline std::map<pid_t, ProcessEntry> processTable() {
    std::map<pid_t, ProcessEntry> table;
    if (DIR* proc = ::opendir("/proc")) {
        while (dirent* entry = ::readdir(proc)) {
            const pid_t p = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
            if (p <= 0) continue;
            // A process may end while the table is read: it is then left out.
            const std::string text = penvarro::platform::readProcessFile("/proc/" + std::string(entry->d_name) +
                                                                         "/stat")
                                         .value_or("");
            const auto open = text.find('('), close = text.rfind(')');
            if (open == std::string::npos || close == std::string::npos) continue;
            std::istringstream rest(text.substr(close + 2));
            char state = 0;
            ProcessEntry process;
            rest >> state >> process.parent;
            // The start time is the 22nd field; the state was the 3rd and the parent the 4th.
            std::string field;
            for (int index = 5; index <= 22 && rest >> field; ++index)
                if (index == 22) process.started = std::strtoull(field.c_str(), nullptr, 10);
            process.name = text.substr(open + 1, close - open - 1);
            table.emplace(p, std::move(process));
        }
        ::closedir(proc);
    }
    return table;
}

// Whether `p` is `ancestor` or below it in `table`.
inline bool isAtOrBelow(const std::map<pid_t, ProcessEntry>& table, pid_t p, pid_t ancestor) {
    for (int depth = 0; p > 1 && depth < 64; ++depth) {
        if (p == ancestor) return true;
        auto it = table.find(p);
        if (it == table.end()) return false;
        p = it->second.parent;
    }
    return p == ancestor;
}

// The processes below `pid` whose name begins with `name` (cut to the 15 bytes the system
// keeps), the one started first first.
inline std::vector<pid_t> processesNamedBelow(pid_t pid, const std::string& name) {
    const auto table = processTable();
    std::vector<pid_t> found;
    for (const auto& [p, process] : table) {
        if (p != pid && process.name.rfind(name.substr(0, 15), 0) == 0 && isAtOrBelow(table, p, pid))
            found.push_back(p);
    }
    std::sort(found.begin(), found.end(), [&](pid_t a, pid_t b) { return table.at(a).started < table.at(b).started; });
    return found;
}

// The program's web processes (the pages of its editors), found below it in the process tree.
inline std::vector<pid_t> webProcessesOf(pid_t program) {
    return processesNamedBelow(program, "WebKitWebProcess");
}

// The peak resident memory (VmHWM) of `pid` and every process below it, in kilobytes.
inline long processTreePeakKilobytes(pid_t pid) {
    const auto table = processTable();
    long total = 0;
    for (const auto& [p, process] : table) {
        if (!isAtOrBelow(table, p, pid)) continue;
        std::ifstream status("/proc/" + std::to_string(p) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("VmHWM:", 0) == 0) total += std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return total;
}

// The machine's one-minute load average a core (all online cores: the load counts every
// process of the machine, whatever cores this test may use).
inline double loadPerCore() {
    double load = 0;
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1) load = 0;
        std::fclose(file);
    }
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    return load / static_cast<double>(cores > 0 ? cores : 1);
}

// The stalls the program's watchdog logged: each line's duration and text, and whether it came
// during the launch (before the program said its first window was drawn: nothing was on screen
// to freeze then; the launch is timed on its own).
struct LoggedStall {
    long ms = 0;
    std::string text;
    bool atLaunch = false;
};
inline std::vector<LoggedStall> stallsLogged(const std::string& log) {
    std::vector<LoggedStall> stalls;
    std::istringstream lines(log);
    bool launched = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("[Lifecycle] First window drawn") != std::string::npos) launched = true;
        const auto at = line.find("Stall: ");
        if (at == std::string::npos) continue;
        stalls.push_back({std::strtol(line.c_str() + at + 7, nullptr, 10), line.substr(at), !launched});
    }
    return stalls;
}

// The GLib, GTK and GIO criticals in a run's log (a failed precondition: a freed widget used, an
// object of the wrong type passed), from the program or its WebKit processes, which write to the
// same log. None is expected: the test that caused one fails, naming it.
// The line a test writes into a run's log when it kills a program that is still running.
constexpr const char* killedLine = "[test] the program was killed as its test ended";

inline std::vector<std::string> criticalsLogged(const std::string& log) {
    std::vector<std::string> criticals;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(killedLine) != std::string::npos) break;
        // WebKit's sandboxed helpers run as pid 2 of a namespace of their own and name no
        // program: what they log is WebKit's, not the program's.
        if (line.rfind("(process:2):", 0) == 0) continue;
        if (line.find("-CRITICAL **") != std::string::npos) criticals.push_back(line);
    }
    return criticals;
}

inline std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Polls `done` until it holds or `patience` runs out.
inline bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = patience) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return done();
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Reads `read` again until it gives `expected` or `patience` runs out, and returns the last
// reading: for what the program shows only once it has laid it out, and what a busy machine can
// report late (a pointer over a row), the end state rather than one early reading.
template <class Reading, class Read>
Reading readingThatSettlesOn(Read read, const Reading& expected) {
    Reading last;
    eventually([&] {
        last = read();
        return last == expected;
    });
    return last;
}

// Polls `done` while this process's main loop runs (a local server of the test answers there).
inline bool eventuallyServing(const std::function<bool()>& done, std::chrono::seconds limit = patience) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return done();
        while (g_main_context_iteration(nullptr, FALSE)) {}
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

inline std::size_t count(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

// Runs the real git with `args` in `folder` (an author of its own, no signing); true when it
// succeeded.
inline bool runGit(const fs::path& folder, const std::string& args) {
    const std::string command = "git -C '" + folder.string() +
                                "' -c user.name=Test -c user.email=test@example.invalid -c commit.gpgsign=false " +
                                args + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// A file the program cannot replace: immutable for root (which ignores permissions), else
// read-only together with its folder.
class WriteBlock {
public:
    explicit WriteBlock(fs::path file) : file_(std::move(file)) {
        if (::geteuid() == 0) {
            immutable_ = setImmutable(true);
        } else {
            ::chmod(file_.c_str(), 0444);
            ::chmod(file_.parent_path().c_str(), 0555);
        }
    }
    ~WriteBlock() { lift(); }
    bool active() const { return ::geteuid() != 0 || immutable_; }
    void lift() {
        if (lifted_) return;
        lifted_ = true;
        if (immutable_) {
            setImmutable(false);
        } else {
            ::chmod(file_.parent_path().c_str(), 0755);
            ::chmod(file_.c_str(), 0644);
        }
    }

private:
    bool setImmutable(bool on) {
        const int fd = ::open(file_.c_str(), O_RDONLY);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }

    fs::path file_;
    bool immutable_ = false;
    bool lifted_ = false;
};

// The test's own X connection to the program's windows.
class Keyboard : public penvarro::test::XKeyboard {
public:
    Keyboard() {
        // The program's windows come and go while the test looks at them (an alert closing):
        // a request about a window that is gone fails, and must not end the test process as
        // Xlib's default handler does. (Only here: in a test that runs GTK itself, GDK's own
        // handler must stay.)
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
};

// Types `text` into the focused widget, holding Shift for capitals and for the symbols a path
// may hold that need it.
inline void typePath(Keyboard& keyboard, const std::string& text) {
    for (char c : text) {
        if (std::isupper(static_cast<unsigned char>(c))) {
            keyboard.press({XK_Shift_L}, static_cast<KeySym>(std::tolower(static_cast<unsigned char>(c))));
        } else if (c == '_') {
            keyboard.press({XK_Shift_L}, XK_minus);
        } else {
            keyboard.type(std::string(1, c));
        }
    }
}

// One run of the program.
class Program {
public:
    Program(const fs::path& executable, const std::vector<std::string>& arguments,
            std::map<std::string, std::string> env, const fs::path& log)
        : log_(log) {
        std::vector<std::string> args{executable.string()};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::map<std::string, std::string> environment;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const auto eq = entry.find('=');
            if (eq != std::string::npos) environment[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        for (auto& [key, value] : env) environment[key] = value;
        std::vector<std::string> envText;
        for (auto& [key, value] : environment) envText.push_back(key + "=" + value);
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : envText) envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        if (running()) {
            // What its WebKit processes log from here on is their losing the program, not the
            // path the test walked: the critical check reads the log only up to this line,
            // written before the kill so that nothing they log as it lands comes first.
            std::ofstream(log_, std::ios::app) << killedLine << "\n";
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    pid_t pid() const { return pid_; }
    bool running() {
        if (pid_ <= 0 || exited_) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            status_ = status;
            return false;
        }
        return true;
    }
    bool waitForExit() {
        return eventually([this] { return !running(); });
    }
    bool exitedCleanly() const { return exited_ && WIFEXITED(status_) && WEXITSTATUS(status_) == 0; }
    // How the program ended, for failure messages.
    std::string exitDescription() const {
        if (!exited_) return "still running";
        if (WIFSIGNALED(status_)) return "killed by signal " + std::to_string(WTERMSIG(status_));
        return "exit status " + std::to_string(WEXITSTATUS(status_));
    }
    std::string log() const { return readText(log_); }
    // Waits until the log holds `text` (false when the program ended first or patience ran out).
    bool logs(const std::string& text) {
        return eventually([&] { return log().find(text) != std::string::npos || !running(); }) &&
               log().find(text) != std::string::npos;
    }
    // Resident memory in kilobytes (0 when unknown).
    long residentKilobytes() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
        }
        return 0;
    }

private:
    fs::path log_;
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
};

// glibc's checking allocator where it is installed: a heap fault then ends the program (with
// "corrupted ..." and an abort) far more often than by chance, so a faulty exit shows. A program
// built with AddressSanitizer checks its heap itself, and its allocator must be the only one.
inline std::map<std::string, std::string> heapCheckingEnvironment() {
#if defined(__SANITIZE_ADDRESS__)
    return {};
#endif
    for (const char* library :
         {"/usr/lib/x86_64-linux-gnu/libc_malloc_debug.so.0", "/usr/lib/aarch64-linux-gnu/libc_malloc_debug.so.0",
          "/usr/lib64/libc_malloc_debug.so.0", "/lib64/libc_malloc_debug.so.0"}) {
        if (fs::exists(library)) return {{"LD_PRELOAD", library}, {"MALLOC_CHECK_", "3"}};
    }
    return {{"MALLOC_CHECK_", "3"}};
}

// A private session bus, so that the program's single-instance name is the test's own. With a
// `configFolder`, the bus starts no services of the machine (no desktop portal answers, so GTK
// shows its own dialogs); its configuration is written there.
class SessionBus {
public:
    explicit SessionBus(const std::optional<fs::path>& configFolder = std::nullopt) {
        std::string configArgument = "--session";
        if (configFolder) {
            const auto config = *configFolder / "session-bus.conf";
            std::ofstream(config)
                << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                   "<auth>EXTERNAL</auth><policy context=\"default\">"
                   "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                   "<allow own=\"*\"/></policy></busconfig>\n";
            configArgument = "--config-file=" + config.string();
        }
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const char* argv[] = {"dbus-daemon", configArgument.c_str(), "--nofork", "--print-address=1", nullptr};
        if (posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (pid_ > 0) {
            std::string line;
            char c = 0;
            while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
            address_ = line;
        }
        ::close(out[0]);
    }
    ~SessionBus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

// A window manager (openbox) on the test's display for as long as this lives: the program's
// windows are then framed, placed and given the keyboard as on a desktop, where focus can go
// other ways than on a bare X server. Every test program has a display of its own
// (tests/support/own-display), so the manager sees only this test's windows. `folder` holds
// its configuration (none of the user's) and its log.
class WindowManager {
public:
    explicit WindowManager(const fs::path& folder) : log_(folder / "openbox.log") {
        fs::create_directories(folder / "config");
        const std::string home = "HOME=" + folder.string();
        const std::string config = "XDG_CONFIG_HOME=" + (folder / "config").string();
        std::vector<std::string> envText;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_CONFIG_HOME=", 0) != 0) envText.push_back(entry);
        }
        envText.push_back(home);
        envText.push_back(config);
        std::vector<char*> envp;
        for (auto& entry : envText) envp.push_back(entry.data());
        envp.push_back(nullptr);
        const char* argv[] = {"openbox", "--sm-disable", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (posix_spawnp(&pid_, "openbox", &actions, nullptr, const_cast<char**>(argv), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (pid_ > 0) eventually([this] { return managing() || !alive(); }, std::chrono::seconds(60));
    }
    ~WindowManager() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // True once the manager runs the display (it names itself on the root window).
    bool managing() const {
        Display* display = XOpenDisplay(nullptr);
        if (!display) return false;
        const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                        &format, &items, &after, &data) == Success &&
                     data && items == 1;
        if (data) XFree(data);
        XCloseDisplay(display);
        return found && alive();
    }
    std::string log() const { return readText(log_); }

private:
    bool alive() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

    fs::path log_;
    pid_t pid_ = -1;
};

struct AppEndToEndTest : ::testing::Test {
    penvarro::test::TempDir dir;
    fs::path home = dir / "home";
    fs::path files = dir / "files";
    std::unique_ptr<SessionBus> bus;
    Keyboard keyboard;
    int runs = 0;
    // The highest load a core seen while the program ran (read at each launch and at the end).
    double busiest = 0;
    // Set by a test that loads the machine itself: its stalls are not checked.
    bool busyByDesign = false;
    // Set for the runs that follow, over the usual environment.
    std::map<std::string, std::string> extraEnvironment;

    void SetUp() override {
        if (!std::getenv("DISPLAY") || !keyboard.available()) GTEST_SKIP() << "needs an X display with XTest";
        keyboard.parkPointer();
        bus = std::make_unique<SessionBus>();
        if (bus->address().empty()) GTEST_SKIP() << "needs dbus-daemon";
        fs::create_directories(home / "config");
        fs::create_directories(files);
    }

    // A critical any run logged fails the test. Every stall the runs logged is printed; with PENVARRO_TEST_FAIL_ON_STALLS=1, one over the
    // limit after the launch fails the test when the machine was quiet all along. (Without it
    // the stalls are only printed: frames drawn on the processor, as on a display without a GPU,
    // can take that long on their own.)
    void TearDown() override {
        if (runs == 0) return;
        // A failure's message holds a whole log, which a long output may cut: the end of each
        // run's log is printed again, marked, where the test's own output ends.
        if (HasFailure()) {
            for (int run = 1; run <= runs; ++run) {
                const auto text = readText(dir / ("run-" + std::to_string(run) + ".log"));
                std::vector<std::string> lines;
                std::istringstream in(text);
                for (std::string line; std::getline(in, line);) {
                    lines.push_back(line.substr(0, 200));
                    if (lines.size() > 30) lines.erase(lines.begin());
                }
                for (const auto& line : lines) std::printf("[log end] run %d: %s\n", run, line.c_str());
            }
        }
        for (int run = 1; run <= runs; ++run) {
            for (const auto& line : criticalsLogged(readText(dir / ("run-" + std::to_string(run) + ".log"))))
                ADD_FAILURE() << "run " << run << " logged a critical: " << line;
        }
        busiest = std::max(busiest, loadPerCore());
        const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
        std::vector<std::string> over;
        for (int run = 1; run <= runs; ++run) {
            for (const auto& stall : stallsLogged(readText(dir / ("run-" + std::to_string(run) + ".log")))) {
                std::printf("[stalls] run %d%s: %s\n", run, stall.atLaunch ? " (launch)" : "", stall.text.c_str());
                if (stall.ms > stallLimitMs && !stall.atLaunch) over.push_back(stall.text);
            }
        }
        if (over.empty()) return;
        const char* failOnStalls = std::getenv("PENVARRO_TEST_FAIL_ON_STALLS");
        if (!failOnStalls || std::string(failOnStalls) != "1") {
            std::printf("[stalls] not checked (PENVARRO_TEST_FAIL_ON_STALLS=1 checks them): %zu stalls over %ld ms\n",
                        over.size(), stallLimitMs);
            return;
        }
        if (busyByDesign || busiest > quietLoadPerCore) {
            std::printf("[stalls] not checked: %s (load %.2f a core on %ld cores, quiet is %.2f or less); %zu stalls "
                        "over %ld ms\n",
                        busyByDesign ? "the test loads the machine itself" : "the machine is busy", busiest, cores,
                        quietLoadPerCore, over.size(), stallLimitMs);
            return;
        }
        std::string text;
        for (const auto& line : over) text += "\n  " + line;
        ADD_FAILURE() << "the program held its main loop for over " << stallLimitMs << " ms (load " << busiest
                      << " a core on " << cores << " cores):" << text;
    }

    fs::path file(const std::string& name, const std::string& text) {
        const auto path = files / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    void setDefaults(const nlohmann::json& values) {
        std::ofstream(home / "config" / "defaults.json") << values.dump(2);
    }

    fs::path sessionFile() const { return home / "state" / "session.json"; }
    fs::path socketPath() const { return dir / "cli.sock"; }

    // `extra` adds to (or overrides) the environment the program gets.
    std::unique_ptr<Program> launch(const std::vector<std::string>& arguments,
                                    const std::map<std::string, std::string>& extra = {}) {
        const auto log = dir / ("run-" + std::to_string(++runs) + ".log");
        busiest = std::max(busiest, loadPerCore());
        auto environment = heapCheckingEnvironment();
        for (const auto& [key, value] : extra) environment[key] = value;
        environment.merge(std::map<std::string, std::string>{
            {"PENVARRO_HOME", home.string()},
            // Its own command-line socket: parallel runs elsewhere
            // do not meet this one at the user's path.
            {"PENVARRO_SOCKET", socketPath().string()},
            {"XDG_DATA_HOME", (dir / "xdg-data").string()},
            {"XDG_STATE_HOME", (dir / "xdg-state").string()},
            {"DBUS_SESSION_BUS_ADDRESS", bus->address()},
            {"G_MESSAGES_DEBUG", "all"},
            {"PENVARRO_STALLS", "1"},
            {"PENVARRO_LOG_PRIVATE", "1"},
            {"GDK_BACKEND", "x11"},
            {"GTK_A11Y", "none"},
            {"NO_AT_BRIDGE", "1"},
        });
        for (const auto& [key, value] : extraEnvironment) environment[key] = value;
        return std::make_unique<Program>(PENVARRO_EXECUTABLE, arguments, std::move(environment), log);
    }

    // The program's first window (0 when none came before it ended or patience ran out).
    Window mainWindow(Program& program) {
        Window window = 0;
        eventually([&] {
            auto windows = keyboard.windowsOf(program.pid());
            if (!windows.empty()) window = windows.front();
            return window != 0 || !program.running();
        });
        return window;
    }

    // The program's mapped top-level (framed by the window manager, or not) whose title holds
    // `name`; 0 when none came.
    Window topLevelTitled(Program& program, const std::string& name) {
        Window found = 0;
        eventually([&] {
            found = findTopLevel(program.pid(), name);
            return found != 0 || !program.running();
        });
        return found;
    }

    static Window findTopLevel(pid_t pid, const std::string& name) {
        Display* display = XOpenDisplay(nullptr);
        if (!display) return 0;
        const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
        const Atom nameAtom = XInternAtom(display, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
        auto property = [&](Window window, Atom atom, Atom type) {
            Atom actual = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            std::string value;
            if (XGetWindowProperty(display, window, atom, 0, 1024, False, type, &actual, &format, &items, &after,
                                   &data) == Success &&
                data) {
                value = type == XA_CARDINAL ? std::to_string(*reinterpret_cast<unsigned long*>(data))
                                            : std::string(reinterpret_cast<const char*>(data), items);
                XFree(data);
            }
            return value;
        };
        std::function<Window(Window, int)> search = [&](Window parent, int depth) -> Window {
            Window root = 0, above = 0, *children = nullptr;
            unsigned n = 0;
            if (!XQueryTree(display, parent, &root, &above, &children, &n)) return 0;
            Window match = 0;
            for (unsigned i = 0; i < n && !match; ++i) {
                XWindowAttributes attributes;
                if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
                    continue;
                if (property(children[i], pidAtom, XA_CARDINAL) == std::to_string(pid) &&
                    property(children[i], nameAtom, utf8).find(name) != std::string::npos) {
                    match = children[i];
                } else if (depth > 0) {
                    match = search(children[i], depth - 1);
                }
            }
            if (children) XFree(children);
            return match;
        };
        const Window window = search(DefaultRootWindow(display), 2);
        XCloseDisplay(display);
        return window;
    }

    // Waits until the program's editor has taken the keyboard focus `times` times.
    static bool editorFocused(Program& program, std::size_t times = 1) {
        return eventually([&] {
                   return count(program.log(), "Editor took the keyboard focus") >= times || !program.running();
               }) &&
               program.running();
    }

    // Presses Ctrl+V in the focused editor until the program takes the press as the paste of a
    // picture; true once it did. A press is repeated only after the program said it found no
    // picture on the clipboard (it learns what another program put there a moment after that
    // program took it): a press it took pastes once, however long the picture's decode takes.
    bool pastePicture(Program& program) {
        const std::string took = "Keys are held: a pasted picture is being stored and referenced";
        const std::string noPicture = "A paste with no picture on the clipboard goes to the page";
        const std::size_t takenBefore = count(program.log(), took);
        for (int attempt = 0; attempt < 100 && program.running(); ++attempt) {
            const std::size_t passedBefore = count(program.log(), noPicture);
            keyboard.press({XK_Control_L}, XK_v);
            const auto answered = [&] {
                const auto log = program.log();
                return count(log, took) > takenBefore || count(log, noPicture) > passedBefore || !program.running();
            };
            if (!eventually(answered)) return false;
            if (count(program.log(), took) > takenBefore) return true;
            // Not taken, and nothing pasted: the next press after a pause.
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    // The sidebar rows of `window` the pointer comes over from the window's top down, as the
    // program reports them: "<row> <name> <title>", the title "plain" or the Git status class it
    // is drawn with ("git-modified"), "section" for a section header (a pin's name is empty),
    // until `wanted` rows were met. Only the outline on show reports rows. One reading can miss a
    // row the program reported late; `sidebarRowsBecome` reads until the rows are the ones expected.
    std::vector<std::string> sidebarRowsFromTheTop(Program& program, Window window, std::size_t wanted) {
        const auto [left, top] = keyboard.origin(window);
        const auto [width, height] = keyboard.size(window);
        // Off the sidebar first: a row under a pointer that stays is not reported again.
        keyboard.moveTo(left + width - 20, top + height - 20);
        std::vector<std::string> rows;
        const std::string report = "Pointer over row ";
        auto seen = program.log().size();
        for (int y = top + 40; y < top + height - 10 && rows.size() < wanted;) {
            keyboard.moveTo(left + 60, y);
            // Each new row the pointer comes over is reported; a place without a row is not.
            std::string fresh;
            eventually(
                [&] {
                    const auto log = program.log();
                    fresh = log.substr(std::min(seen, log.size()));
                    return fresh.find(report) != std::string::npos;
                },
                std::chrono::seconds(1));
            int next = y + 8;
            std::size_t parsed = 0;
            for (auto at = fresh.find(report); at != std::string::npos; at = fresh.find(report, at + 1)) {
                const auto end = fresh.find('\n', at);
                if (end == std::string::npos) break;
                parsed = end + 1;
                const auto line = fresh.substr(at + report.size(), end - at - report.size());
                const auto open = line.find(" ("), close = line.find(") at y "), to = line.find(" to ", close),
                           title = line.find(", title ");
                if (open == std::string::npos || close == std::string::npos || to == std::string::npos ||
                    title == std::string::npos)
                    continue;
                if (rows.size() < wanted)
                    rows.push_back(line.substr(0, open) + " " + line.substr(open + 2, close - open - 2) + " " +
                                   line.substr(title + 8));
                // On to the row below this one.
                next = std::max(next, top + std::atoi(line.c_str() + to + 4) + 4);
            }
            seen += parsed;
            y = next;
        }
        return rows;
    }

    // The sidebar's rows from the top (as sidebarRowsFromTheTop) once they are `expected`, or the
    // last reading.
    std::vector<std::string> sidebarRowsBecome(Program& program, Window window,
                                               const std::vector<std::string>& expected) {
        return readingThatSettlesOn([&] { return sidebarRowsFromTheTop(program, window, expected.size()); }, expected);
    }

    // The pages of each group in the session file, as file names ("-" for a page without one),
    // the selected one marked with "*".
    std::vector<std::string> savedGroups() const {
        std::vector<std::string> out;
        const auto json = nlohmann::json::parse(readText(sessionFile()), nullptr, false);
        if (json.is_discarded()) return {"<unreadable>"};
        for (const auto& group : json.at("groups")) {
            std::string line;
            const auto selected = group.at("selectedPage").get<std::size_t>();
            for (std::size_t i = 0; i < group.at("pages").size(); ++i) {
                const auto& page = group.at("pages")[i];
                if (!line.empty()) line += ",";
                line += page.is_null() ? "-" : fs::path(page.get<std::string>()).filename().string();
                if (i == selected) line += "*";
            }
            out.push_back(line);
        }
        return out;
    }

    void quit(Program&) { keyboard.press({XK_Control_L}, XK_q); }

    // Quits with Ctrl+Q and waits until the program has ended, normally.
    void quitAndExpectCleanExit(Program& program) {
        quit(program);
        ASSERT_TRUE(program.waitForExit()) << program.log();
        EXPECT_TRUE(program.exitedCleanly()) << program.exitDescription() << "\n" << program.log();
    }

    // Waits for the alert of a quit stopped by a failed save (a second window of the program,
    // with the keyboard), dismisses it and waits until only `main` is left.
    void dismissQuitSaveAlert(Program& program, Window main) {
        Window alert = 0;
        ASSERT_TRUE(eventually([&] {
            for (auto window : keyboard.windowsOf(program.pid())) {
                if (window != main && keyboard.hasFocus(window)) alert = window;
            }
            return alert != 0;
        })) << program.log();
        keyboard.press({}, XK_Return);
        ASSERT_TRUE(eventually([&] { return keyboard.windowsOf(program.pid()).size() == 1; })) << program.log();
    }

    // File > Export as PDF... in `main`, the save chooser told `pdf` from the keyboard; returns
    // once the PDF is written.
    void exportThroughChooser(Program& program, Window main, const fs::path& pdf) {
        ASSERT_TRUE(eventually([&] { return actionEnabled("exportPDF") == std::optional<bool>(true); }))
            << program.log();
        ASSERT_TRUE(activateAction("exportPDF")) << program.log();
        // GTK's own save dialog, with the keyboard in its name field.
        Window chooser = 0;
        ASSERT_TRUE(eventually([&] {
                        for (auto window : keyboard.windowsOf(program.pid())) {
                            if (window != main && keyboard.hasFocus(window)) chooser = window;
                        }
                        return chooser != 0 || !program.running();
                    }) &&
                    chooser != 0)
            << program.log();
        keyboard.press({XK_Control_L}, XK_a);
        typePath(keyboard, pdf.string());
        keyboard.press({}, XK_Return);
        ASSERT_TRUE(eventually([&] { return fs::exists(pdf) || !program.running(); }) && fs::exists(pdf))
            << program.log();
    }

    // Runs gdbus with `arguments` on the program's session bus; its output, none when the call
    // failed. `environment` adds to gdbus's ("LC_ALL=C.UTF-8" for text beyond ASCII, which it
    // otherwise prints as "?").
    std::optional<std::string> callBus(const std::vector<std::string>& arguments,
                                       const std::vector<std::string>& environment = {}) {
        int out[2];
        if (::pipe(out) != 0) return std::nullopt;
        std::vector<std::string> args{"gdbus", "call", "--session", "--dest", "com.penvarro.app"};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<std::string> envText{"DBUS_SESSION_BUS_ADDRESS=" + bus->address(), "PATH=/usr/bin:/bin"};
        envText.insert(envText.end(), environment.begin(), environment.end());
        std::vector<char*> envp;
        for (auto& entry : envText) envp.push_back(entry.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const bool started = posix_spawnp(&pid, "gdbus", &actions, nullptr, argv.data(), envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string text;
        char buffer[256];
        for (ssize_t n; started && (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
        ::close(out[0]);
        if (!started) return std::nullopt;
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
        return text;
    }

    // Whether the program's application action `name` is enabled now, as its menus show it
    // (asked over its session bus); none when the question went unanswered.
    std::optional<bool> actionEnabled(const std::string& name) {
        const auto text = callBus({"--object-path", "/com/penvarro/app", "--method", "org.gtk.Actions.Describe", name});
        // The answer reads "((true, signature '', [<false>]),)".
        if (!text) return std::nullopt;
        if (text->rfind("((true", 0) == 0) return true;
        if (text->rfind("((false", 0) == 0) return false;
        return std::nullopt;
    }

    // Activates the program's application action `name` with `parameter` (GVariant text, empty
    // for none) over its session bus, as a menu item does; true when the call went through.
    bool activateAction(const std::string& name, const std::string& parameter = {}) {
        return callBus({"--object-path", "/com/penvarro/app", "--method", "org.gtk.Actions.Activate", name,
                        parameter.empty() ? "[]" : "[<" + parameter + ">]", "{}"})
            .has_value();
    }

    // The menu bar as the program exports it on its session bus (every label of every menu, as
    // GVariant text); empty when the question went unanswered.
    std::string menuBarText(const std::vector<std::string>& environment = {}) {
        std::string groups = "[0";
        for (int i = 1; i <= 40; ++i) groups += "," + std::to_string(i);
        groups += "]";
        return callBus({"--object-path", "/com/penvarro/app/menus/menubar", "--method", "org.gtk.Menus.Start", groups},
                       environment)
            .value_or("");
    }
};

} // namespace
