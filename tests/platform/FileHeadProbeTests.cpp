/*
 * Reads the first bytes of a file into a buffer supplied by the caller and tells whether the file
 * goes on after them. Anything but a readable regular file yields no value, and a separate query
 * tells folders from other files.
 */
#include "platform/FileHeadProbe.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <string>

namespace fileHeadProbeTests {

using penvarro::platform::FileHeadProbe;
using penvarro::test::TempDir;

TEST(FileHeadProbeTests, ReadsTheStartOfRegularFilesOnlyAndSaysWhetherMoreFollows) {
    TempDir dir;
    dir.write("short.txt", "abc");
    dir.write("exact.txt", std::string(8, 'x'));
    dir.write("long.txt", std::string(9, 'y'));
    std::filesystem::create_directory(dir / "folder");
    // Nobody writes to this pipe, so an ordinary blocking open for reading would hang the test.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::optional<std::string> head;
        bool longer;
    };
    // With the buffer of 8 bytes, 3 bytes give length 3, and exactly 8 fill it without more to
    // follow. Of 9 bytes, 8 are returned and the file counts as longer.
    const Case cases[] = {
        {"short.txt", "abc", false},
        {"exact.txt", std::string(8, 'x'), false},
        {"long.txt", std::string(8, 'y'), true},
        {"folder", std::nullopt, false},
        {"pipe", std::nullopt, false},
        {"missing", std::nullopt, false},
    };
    for (const auto& c : cases) {
        std::array<std::uint8_t, 8> buffer{};
        const auto head = FileHeadProbe::readHead((dir / c.name).string(), buffer);
        ASSERT_EQ(head.has_value(), c.head.has_value()) << c.name;
        if (!head) continue;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), head->length), *c.head) << c.name;
        EXPECT_EQ(head->fileIsLonger, c.longer) << c.name;
    }
    EXPECT_EQ(FileHeadProbe::isDirectory((dir / "folder").string()), true);
    EXPECT_EQ(FileHeadProbe::isDirectory((dir / "short.txt").string()), false);
    // A missing path gives no answer rather than false, so callers can tell "not a folder" from
    // "not there".
    EXPECT_EQ(FileHeadProbe::isDirectory((dir / "missing").string()), std::nullopt);
}

} // namespace fileHeadProbeTests
