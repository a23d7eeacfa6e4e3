/*
 * Checks that replacing a file either puts the complete new contents in place or leaves the target
 * and its folder as they were. The failure cases share one table: each row prepares a folder, a
 * forked child tries the write, and its exit status carries back the step that failed. The parent
 * then compares names and contents with those taken before, so a leftover temporary file shows as
 * an extra name.
 */
#include "platform/AtomicFileWriter.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace atomicFileWriterTests {

using penvarro::platform::AtomicFileWriter;
using penvarro::test::TempDir;
namespace fs = std::filesystem;

using Step = AtomicFileWriter::Error::Step;

// A set, because directory iteration has no fixed order.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Bytes that show a cut or a mix-up anywhere: more than one write's worth, each position its own.
std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    // Successive bytes step by 7 letters: a, h, o. Every 251 bytes the quotient adds one more, so
    // byte 251 is 'q' and blocks of a round size do not look alike.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return bytes;
}

TEST(AtomicFileWriterTests, ReplacesTheWholeFileWithTheGivenModeAndLeavesNothingBeside) {
    TempDir dir;
    const auto target = dir.write("settings.json", "old contents");
    // The odd size leaves a short last piece for any even buffer size.
    const auto bytes = patterned(3 * 1024 * 1024 + 17);

    auto written = AtomicFileWriter::replace(target, bytes, 0640);

    ASSERT_TRUE(written) << written.error().code;
    EXPECT_EQ(penvarro::test::readFile(target), bytes);
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask drops the file type and keeps the permission bits together with setuid, setgid and
    // sticky.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"settings.json"});

    // A new file and an empty one are written the same way.
    ASSERT_TRUE(AtomicFileWriter::replace(dir / "fresh", ""));
    EXPECT_EQ(penvarro::test::readFile(dir / "fresh"), "");
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"fresh", "settings.json"}));
}

// Runs `body` in a forked child (so that limits it sets stay there); answers its exit status.
int inChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    if (child == 0) ::_exit(body());
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal has no exit status; 255 stands for it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

TEST(AtomicFileWriterTests, AFailedWriteLeavesTheTargetAsItWasAndNoTemporaryFile) {
    struct Case {
        const char* what;
        std::function<fs::path(TempDir&)> prepare;
        Step step;
        // The write runs with the file size limited, so that a write fails part-way.
        bool sizeLimited = false;
    };
    const Case cases[] = {
        {"the folder is missing", [](TempDir& dir) { return dir / "missing" / "session.json"; }, Step::createTemporary},
        {"a folder with files is in the way",
         [](TempDir& dir) {
             // A file cannot be renamed over a folder, so this fails only at the last step, after
             // the temporary file was written.
             dir.write("session.json/inside", "kept");
             return dir / "session.json";
         },
         Step::rename},
        {"the disk refuses the bytes part-way", [](TempDir& dir) { return dir.write("session.json", "old contents"); },
         Step::write, true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto target = c.prepare(dir);
        const auto before = namesIn(dir.path());
        const auto oldContents = fs::is_regular_file(target) ? penvarro::test::readFile(target) : std::string();
        const auto bytes = patterned(256 * 1024);
        const int result = inChild([&] {
            // Past the limit the kernel sends SIGXFSZ, which would end the child. With the signal
            // ignored, write fails with an error instead, here after 64 of the 256 KiB.
            if (c.sizeLimited) {
                ::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{64 * 1024, 64 * 1024};
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 100;
            }
            auto written = AtomicFileWriter::replace(target, bytes);
            // 101 reports a write that succeeded against expectation, as 100 reports a limit that
            // could not be set.
            if (written) return 101;
            return static_cast<int>(written.error().step);
        });
        EXPECT_EQ(result, static_cast<int>(c.step)) << c.what;
        EXPECT_EQ(namesIn(dir.path()), before) << c.what;
        if (fs::is_regular_file(target)) {
            EXPECT_EQ(penvarro::test::readFile(target), oldContents) << c.what;
        }
        if (fs::is_directory(target)) {
            EXPECT_EQ(namesIn(target), std::set<std::string>{"inside"}) << c.what;
        }
    }
}

} // namespace atomicFileWriterTests
