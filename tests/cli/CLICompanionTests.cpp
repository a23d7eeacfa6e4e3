/*
 * Runs the real companion program as a child process against a CLISocketServer in the test's own
 * process, and checks its exit status, its error text and the paths the server was asked to open.
 * Child and server share one main loop on the test's thread: the server answers, and Process
 * learns of an exit, only while that loop runs, so tests wait through Process::wait and not with a
 * blocking call. The CLICompanion fixture supplies server, folders and records; the CLISocketPlace
 * tests build their own server and steer it through environment variables.
 */
#include "cli/CLISocketServer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <thread>

#include "CLITestSupport.h"
#include "platform/Paths.h"

namespace cLICompanionTests {

using namespace std::chrono_literals;
using nlohmann::json;
using penvarro::cli::CLISocketServer;
using penvarro::platform::FileURL;
using penvarro::test::ShortDir;
using penvarro::test::TempDir;

namespace {

const std::filesystem::path kCompanion = PENVARRO_COMPANION_PATH;

// What is known of a child so far. Until the exit watch in Process has fired, finished is false
// and exitStatus is -1, so a wait that ran out of time can be told from a real exit.
struct Outcome {
    bool finished = false;
    int exitStatus = -1;
    std::string standardError;
};

// Runs a program without blocking the main loop (the server lives there) and collects its
// exit status and standard error.
class Process {
public:
    Process(std::vector<std::string> argv, const std::filesystem::path& folder,
            const std::vector<std::pair<std::string, std::string>>& environment) {
        // The child gets a copy of this process's environment with the given pairs laid over it,
        // so variables a test sets or removes with EnvironmentOverride reach the child as well.
        gchar** envp = g_get_environ();
        for (const auto& [name, value] : environment) envp = g_environ_setenv(envp, name.c_str(), value.c_str(), TRUE);
        std::vector<char*> args;
        // These pointers lead into argv's own strings, so argv must stay unchanged until the spawn
        // call returns; the null marks the end of the list.
        for (auto& arg : argv) args.push_back(arg.data());
        args.push_back(nullptr);
        GError* error = nullptr;
        int errFD = -1;
        // Without G_SPAWN_DO_NOT_REAP_CHILD the child watch below could not collect the exit
        // status. G_SPAWN_SEARCH_PATH looks the program up in this process's PATH, not in a PATH
        // passed through `environment`.
        started_ = g_spawn_async_with_pipes(folder.c_str(), args.data(), envp,
                                            static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH),
                                            nullptr, nullptr, &pid_, nullptr, nullptr, &errFD, &error);
        g_strfreev(envp);
        // After a failed start no watch exists and errFD_ is still -1, so the destructor has
        // nothing to kill or close.
        if (!started_) {
            ADD_FAILURE() << "cannot start " << argv[0] << ": " << (error ? error->message : "");
            g_clear_error(&error);
            return;
        }
        errFD_ = errFD;
        // A blocking read in drain() would halt the main loop, and with it the server whose reply
        // the child may be waiting for.
        fcntl(errFD_, F_SETFL, O_NONBLOCK);
        // The watch keeps a bare pointer to this object, so the object must stay at its address
        // until the callback has run.
        g_child_watch_add(
            pid_,
            [](GPid pid, gint status, gpointer data) {
                auto* self = static_cast<Process*>(data);
                self->outcome_.finished = true;
                // Turns the raw wait status into a plain number: a normal exit with 0 gives 0, an
                // exit with 3 gives 3, and a death by signal gives 128 whichever signal it was.
                self->outcome_.exitStatus = g_spawn_check_wait_status(status, nullptr)
                                                ? 0
                                                : (WIFEXITED(status) ? WEXITSTATUS(status) : 128);
                g_spawn_close_pid(pid);
            },
            this);
    }
    // A child still running is killed, and the loop then runs for up to five seconds so that the
    // watch fires while the object it points to still exists.
    ~Process() {
        if (started_ && !outcome_.finished) {
            kill(pid_, SIGKILL);
            penvarro::test::runMainLoopUntil([&] { return outcome_.finished; }, 5s);
        }
        if (errFD_ >= 0) close(errFD_);
    }

