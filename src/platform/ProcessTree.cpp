#include "platform/ProcessTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <deque>
#include <set>
#include <sstream>
#include <string>

namespace penvarro::platform {

namespace {

std::string readSmallFile(const std::string& path) {
    return readProcessFile(path).value_or(std::string());
}

std::vector<pid_t> pidsIn(const std::string& text) {
    std::vector<pid_t> pids;
    std::istringstream in(text);
    for (long pid = 0; in >> pid;)
        if (pid > 0) pids.push_back(static_cast<pid_t>(pid));
    return pids;
}

// Every process a thread of `pid` started.
std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> children;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir) return children;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        for (pid_t child : pidsIn(readSmallFile(tasks + "/" + entry->d_name + "/children"))) children.push_back(child);
    }
    ::closedir(dir);
    return children;
}

std::string nameOf(pid_t pid) {
    std::string name = readSmallFile("/proc/" + std::to_string(pid) + "/comm");
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

} // namespace

std::optional<std::string> readProcessFile(const std::string& path) {
    // Read with the system's own calls: a stream would throw from inside its buffer when the
    // process ends between the open and the read (the read then fails with ESRCH).
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        ::close(fd);
        if (got < 0) return std::nullopt;
        return text;
    }
}

std::vector<pid_t> childrenOfMainThread() {
    const pid_t self = ::getpid();
    return pidsIn(readSmallFile("/proc/" + std::to_string(self) + "/task/" + std::to_string(self) + "/children"));
}

std::optional<pid_t> processNamedUnder(pid_t root, std::string_view name) {
    const std::string_view kept = name.substr(0, 15);
    std::deque<pid_t> queue{root};
    std::set<pid_t> seen;
    // A few levels suffice (a sandbox adds two); the bound keeps a strange tree from taking long.
    while (!queue.empty() && seen.size() < 64) {
        const pid_t pid = queue.front();
        queue.pop_front();
        if (!seen.insert(pid).second) continue;
        if (nameOf(pid) == kept) return pid;
        for (pid_t child : childrenOf(pid)) queue.push_back(child);
    }
    return std::nullopt;
}

std::optional<std::chrono::nanoseconds> mainThreadProcessorTime(pid_t pid) {
    const std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid);
    // The scheduler's own count, in nanoseconds, where the system keeps it.
    {
        std::istringstream in(readSmallFile(task + "/schedstat"));
        unsigned long long onProcessor = 0;
        if (in >> onProcessor) return std::chrono::nanoseconds(onProcessor);
    }
    // Else the clock ticks of user and system time (fields 14 and 15, after the name's ")").
    const std::string stat = readSmallFile(task + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream in(stat.substr(close + 1));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int index = 3; index <= 15 && in >> field; ++index) {
        if (index == 14) user = std::strtoull(field.c_str(), nullptr, 10);
        if (index == 15) system = std::strtoull(field.c_str(), nullptr, 10);
    }
    const long ticks = ::sysconf(_SC_CLK_TCK);
    if (!in || ticks <= 0) return std::nullopt;
    return std::chrono::nanoseconds((user + system) * (1'000'000'000ULL / static_cast<unsigned long long>(ticks)));
}

} // namespace penvarro::platform
