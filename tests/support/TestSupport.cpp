#include "TestSupport.h"

#include <glib.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace penvarro::test {

bool runMainLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    GMainContext* context = g_main_context_default();
    // A 10 ms heartbeat so a blocking iteration wakes up to check the deadline. Below every
    // other source: when `done` takes longer than the beat (on a busy machine), a beat at the
    // default priority would be due at every turn and keep the loop from drawing frames and
    // running idles, the very things a test waits for.
    guint heartbeat = g_timeout_add_full(
        G_PRIORITY_LOW, 10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    bool result = true;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            result = done();
            break;
        }
        g_main_context_iteration(context, TRUE);
    }
    g_source_remove(heartbeat);
    return result;
}

void runMainLoopFor(std::chrono::milliseconds duration) {
    auto deadline = std::chrono::steady_clock::now() + duration;
    runMainLoopUntil([&] { return std::chrono::steady_clock::now() >= deadline; }, duration + std::chrono::seconds(1));
}

static std::filesystem::path scratchRoot() {
    // Build-tree file system: user xattrs work there, unlike on many tmpfs mounts.
    auto exe = std::filesystem::read_symlink("/proc/self/exe");
    auto root = exe.parent_path() / "scratch";
    std::filesystem::create_directories(root);
    return root;
}

// The scratch folder lies inside the project's own checkout when the build tree does: Git, run
// by the code under test or by a test, stops looking for a repository there, so a test's files
// are in a repository only when the test made one. Set before main, while no thread reads the
// environment.
static const bool kGitStopsAtScratch = [] {
    setenv("GIT_CEILING_DIRECTORIES", scratchRoot().c_str(), 0);
    return true;
}();

TempDir::TempDir(Reach reach) {
    std::string templ = reach == Reach::everyUser ? std::string("/tmp/penvarro-test-XXXXXX")
                                                  : (scratchRoot() / "t-XXXXXX").string();
    if (!mkdtemp(templ.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = templ;
    if (reach == Reach::everyUser) std::filesystem::permissions(path_, std::filesystem::perms(0755));
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        }
    }
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::string& name, const std::string& content) const {
    auto p = path_ / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
    return p;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

static std::filesystem::path& homeStorage() {
    static std::filesystem::path home;
    return home;
}

const std::filesystem::path& testHome() {
    return homeStorage();
}

void setUpTestHome() {
    std::string templ = (scratchRoot() / "home-XXXXXX").string();
    if (!mkdtemp(templ.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    homeStorage() = templ;
    setenv("PENVARRO_HOME", templ.c_str(), 1);
    // The program treats files in temporary folders apart (the sidebar and Git do not follow
    // them). The tests' folders lie wherever the build tree does, /tmp included, so for this
    // process and the programs it starts only a folder of the test home is temporary.
    const auto temporary = homeStorage() / "tmp";
    std::filesystem::create_directories(temporary);
    setenv("PENVARRO_TEMPORARY_DIRECTORIES", temporary.c_str(), 1);
}

void tearDownTestHome() {
    std::error_code ec;
    std::filesystem::remove_all(homeStorage(), ec);
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) saved_ = old;
    if (value) {
        setenv(name_.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    if (saved_) {
        setenv(name_.c_str(), saved_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

std::string runAsNobody(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) return "no nobody";
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string result = "could not drop privileges";
        if (::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 && ::setresuid(uid, uid, uid) == 0) {
            result = body();
        }
        (void)!::write(fds[1], result.data(), result.size());
        ::close(fds[1]);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string output;
    char buffer[1024];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return output;
}

} // namespace penvarro::test
