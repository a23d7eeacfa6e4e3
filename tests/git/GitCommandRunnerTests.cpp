/*
 * Runs real git and small shell scripts in temporary folders to pin down how a git run is
 * prepared, limited, reported and logged. Most tests build a repository, call the runner with the
 * current process environment, then read both the returned value and the captured log. Where git
 * itself must misbehave, a script is written first and the global executable path is pointed at it
 * until the test's scope ends. That path and the launch counter are state shared by the whole
 * process, so the order of override, run and count matters.
 */
#include "git/GitCommandRunner.h"
#include "git/GitRepositoryInfo.h"
#include "platform/Log.h"

#include "GitTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

namespace gitCommandRunnerTests {

using namespace penvarro;
using namespace penvarro::git;
using namespace penvarro::test::gittest;
using penvarro::platform::FileURL;
using penvarro::platform::LogCapture;
using penvarro::test::TempDir;

namespace {

// Points every run at `path` for the life of the object.
class ExecutableOverride {
public:
    // The old path is saved in the initializer list, before the body replaces it, so the
    // destructor has the true previous value to put back.
    explicit ExecutableOverride(std::string path) : saved_(gitExecutablePath()) {
        setGitExecutablePath(std::move(path));
    }
    // Restoring here also covers a test that leaves early through a failed ASSERT, which returns
    // from the test body. Without it, later tests would run against a script in a deleted folder.
    ~ExecutableOverride() { setGitExecutablePath(saved_); }

private:
    std::string saved_;
};

// A stand-in for git; like git in a repository without filter drivers, it answers the
// filter-name read that comes before a status with "none".
std::filesystem::path writeScript(const TempDir& dir, const std::string& name, const std::string& body) {
    // The arguments are joined and padded with a blank at each end, so the pattern matches whole
    // words even at the start or end of the command line. Exit status 1 with no output is how git
    // config reports that no key matched. Any other call falls through to the body.
    auto path = dir.write(name,
                          "#!/bin/sh\ncase \" $* \" in *\" config --null --name-only \"*) exit 1;; esac\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
}

FileURL folderURL(const std::filesystem::path& p) {
    return FileURL(p, true);
}

} // namespace

// The four repository-selecting variables must be dropped, the prompt must be forced off, and
// everything else must pass through untouched.
TEST(GitCommandRunnerTests, SanitizedEnvironmentTable) {
    struct Case {
        GitEnvironment caller;
        GitEnvironment expected;
    };
    // The prompt entry is set rather than merely added: a caller's "1" comes out as "0". An empty
    // caller environment still yields that one entry.
    const std::vector<Case> cases = {
        {{}, {{"GIT_TERMINAL_PROMPT", "0"}}},
        {{{"PATH", "/bin"}, {"HOME", "/home/u"}},
         {{"PATH", "/bin"}, {"HOME", "/home/u"}, {"GIT_TERMINAL_PROMPT", "0"}}},
        {{{"GIT_TERMINAL_PROMPT", "1"}}, {{"GIT_TERMINAL_PROMPT", "0"}}},
        {{{"GIT_DIR", "/x/.git"}, {"GIT_WORK_TREE", "/x"}, {"GIT_INDEX_FILE", "/x/i"}, {"GIT_COMMON_DIR", "/c"}},
         {{"GIT_TERMINAL_PROMPT", "0"}}},
        // Only the four names go; look-alikes and other git settings stay.
        {{{"GIT_DIRX", "a"}, {"GIT_CONFIG_GLOBAL", "/dev/null"}, {"GIT_DIR_", "b"}},
         {{"GIT_DIRX", "a"}, {"GIT_CONFIG_GLOBAL", "/dev/null"}, {"GIT_DIR_", "b"}, {"GIT_TERMINAL_PROMPT", "0"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitizedGitEnvironment(c.caller), c.expected);
}

TEST(GitCommandRunnerTests, CleanTreeGivesEmptyTextAndNonUTF8OutputStaysBytes) {
    TempDir tmp;
    initRepository(tmp.path());
    tmp.write("a.txt", "a\n");
    commitAll(tmp.path());
    auto out = runGitCommand({"status", "--porcelain", "-z"}, folderURL(tmp.path()), currentProcessEnvironment());
    ASSERT_TRUE(out.has_value());
    // An empty string is a successful answer and differs from no value, which means the run
    // failed. Callers can tell a clean tree from an error by this.
    EXPECT_EQ(*out, "");

    // A file name that is not UTF-8 reaches the caller as its bytes.
    std::string name = "caf\xe9.txt";
    // The hex escape ends at the dot, so the name holds the single byte 0xE9 followed by ".txt".
    // In UTF-8 that byte must be followed by continuation bytes, so the name is not valid text.
    tmp.write(name, "x");
    // With -z git prints paths verbatim and ends each with a NUL. Without it the odd byte would
    // come back quoted as an octal escape.
    out = runGitCommand({"status", "--porcelain", "-z", "--untracked-files=all"}, folderURL(tmp.path()),
                        currentProcessEnvironment());
    ASSERT_TRUE(out.has_value());
    // The terminator is built as a one-character string because a "\0" literal would be read as
    // empty and the NUL would be lost from the expected text.
    EXPECT_EQ(*out, std::string("?? ") + name + std::string(1, '\0'));
}

TEST(GitCommandRunnerTests, FailuresGiveNothingAndAreLogged) {
    TempDir tmp;
    initRepository(tmp.path());
    tmp.write("a.txt", "a\n");
    commitAll(tmp.path());
    LogCapture capture;

    // A path the last commit does not hold.
    auto show = runGitProcess({"show", "HEAD:missing.md"}, folderURL(tmp.path()), currentProcessEnvironment(), 30.0);
    // Partial or empty standard output is not handed out on a nonzero exit. The status and the
    // error text are still filled in, so a caller can tell a failed command from a failed launch.
    EXPECT_FALSE(show.output.has_value());
    EXPECT_TRUE(show.launched);
    EXPECT_FALSE(show.timedOut);
    // 128 is git's status for a fatal error.
    EXPECT_EQ(show.exitStatus, 128);
    EXPECT_NE(show.standardError.find("missing.md"), std::string::npos);
    EXPECT_TRUE(capture.contains(platform::LogLevel::Default, "exited 128: "));

    // Other commands show their arguments.
    auto verify = runGitCommand({"rev-parse", "--verify", "-q", "nosuchbranch"}, folderURL(tmp.path()),
                                currentProcessEnvironment());
    EXPECT_FALSE(verify.has_value());
    // With -q a failed verify prints nothing and exits 1, so the message ends right after the
    // colon and blank.
    EXPECT_TRUE(capture.contains("git rev-parse --verify -q nosuchbranch exited 1: "));
    for (const auto& line : capture.lines()) {
        EXPECT_EQ(line.subsystem, "com.penvarro.app");
        EXPECT_EQ(line.category, "GitStatus");
    }
}

TEST(GitCommandRunnerTests, CallerGitDirPointingElsewhereIsIgnored) {
    TempDir one, other;
    initRepository(one.path());
    initRepository(other.path());
    auto env = currentProcessEnvironment();
    // All three variables agree on the other repository, so if they reached git, the answer would
    // be that repository's top folder.
    env["GIT_DIR"] = (other.path() / ".git").string();
    env["GIT_WORK_TREE"] = other.path().string();
    env["GIT_INDEX_FILE"] = (other.path() / ".git" / "index").string();
    auto top = runGitCommand({"rev-parse", "--show-toplevel"}, folderURL(one.path()), env);
    ASSERT_TRUE(top.has_value());
    // Git prints the resolved path, so the expected side is made canonical too, in case the
    // temporary folder is reached through a link.
    EXPECT_EQ(stripGitLineFeed(*top), std::filesystem::canonical(one.path()).string());
}

TEST(GitCommandRunnerTests, MissingFolderOrExecutableGivesNothing) {
    TempDir tmp;
    initRepository(tmp.path());
    LogCapture capture;
    // Taken after the repository is set up, so that the setup's own runs cannot affect the
    // comparison.
    auto before = gitLaunchCount();
    // A folder that does not exist, or a file: nothing, and no process.
    EXPECT_FALSE(runGitCommand({"status"}, folderURL(tmp.path() / "gone"), currentProcessEnvironment()));
    auto file = tmp.write("file.txt", "x");
    EXPECT_FALSE(runGitCommand({"status"}, FileURL(file), currentProcessEnvironment()));
    EXPECT_EQ(gitLaunchCount(), before);
    EXPECT_TRUE(capture.lines().empty());

    // From here to the end of the test each launch fails, including those made inside detect.
    ExecutableOverride missing((tmp.path() / "no-such-git").string());
    auto result = runGitProcess({"status"}, folderURL(tmp.path()), currentProcessEnvironment(), 30.0);
    EXPECT_FALSE(result.output);
    EXPECT_FALSE(result.launched);
    auto launchLines = [&] {
        int n = 0;
        // The comparison yields 0 or 1, so the sum is the number of matching lines.
        for (const auto& l : capture.lines()) n += l.message.starts_with("git launch failed: ");
        return n;
    };
    EXPECT_EQ(launchLines(), 1);
    EXPECT_TRUE(capture.contains(platform::LogLevel::Error, "git launch failed: "));

    // Discovery answers "not a repository" after the one failed launch.
    EXPECT_FALSE(GitRepositoryInfo::detect(folderURL(tmp.path())).has_value());
    // One line from the direct run and one from detect: discovery stops at its first failed launch
    // instead of trying its remaining questions.
    EXPECT_EQ(launchLines(), 2);
}

TEST(GitCommandRunnerTests, ChildIgnoringTerminateIsKilledAfterTheGracePeriod) {
    TempDir tmp;
    // Ignored signals stay ignored across exec, so the sleeping child shrugs off SIGTERM.
    auto script = writeScript(tmp, "stubborn-git", "trap '' TERM\nexec sleep 60\n");
    ExecutableOverride stub(script.string());
    LogCapture capture;
    auto start = std::chrono::steady_clock::now();
    // The limit is 0.2 s and the grace period 0.3 s. SIGTERM goes out at the limit and is ignored,
    // so SIGKILL can follow no earlier than 200 + 300 = 500 ms after the start.
    auto result = runGitProcess({"status", "--porcelain"}, folderURL(tmp.path()), currentProcessEnvironment(), 0.2,
                                0.3);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(result.launched);
    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.output.has_value());
    // A child ended by a signal is reported the way a shell does it: 128 + 9 = 137 here.
    EXPECT_EQ(result.exitStatus, 128 + SIGKILL);
    EXPECT_TRUE(capture.contains(platform::LogLevel::Default,
                                 "git status --porcelain timed out after 0.200000s and was terminated"));
    // A timed-out run is logged once as such and must not also be logged as an ordinary nonzero
    // exit.
    EXPECT_FALSE(capture.contains("exited"));
    // Not before the limit and the grace period (no upper bound: busy machines are slow).
    EXPECT_GE(elapsed, std::chrono::milliseconds(500));
}

TEST(GitCommandRunnerTests, ChildEndedByTerminateIsReportedAsTimedOut) {
    TempDir tmp;
    auto script = writeScript(tmp, "slow-git", "exec sleep 60\n");
    ExecutableOverride stub(script.string());
    LogCapture capture;
    // The sleep dies from SIGTERM, so the 30 s grace period is not used up. The status is 128 + 15
    // = 143, which shows that no SIGKILL was needed.
    auto result = runGitProcess({"status"}, folderURL(tmp.path()), currentProcessEnvironment(), 0.2, 30.0);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 128 + SIGTERM);
    EXPECT_FALSE(result.output.has_value());
    EXPECT_TRUE(capture.contains("git status timed out after 0.200000s and was terminated"));
    EXPECT_FALSE(capture.contains("exited"));
}

TEST(GitCommandRunnerTests, LargeOutputOnBothPipesCompletes) {
    TempDir tmp;
    // Standard error filled first: reading standard output alone would stall this child.
    auto script = writeScript(tmp, "chatty-git",
                              "head -c 1048576 /dev/zero | tr '\\0' e >&2\n"
                              "head -c 1048576 /dev/zero | tr '\\0' o\n");
    ExecutableOverride stub(script.string());
    auto result = runGitProcess({"status"}, folderURL(tmp.path()), currentProcessEnvironment(), 30.0);
    EXPECT_FALSE(result.timedOut);
    ASSERT_TRUE(result.output.has_value());
    // Each stream carries 1 MiB, far more than a pipe holds, so the child can finish only if both
    // pipes are drained while it runs.
    EXPECT_EQ(result.output->size(), 1048576u);
    // Finding no other character shows that none of the "e" bytes from standard error were mixed
    // into the output.
    EXPECT_EQ(result.output->find_first_not_of('o'), std::string::npos);
}

} // namespace gitCommandRunnerTests