    // Drains on every call, because a child that fills the pipe would block in its write and not
    // reach its exit.
    bool finished() {
        drain();
        return outcome_.finished;
    }
    // Polls finished() from the main loop until the child ends or the timeout passes. The further
    // 20 ms and the last drain pick up late events and output. The result refers to a member, so
    // it must not be used after the Process is gone.
    const Outcome& wait(std::chrono::milliseconds timeout = 30s) {
        penvarro::test::runMainLoopUntil([&] { return finished(); }, timeout);
        penvarro::test::runMainLoopFor(20ms);
        drain();
        return outcome_;
    }

private:
    void drain() {
        char chunk[1024];
        ssize_t n;
        // Stops at 0, when the writing end is closed, and at -1, which is also what a non-blocking
        // read gives when nothing is there yet.
        while (errFD_ >= 0 && (n = read(errFD_, chunk, sizeof chunk)) > 0) {
            outcome_.standardError.append(chunk, static_cast<std::size_t>(n));
        }
    }

    bool started_ = false;
    GPid pid_ = 0;
    int errFD_ = -1;
    Outcome outcome_;
};

// Starts a fresh server on its own socket for each test and records what it is asked to do. The
// handlers run inside Process::wait, on the test's thread, so the records need no lock.
class CLICompanion : public testing::Test {
protected:
    void SetUp() override {
        CLISocketServer::Options options;
        options.socketPath = dir / "s.sock";
        server = std::make_unique<CLISocketServer>(options);
        server->fileOpenHandler = [this](const std::vector<FileURL>& urls, bool wait) {
            std::vector<std::string> paths;
            for (const auto& url : urls) paths.push_back(url.path());
            opened.push_back(paths);
            if (onOpen) onOpen(urls, wait);
        };
        server->activationHandler = [this] { ++activations; };
        server->start();
        // start() is judged by its listener: a negative descriptor means it is not listening, and
        // the test body is then skipped.
        ASSERT_GE(server->listenerFD(), 0);
    }
    // The handlers use members declared after `server`, which are destroyed before it, so the
    // server is stopped while they still exist.
    void TearDown() override { server->stop(); }

    std::vector<std::pair<std::string, std::string>> environment() const {
        return {{"PENVARRO_SOCKET", server->options().socketPath.string()}};
    }
    // An empty folder means `files`, so relative names in args are resolved against that folder.
    std::unique_ptr<Process> runCompanion(std::vector<std::string> args, const std::filesystem::path& folder = {}) {
        args.insert(args.begin(), kCompanion.string());
        return std::make_unique<Process>(args, folder.empty() ? files.path() : folder, environment());
    }

