#include "git/GitCommandRunner.h"

#include <glib.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <set>
#include <string_view>

#include "platform/BackgroundWork.h"
#include "platform/Log.h"

namespace penvarro::git {

namespace {

using Clock = std::chrono::steady_clock;

const platform::Logger& gitCommandRunnerLog() {
    static const platform::Logger log{"com.penvarro.app", "GitStatus"};
    return log;
}

std::mutex executableMutex;
std::string& executableStorage() {
    static std::string path = "/usr/bin/git";
    return path;
}

std::atomic<std::uint64_t> launches{0};

// Whether the time limit fired while the child was still running. Only this flag decides
// "timed out", and it is looked at before the exit status.
class ManagedAtomicFlag {
public:
    void set() { set_.store(true, std::memory_order_release); }
    bool isSet() const { return set_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> set_{false};
};

// A started child, kept unreaped until it has ended: while it is unreaped its process id
// cannot be given to another process, so a signal through this handle always reaches it.
class ChildProcess {
public:
    explicit ChildProcess(GPid pid) : pid_(pid) { pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
    ~ChildProcess() {
        if (!reaped_) {
            ::kill(pid_, SIGKILL);
            reap(0);
        }
        if (pidfd_ >= 0) ::close(pidfd_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reaps the child once it has ended (waits for it when `options` is 0). True once reaped.
    bool reap(int options = WNOHANG) {
        if (reaped_) return true;
        int status = 0;
        pid_t r;
        do {
            r = ::waitpid(pid_, &status, options);
        } while (r < 0 && errno == EINTR);
        if (r == pid_) {
            reaped_ = true;
            status_ = status;
        } else if (r < 0) {
            reaped_ = true; // reaped elsewhere: gone either way, never signal it again
            status_ = -1;
        }
        return reaped_;
    }
    bool isRunning() { return !reap(); }
    void signal(int sig) {
        if (isRunning()) ::kill(pid_, sig);
    }
    // Becomes readable when the child ends; -1 without kernel process descriptors.
    int pidfd() const { return pidfd_; }
    bool isReaped() const { return reaped_; }
    // The exit status, or 128 + the signal that ended it; -1 when unknown.
    int exitStatus() const {
        if (status_ < 0) return -1;
        if (WIFEXITED(status_)) return WEXITSTATUS(status_);
        if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
        return -1;
    }

private:
    GPid pid_;
    int pidfd_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

std::string joined(const std::vector<std::string>& arguments) {
    std::string text;
    for (const auto& a : arguments) {
        if (!text.empty()) text += ' ';
        text += a;
    }
    return text;
}

std::string secondsText(double seconds) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", seconds);
    return buffer;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Clock::duration seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(0.0, s)));
}

} // namespace

GitEnvironment sanitizedGitEnvironment(GitEnvironment environment) {
    environment["GIT_TERMINAL_PROMPT"] = "0";
    for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_COMMON_DIR"}) {
        environment.erase(name);
    }
    return environment;
}

GitEnvironment currentProcessEnvironment() {
    GitEnvironment environment;
    gchar** envp = g_get_environ();
    for (gchar** p = envp; p && *p; ++p) {
        std::string_view entry(*p);
        auto eq = entry.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        environment.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    g_strfreev(envp);
    return environment;
}

std::string gitExecutablePath() {
    std::lock_guard lock(executableMutex);
    return executableStorage();
}

void setGitExecutablePath(std::string path) {
    std::lock_guard lock(executableMutex);
    executableStorage() = std::move(path);
}

std::uint64_t gitLaunchCount() {
    return launches.load();
}

namespace {

// Runs git with `gitArguments` (everything after the executable) and `environment` as given;
// logs name the caller's `arguments`.
GitRunResult runPreparedGit(const std::vector<std::string>& gitArguments, const std::vector<std::string>& arguments,
                            const GitEnvironment& environment, double timeLimitSeconds, double graceSeconds,
                            bool quietExitStatus = false) {
    GitRunResult result;
    std::vector<std::string> argv{gitExecutablePath()};
    argv.insert(argv.end(), gitArguments.begin(), gitArguments.end());
    std::vector<const gchar*> cargv;
    for (const auto& a : argv) cargv.push_back(a.c_str());
    cargv.push_back(nullptr);

    std::vector<std::string> envStrings;
    for (const auto& [name, value] : environment) envStrings.push_back(name + "=" + value);
    std::vector<const gchar*> cenv;
    for (const auto& e : envStrings) cenv.push_back(e.c_str());
    cenv.push_back(nullptr);

    // These flags keep GLib on its posix_spawn path: a fork of a large program (the web view
    // lives in it) costs more than the git run itself. Everything the program opens is
    // close-on-exec, and standard input is /dev/null.
    const auto flags = GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_LEAVE_DESCRIPTORS_OPEN |
                                   G_SPAWN_STDIN_FROM_DEV_NULL | G_SPAWN_CLOEXEC_PIPES);
    GPid pid = 0;
    gint outFd = -1, errFd = -1;
    GError* launchError = nullptr;
    if (!g_spawn_async_with_pipes_and_fds(nullptr, cargv.data(), cenv.data(), flags, nullptr, nullptr, -1, -1, -1,
                                          nullptr, nullptr, 0, &pid, nullptr, &outFd, &errFd, &launchError)) {
        gitCommandRunnerLog().error("git launch failed: {}", launchError ? launchError->message : "unknown error");
        g_clear_error(&launchError);
        return result;
    }
    launches.fetch_add(1);
    result.launched = true;

    ChildProcess child(pid);
    ManagedAtomicFlag timedOut;
    std::string out;
    const auto limitAt = Clock::now() + seconds(timeLimitSeconds);
    Clock::time_point killAt = Clock::time_point::max(); // SIGKILL due (max: none)
    bool abandonedPipes = false;
    bool stopped = false;
    char buffer[65536];

    // Both pipes are drained together, so a child that fills standard error never stalls.
    for (;;) {
        child.reap();
        if (outFd < 0 && errFd < 0 && child.isReaped()) break;
        // A child ended by the limit may leave its pipes held by processes it started.
        if (timedOut.isSet() && child.isReaped()) break;

        Clock::time_point next = timedOut.isSet() ? killAt : limitAt;
        // The program is ending: git is stopped at once, whatever it was doing.
        if (platform::backgroundWorkStopping()) {
            stopped = true;
            child.signal(SIGKILL);
            break;
        }
        pollfd fds[4];
        int n = 0;
        int outIndex = -1, errIndex = -1;
        if (outFd >= 0) outIndex = n, fds[n++] = {outFd, POLLIN, 0};
        if (errFd >= 0) errIndex = n, fds[n++] = {errFd, POLLIN, 0};
        if (!child.isReaped() && child.pidfd() >= 0) fds[n++] = {child.pidfd(), POLLIN, 0};
        if (platform::backgroundStopDescriptor() >= 0) fds[n++] = {platform::backgroundStopDescriptor(), POLLIN, 0};
        int timeoutMs = -1;
        if (next != Clock::time_point::max()) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
            timeoutMs = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
        }
        // Without process descriptors the end of a child that closed its pipes is polled for.
        if (!child.isReaped() && child.pidfd() < 0 && (timeoutMs < 0 || timeoutMs > 10)) timeoutMs = 10;
        int ready = ::poll(fds, static_cast<nfds_t>(n), timeoutMs);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) {
            for (int index : {outIndex, errIndex}) {
                if (index < 0 || !(fds[index].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                int& fd = index == outIndex ? outFd : errFd;
                ssize_t got;
                do {
                    got = ::read(fd, buffer, sizeof buffer);
                } while (got < 0 && errno == EINTR);
                if (got > 0) {
                    (index == outIndex ? out : result.standardError).append(buffer, static_cast<size_t>(got));
                } else {
                    ::close(fd);
                    fd = -1;
                }
            }
        }
        const auto now = Clock::now();
        if (!timedOut.isSet() && now >= limitAt) {
            if (child.isRunning()) {
                timedOut.set();
                child.signal(SIGTERM);
                killAt = now + seconds(graceSeconds);
            } else {
                // The child is gone but something it started still holds the pipes open.
                abandonedPipes = true;
                break;
            }
        } else if (now >= killAt) {
            child.signal(SIGKILL);
            killAt = Clock::time_point::max();
        }
    }
    if (outFd >= 0) ::close(outFd);
    if (errFd >= 0) ::close(errFd);
    child.reap(0);
    result.exitStatus = child.exitStatus();
    result.timedOut = timedOut.isSet();

    const bool isShow = !arguments.empty() && arguments.front() == "show";
    const std::string command = joined(arguments);
    // The arguments of `show` name a file of the user's.
    if (stopped) {
        gitCommandRunnerLog().notice("git {} was stopped as the program ends", isShow ? std::string("show") : command);
        result.exitStatus = -1;
    } else if (result.timedOut) {
        if (isShow) {
            gitCommandRunnerLog().notice("git {} timed out after {}s and was terminated", platform::priv(command),
                                         secondsText(timeLimitSeconds));
        } else {
            gitCommandRunnerLog().notice("git {} timed out after {}s and was terminated", command,
                                         secondsText(timeLimitSeconds));
        }
    } else if (abandonedPipes) {
        gitCommandRunnerLog().notice("git {} ended but its output stayed open for {}s",
                                     isShow ? std::string("show") : command, secondsText(timeLimitSeconds));
    } else if (result.exitStatus != 0 && quietExitStatus) {
        // The caller judges the status itself.
    } else if (result.exitStatus != 0) {
        if (isShow) {
            gitCommandRunnerLog().notice("git {} exited {}: {}", platform::priv(command), result.exitStatus,
                                         platform::priv(result.standardError));
        } else {
            gitCommandRunnerLog().notice("git {} exited {}: {}", command, result.exitStatus,
                                         platform::priv(result.standardError));
        }
    } else {
        result.output = std::move(out);
        result.standardError.clear();
    }
    return result;
}

// The filter driver names the configuration of the repository at `root` defines (its own
// file, the files it includes, the user's and the system's), read with `git config`, which runs
// nothing. None when they could not be read.
std::optional<std::set<std::string>> readFilterDriverNames(const platform::FileURL& root,
                                                           const GitEnvironment& environment, double timeLimitSeconds,
                                                           double graceSeconds, bool& launched) {
    const std::vector<std::string> arguments{"config", "--null", "--name-only", "--get-regexp", "^filter\\."};
    auto run = runPreparedGit(sanitizedGitArguments(arguments, root, {}), arguments, environment, timeLimitSeconds,
                              graceSeconds, /*quietExitStatus=*/true);
    launched = run.launched;
    // Status 1: no such variable.
    if (!run.output && !(run.launched && !run.timedOut && run.exitStatus == 1)) return std::nullopt;
    return parseFilterDriverNames(run.output.value_or(""));
}

} // namespace

std::set<std::string> parseFilterDriverNames(std::string_view nullSeparatedKeys) {
    std::set<std::string> names;
    size_t start = 0;
    while (start < nullSeparatedKeys.size()) {
        size_t end = nullSeparatedKeys.find('\0', start);
        if (end == std::string_view::npos) end = nullSeparatedKeys.size();
        const std::string_view key = nullSeparatedKeys.substr(start, end - start);
        start = end + 1;
        // "filter.<name>.<variable>"; the name may itself hold dots.
        const size_t first = key.find('.');
        const size_t last = key.rfind('.');
        if (first == std::string_view::npos || last == first || key.substr(0, first) != "filter") continue;
        names.emplace(key.substr(first + 1, last - first - 1));
    }
    return names;
}

std::vector<std::string> sanitizedGitArguments(const std::vector<std::string>& arguments, const platform::FileURL& root,
                                               const std::set<std::string>& filterDriverNames) {
    // Nothing a repository names may run: no pager, editor, hooks, file-system monitor,
    // credential helper or signature program, and no bare repository found by walking up
    // (its configuration would be the folder's to choose).
    std::vector<std::string> argv{"--no-pager",
                                  "-c",
                                  "core.fsmonitor=false",
                                  "-c",
                                  "core.hooksPath=/dev/null",
                                  "-c",
                                  "core.editor=:",
                                  "-c",
                                  "sequence.editor=:",
                                  "-c",
                                  "credential.helper=",
                                  "-c",
                                  "log.showSignature=false",
                                  "-c",
                                  "safe.bareRepository=explicit"};
    // Every filter driver is emptied and made optional. The names come from the repository, so
    // they go through the environment, whole ("=" and all), never through "-c" text.
    for (const auto& name : filterDriverNames) {
        for (const char* variable : {".clean=", ".smudge=", ".process="}) {
            argv.push_back("--config-env=filter." + name + variable + std::string(kGitEmptyValueVariable));
        }
        argv.push_back("--config-env=filter." + name + ".required=" + std::string(kGitFalseValueVariable));
    }
    argv.insert(argv.end(), {"--no-optional-locks", "-C", root.path()});
    if (arguments.empty()) return argv;
    const std::string& command = arguments.front();
    argv.push_back(command);
    // Constant data, never destroyed: a git run on a background thread may still be starting while the
    // program ends and its static objects go.
    static constexpr std::string_view diffCommands[] = {"diff", "diff-files", "diff-index", "diff-tree", "log", "show"};
    // A text conversion or an external diff program is a command the repository names.
    if (std::find(std::begin(diffCommands), std::end(diffCommands), command) != std::end(diffCommands)) {
        argv.insert(argv.end(), {"--no-textconv", "--no-ext-diff"});
    }
    // A submodule's changes are looked for by git runs inside it, under its own configuration.
    if (command == "status" || command == "diff") argv.push_back("--ignore-submodules=dirty");
    argv.insert(argv.end(), arguments.begin() + 1, arguments.end());
    return argv;
}

bool gitCommandReadsWorkTreeFiles(std::string_view command) {
    // Constant data, never destroyed (background git runs ask this while the program may be ending).
    static constexpr std::string_view commands[] = {"status",   "diff",  "diff-files",  "diff-index",
                                                    "ls-files", "blame", "grep",        "add",
                                                    "checkout", "stash", "update-index"};
    return std::find(std::begin(commands), std::end(commands), command) != std::end(commands);
}

GitRunResult runGitProcess(const std::vector<std::string>& arguments, const platform::FileURL& root,
                           const GitEnvironment& environment, double timeLimitSeconds, double graceSeconds) {
    // `-C` into something that is not a folder can only fail; spare the process.
    if (root.isEmpty() || !isDirectory(root.path())) return {};
    GitEnvironment env = sanitizedGitEnvironment(environment);
    env[std::string(kGitEmptyValueVariable)] = "";
    env[std::string(kGitFalseValueVariable)] = "false";

    // Commands that read the work tree's files run the repository's filters on them; those are
    // read first and emptied. When they cannot be read, the command does not run.
    std::set<std::string> filterNames;
    if (!arguments.empty() && gitCommandReadsWorkTreeFiles(arguments.front())) {
        bool launched = false;
        auto names = readFilterDriverNames(root, env, timeLimitSeconds, graceSeconds, launched);
        if (!names) {
            // A launch failure is logged already.
            if (launched) {
                gitCommandRunnerLog().error("git {} not run: the repository's filter drivers could not be read",
                                            arguments.front());
            }
            return {};
        }
        filterNames = std::move(*names);
    }
    return runPreparedGit(sanitizedGitArguments(arguments, root, filterNames), arguments, env, timeLimitSeconds,
                          graceSeconds);
}

std::optional<std::string> runGitCommand(const std::vector<std::string>& arguments, const platform::FileURL& root,
                                         const GitEnvironment& environment, double timeLimitSeconds) {
    return runGitProcess(arguments, root, environment, timeLimitSeconds).output;
}

} // namespace penvarro::git
