#include "TestSupport.h"

#include <glib.h>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>
#include <vector>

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

namespace {

// The whole process (every thread: glibc's set*id calls reach them all) takes nobody's
// identity while it lives, and root's back after. The saved user ID stays root's, so the way
// back is open, yet with a nonzero effective ID the kernel grants no capability: file
// permissions bite as they do for a user.
class NobodyIdentity {
public:
    NobodyIdentity() {
        dumpable_ = ::prctl(PR_GET_DUMPABLE);
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody) {
            failure_ = "no nobody";
            return;
        }
        const int count = ::getgroups(0, nullptr);
        groups_.resize(static_cast<std::size_t>(std::max(count, 0)));
        if (count < 0 || ::getgroups(count, groups_.data()) != count) {
            failure_ = "could not read the groups";
            return;
        }
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody->pw_gid, nobody->pw_gid, 0) != 0 ||
            ::setresuid(nobody->pw_uid, nobody->pw_uid, 0) != 0) {
            failure_ = "could not drop privileges";
        }
    }
    ~NobodyIdentity() {
        // Root's again, in the order that allows it: the user first, then what needs root.
        if (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0 ||
            ::setgroups(groups_.size(), groups_.data()) != 0) {
            std::abort(); // the rest of the run would test nothing it claims to
        }
        // A change of identity leaves the process undumpable; it may make core files again.
        if (dumpable_ > 0) ::prctl(PR_SET_DUMPABLE, dumpable_);
    }
    NobodyIdentity(const NobodyIdentity&) = delete;
    NobodyIdentity& operator=(const NobodyIdentity&) = delete;

    const std::optional<std::string>& failure() const { return failure_; }

private:
    std::vector<gid_t> groups_;
    int dumpable_ = 0;
    std::optional<std::string> failure_;
};

} // namespace

std::string runAsNobody(const std::function<std::string()>& body) {
    // In this process, not a forked child: a child of a process with threads inherits their
    // locks and queues but not the threads, and work it hands to a background thread may never
    // run there.
    NobodyIdentity identity;
    if (identity.failure()) return *identity.failure();
    return body();
}

} // namespace penvarro::test