    // Sockets go here and documents into `files`: a Unix socket address has room for only about a
    // hundred bytes of path.
    ShortDir dir;
    TempDir files;
    std::unique_ptr<CLISocketServer> server;
    // One entry for each call of the open handler, holding all the paths of that call.
    std::vector<std::vector<std::string>> opened;
    // Optional extra step for a test, called after the paths are recorded in `opened`.
    std::function<void(const std::vector<FileURL>&, bool)> onOpen;
    int activations = 0;
};

TEST_F(CLICompanion, OpensFilesWithAbsolutePaths) {
    files.write("notes.md", "# Notes\n");
    // Neither `b` nor other.txt is created here, yet the second path must arrive as other.txt
    // directly under the folder.
    auto run = runCompanion({"notes.md", files.path().string() + "/b/../other.txt"});
    const auto& outcome = run->wait();
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.standardError;
    ASSERT_EQ(opened.size(), 1u);
    // The expected paths go through FileURL as the received ones do, so both sides are written in
    // the same form.
    auto base = FileURL(files.path()).path();
    EXPECT_EQ(opened[0], (std::vector<std::string>{base + "/notes.md", base + "/other.txt"}));
}

TEST_F(CLICompanion, WithoutFilesActivates) {
    auto run = runCompanion({});
    EXPECT_EQ(run->wait().exitStatus, 0) << run->wait().standardError;
    EXPECT_EQ(activations, 1);
    EXPECT_TRUE(opened.empty());
}

TEST_F(CLICompanion, WaitReturnsOnlyAfterTheFileIsClosed) {
    auto file = files.write("message.txt", "text");
    auto run = runCompanion({"--wait", file.string()});
    // The file counts as waited for only once the request has reached the server; a close
    // signalled earlier would have no waiter to release.
    ASSERT_TRUE(penvarro::test::runMainLoopUntil([&] { return server->isWaitingFor(FileURL(file)); }));
    // Gives a companion that returns too early the time to do so, and the loop turns its exit
    // needs to be noticed.
    penvarro::test::runMainLoopFor(200ms);
    EXPECT_FALSE(run->finished()) << "the companion returned while its file was still open";

    server->signalFileClosed(FileURL(file));
    const auto& outcome = run->wait();
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.standardError;
}

TEST_F(CLICompanion, FailuresExitNonZeroWithAMessage) {
    auto tokenFile = server->options().tokenFilePath;
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* message;
    };
    std::vector<Case> cases = {
        {"error reply",
         [&] {
             std::ofstream(tokenFile) << "not-the-token";
             chmod(tokenFile.c_str(), 0600);
         },
         "Authentication failed"},
        {"token file readable by others", [&] { chmod(tokenFile.c_str(), 0644); }, "token file"},
        {"no token file", [&] { std::filesystem::remove(tokenFile); }, "token file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The restart comes before arrange(), so the damage to the token file is made while the
        // server is already running and is in place when the companion starts.
        server->stop();
        server->start();
        c.arrange();
        auto run = runCompanion({"x.md"});
        const auto& outcome = run->wait();
        EXPECT_NE(outcome.exitStatus, 0);
        EXPECT_NE(outcome.standardError.find(c.message), std::string::npos) << outcome.standardError;
        EXPECT_TRUE(opened.empty());
    }
}

TEST_F(CLICompanion, RefusesASocketThatIsNotTheUsers) {
    auto fake = dir / "fake.sock";
    std::ofstream(fake) << "not a socket";
    // PENVARRO_APP names a program that does not exist, so the companion cannot start a real one
    // in place of the refused socket.
    auto run = std::make_unique<Process>(std::vector<std::string>{kCompanion.string(), "x.md"}, files.path(),
                                         std::vector<std::pair<std::string, std::string>>{
                                             {"PENVARRO_SOCKET", fake.string()}, {"PENVARRO_APP", "/nonexistent"}});
    const auto& outcome = run->wait();
    EXPECT_NE(outcome.exitStatus, 0);
    EXPECT_NE(outcome.standardError.find("not the user's own socket"), std::string::npos) << outcome.standardError;
}

TEST_F(CLICompanion, ReplyThatIsNotJSONIsAnError) {
    // A stand-in server that answers nonsense.
    auto path = dir / "odd.sock";
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Listening before the companion starts lets its connection queue up even if the thread has
    // not reached accept yet.
    ASSERT_EQ(listen(listener, 1), 0);
    // accept and recv block, so they need a thread of their own; this one must keep running the
    // main loop to notice the companion's exit.
    std::thread answer([listener] {
        int fd = accept(listener, nullptr, nullptr);
        char chunk[4096];
        (void)!recv(fd, chunk, sizeof chunk, 0);
        (void)!send(fd, "<html>\n", 7, MSG_NOSIGNAL);
        close(fd);
    });
    auto run = std::make_unique<Process>(
        std::vector<std::string>{kCompanion.string(), "x.md"}, files.path(),
        std::vector<std::pair<std::string, std::string>>{{"PENVARRO_SOCKET", path.string()}});
    const auto& outcome = run->wait();
    answer.join();
    close(listener);
    EXPECT_NE(outcome.exitStatus, 0);
    EXPECT_NE(outcome.standardError.find("unexpected reply"), std::string::npos) << outcome.standardError;
}

TEST_F(CLICompanion, StartsTheProgramWhenNoneAnswersAndGivesUpAfterRetrying) {
    auto marker = files.path() / "started.txt";
    // The script writes its arguments to the marker file and exits without opening a socket, so
    // the companion's retries find nobody. The marker then shows which arguments it was started
    // with: the absolute path of a.md.
    auto fakeApp = files.write("fake-app", "#!/bin/sh\necho \"$@\" > '" + marker.string() + "'\n");
    chmod(fakeApp.c_str(), 0755);
    auto run = std::make_unique<Process>(
        std::vector<std::string>{kCompanion.string(), "a.md"}, files.path(),
        std::vector<std::pair<std::string, std::string>>{{"PENVARRO_SOCKET", (dir / "nobody.sock").string()},
                                                         {"PENVARRO_APP", fakeApp.string()}});
    const auto& outcome = run->wait(60s);
    ASSERT_TRUE(outcome.finished);
    EXPECT_NE(outcome.exitStatus, 0);
    EXPECT_NE(outcome.standardError.find("did not answer"), std::string::npos) << outcome.standardError;
    EXPECT_EQ(penvarro::test::readFile(marker), FileURL(files.path()).path() + "/a.md\n");
}

// Git waits for the companion as its editor and commits the message written meanwhile.
TEST_F(CLICompanion, GitCommitWaitsUntilTheMessageIsClosed) {
    auto repo = files.path() / "repo";
    std::filesystem::create_directories(repo);
    // The -c settings make the outcome independent of the user's Git configuration: a fixed
    // identity, no signing, no hooks. The lambda returns Outcome by value, so the result outlives
    // the local Process.
    auto git = [&](std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {}) {
        args.insert(args.begin(), {"git", "-c", "user.name=Test", "-c", "user.email=test@example.invalid", "-c",
                                   "commit.gpgsign=false", "-c", "core.hooksPath=/dev/null"});
        Process process(args, repo, env);
        return process.wait(60s);
    };
    ASSERT_EQ(git({"init", "-q"}).exitStatus, 0);
    std::ofstream(repo / "file.md") << "content\n";
    ASSERT_EQ(git({"add", "file.md"}).exitStatus, 0);

    int closesSignalled = 0;
    onOpen = [&](const std::vector<FileURL>& urls, bool wait) {
        ASSERT_TRUE(wait);
        // Copied because the timer uses it after this handler has returned. The handler must
        // return for the main loop to reach the timer.
        FileURL message = urls.front();
        // The user edits the message, then closes its tab a moment later.
        g_timeout_add(
            300,
            [](gpointer data) -> gboolean {
                // The pair is allocated for this one call: the callback deletes it and returns
                // G_SOURCE_REMOVE, so it cannot run again with a dead pointer.
                auto* context = static_cast<std::pair<CLISocketServer*, FileURL>*>(data);
                std::ofstream(context->second.fsPath(), std::ios::trunc) << "Edited in Penvarro\n";
                context->first->signalFileClosed(context->second);
                delete context;
                return G_SOURCE_REMOVE;
            },
            new std::pair<CLISocketServer*, FileURL>(server.get(), message));
        // Counted when the timer is set, not when it fires, so it says how often Git's editor
        // asked for a file.
        ++closesSignalled;
    };
    auto companionFolder = kCompanion.parent_path().string();
    // The companion's folder comes first so that GIT_EDITOR's bare name finds the built program
    // before an installed one.
    auto path = companionFolder + ":" + std::string(g_getenv("PATH") ? g_getenv("PATH") : "/usr/bin:/bin");
    auto commit = git({"commit", "-q"}, {{"GIT_EDITOR", "penvarro --wait"},
                                         {"PATH", path},
                                         {"PENVARRO_SOCKET", server->options().socketPath.string()}});
    EXPECT_EQ(commit.exitStatus, 0) << commit.standardError;
    EXPECT_EQ(closesSignalled, 1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(std::filesystem::path(opened[0][0]).filename(), "COMMIT_EDITMSG");

    // Process collects only standard error, so the shell sends the commit's subject to a file that
    // can be read back.
    Process show({"sh", "-c", "git log -1 --format=%s > subject.txt"}, repo, {});
    show.wait();
    std::string subject = penvarro::test::readFile(repo / "subject.txt");
    EXPECT_EQ(subject, "Edited in Penvarro\n");
}

} // namespace

// --- Where the socket lives ---

namespace {

// Sets (or, with nullptr, removes) an environment variable for the life of the object.
class EnvironmentOverride {
public:
    EnvironmentOverride(const char* name, const char* value) : name_(name) {
        // The old value is copied before setenv or unsetenv, either of which may invalidate the
        // pointer from getenv.
        if (const char* old = std::getenv(name)) saved_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~EnvironmentOverride() { saved_ ? setenv(name_, saved_->c_str(), 1) : unsetenv(name_); }

private:
    // Not copied, so the name must outlive the object, as a string literal does.
    const char* name_;
    std::optional<std::string> saved_;
};

} // namespace

TEST(CLISocketPlace, TheRuntimeFolderElseTheCacheFolderAndNeverAShareOne) {
    ShortDir runtime;
    // PENVARRO_SOCKET takes precedence over the folder rules, as the end of this test shows, so it
    // has to be out of the way first.
    EnvironmentOverride noSocket("PENVARRO_SOCKET", nullptr);
    {
        EnvironmentOverride own("XDG_RUNTIME_DIR", runtime.path().c_str());
        EXPECT_EQ(CLISocketServer::socketFolderInEnvironment(), runtime.path() / "penvarro");
        EXPECT_EQ(CLISocketServer::socketPathInEnvironment(), runtime.path() / "penvarro" / "penvarro.sock");
    }
    const auto fallback = penvarro::platform::Paths::cacheDir() / "socket";
    auto link = runtime.path() / "link";
    std::filesystem::create_symlink(runtime.path(), link);
    // Unset, empty, relative and symbolic link must each give the cache folder, the link even
    // though it leads to the very folder accepted above. The cast gives the null the same type as
    // the other entries.
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/run", link.c_str()}) {
        SCOPED_TRACE(value ? value : "(unset)");
        EnvironmentOverride other("XDG_RUNTIME_DIR", value);
        EXPECT_EQ(CLISocketServer::socketPathInEnvironment(), fallback / "penvarro.sock");
    }
    EnvironmentOverride given("PENVARRO_SOCKET", "/given/s.sock");
    EXPECT_EQ(CLISocketServer::socketPathInEnvironment(), std::filesystem::path("/given/s.sock"));
}

TEST(CLISocketPlace, ProgramAndCompanionMeetThereWhateverAnotherUserLeftAtTheOldPath) {
    ShortDir runtime;
    TempDir files;
    files.write("notes.md", "# Notes\n");
    EnvironmentOverride noSocket("PENVARRO_SOCKET", nullptr);
    EnvironmentOverride own("XDG_RUNTIME_DIR", runtime.path().c_str());
    // For user id 1000 this is /tmp/penvarro-1000.sock.
    const std::filesystem::path oldPath = "/tmp/penvarro-" + std::to_string(getuid()) + ".sock";
    auto target = runtime.path() / "target";
    std::ofstream(target) << "x";
    const std::vector<std::pair<const char*, std::function<void()>>> squatters = {
        {"file", [&] { std::ofstream(oldPath) << "taken"; }},
        {"folder", [&] { std::filesystem::create_directory(oldPath); }},
        {"symbolic link", [&] { std::filesystem::create_symlink(target, oldPath); }},
        {"a folder already at the new place, open to others",
         [&] {
             std::filesystem::create_directory(runtime.path() / "penvarro");
             ::chmod((runtime.path() / "penvarro").c_str(), 0755);
         }},
    };
    for (const auto& [name, squat] : squatters) {
        SCOPED_TRACE(name);
        // Only a squatter this test made is removed again.
        std::error_code ec;
        // symlink_status looks at the link itself, so even a dangling link counts as present. If
        // something is already there, the case runs with that and leaves it in place.
        const bool planted = !std::filesystem::exists(std::filesystem::symlink_status(oldPath, ec));
        if (planted) squat();

        CLISocketServer::Options options;
        options.socketPath = CLISocketServer::socketPathInEnvironment();
        options.privateFolder = CLISocketServer::socketFolderInEnvironment();
        CLISocketServer server(options);
        std::vector<std::string> opened;
        server.fileOpenHandler = [&](const std::vector<FileURL>& urls, bool) {
            for (const auto& url : urls) opened.push_back(url.path());
        };
        server.start();
        EXPECT_GE(server.listenerFD(), 0);
        struct stat st;
        // lstat does not follow links, so a link to a folder would fail the S_ISDIR check. In the
        // last case the folder was 0755 beforehand, and start() must have brought it to 0700.
        ASSERT_EQ(lstat((runtime.path() / "penvarro").c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);

        // The companion finds the same place by the same rules (no PENVARRO_SOCKET).
        Process run({kCompanion.string(), "notes.md"}, files.path(), {{"PENVARRO_APP", "/nonexistent"}});
        const auto& outcome = run.wait();
        EXPECT_EQ(outcome.exitStatus, 0) << outcome.standardError;
        EXPECT_EQ(opened, std::vector<std::string>{FileURL(files.path() / "notes.md").path()});
        server.stop();
        if (planted) std::filesystem::remove(oldPath, ec);
    }
}

TEST(CLISocketPlace, ASocketFolderThatIsALinkIsRefused) {
    ShortDir place;
    auto elsewhere = place.path() / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    std::filesystem::create_symlink(elsewhere, place.path() / "penvarro");
    CLISocketServer::Options options;
    options.privateFolder = place.path() / "penvarro";
    options.socketPath = options.privateFolder / "penvarro.sock";
    // Created before start() so that it catches the message start() logs.
    penvarro::platform::LogCapture capture;
    CLISocketServer server(options);
    server.start();
    EXPECT_EQ(server.listenerFD(), -1);
    EXPECT_TRUE(capture.contains("Failed to bind socket: the socket folder is not the user's own folder"));
    // The refusal must come before anything is written: no socket may turn up in the folder the
    // link leads to.
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    server.stop();
}

} // namespace cLICompanionTests
