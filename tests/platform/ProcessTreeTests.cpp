// What the program reads of its own processes from /proc, against real processes: a file that
// cannot be read is "none" (never an exception), and a process that ended is no longer found.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/ProcessTree.h"
#include "TestSupport.h"

namespace processTreeTests {

using penvarro::platform::mainThreadProcessorTime;
using penvarro::platform::processNamedUnder;
using penvarro::platform::readProcessFile;

// A `sleep` started by this test, ended and waited for at the latest when it goes. Made once the
// child runs `sleep` (the pipe's end closes with the exec).
class Sleeper {
public:
    Sleeper() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ends[1]);
        char byte;
        while (::read(ends[0], &byte, 1) < 0 && errno == EINTR) {}
        ::close(ends[0]);
    }
    ~Sleeper() { end(); }
    pid_t pid() const { return pid_; }
    void end() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

TEST(ProcessTree, AFileThatCannotBeReadIsNoneNotAnException) {
    const penvarro::test::TempDir folder;
    const std::string own = "/proc/" + std::to_string(::getpid());
    struct Case {
        std::string path;
        bool readable;
    } cases[] = {
        {own + "/comm", true},
        // Opening a folder works; reading it fails (a stream's buffer throws there).
        {folder.path().string(), false},
        {own, false},
        {own + "/no-such-entry", false},
        {"/proc/0/stat", false},
    };
    for (const auto& c : cases) {
        std::optional<std::string> text;
        EXPECT_NO_THROW(text = readProcessFile(c.path)) << c.path;
        EXPECT_EQ(text.has_value(), c.readable) << c.path;
    }
    EXPECT_FALSE(readProcessFile(own + "/comm")->empty());
}

TEST(ProcessTree, AProcessThatEndedIsNoLongerFoundNorTimed) {
    Sleeper sleeper;
    ASSERT_GT(sleeper.pid(), 0);
    EXPECT_EQ(processNamedUnder(::getpid(), "sleep"), sleeper.pid());
    EXPECT_TRUE(mainThreadProcessorTime(sleeper.pid()).has_value());

    const pid_t gone = sleeper.pid();
    sleeper.end();
    EXPECT_FALSE(processNamedUnder(::getpid(), "sleep").has_value());
    EXPECT_FALSE(mainThreadProcessorTime(gone).has_value());
}

} // namespace processTreeTests
