#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace penvarro::test {

// Sets a process-wide value (a test configuration static) for one scope and puts the old value
// back when the scope ends, also when an ASSERT leaves the test early.
template <class T>
class ScopedOverride {
public:
    ScopedOverride(T& target, T value) : target_(target), saved_(std::move(target)) { target_ = std::move(value); }
    ~ScopedOverride() { target_ = std::move(saved_); }
    ScopedOverride(const ScopedOverride&) = delete;
    ScopedOverride& operator=(const ScopedOverride&) = delete;

private:
    T& target_;
    T saved_;
};

// Sets (or with nullopt removes) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

// Runs the default GLib main context until `done` returns true or `timeout` passes. The default
// is generous: on a busy machine a WebKit page can take many seconds to become ready.
// Returns whether `done` became true.
bool runMainLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Runs the default main context for `duration`, dispatching whatever is due.
void runMainLoopFor(std::chrono::milliseconds duration);

// A fresh folder that is removed with everything in it when the object goes away. It is
// made under the build tree (not /tmp, which is often tmpfs without user xattrs).
class TempDir {
public:
    // Where the folder is made.
    enum class Reach {
        // Under the build tree, which may lie where other users cannot go (root's home).
        thisUser,
        // Under /tmp, for a test that runs a step as another user: every user can reach it.
        everyUser,
    };

    explicit TempDir(Reach reach = Reach::thisUser);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Writes `content` to `name` (relative to the folder), creating parent folders.
    std::filesystem::path write(const std::string& name, const std::string& content) const;

private:
    std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);

// Runs `body` while the test process has dropped to the user nobody, so that file permissions
// bite as they do for a user (the tests run as root); answers what the body answered, or why
// it could not run. Root's identity comes back when the body ends, thrown or not.
std::string runAsNobody(const std::function<std::string()>& body);

// The folder PENVARRO_HOME points at for this test process (fresh for each run).
const std::filesystem::path& testHome();

} // namespace penvarro::test
