#include "app/SessionFile.h"

#include <gtest/gtest.h>

#include <fstream>

#include "TestSupport.h"
#include "platform/Log.h"

namespace penvarro::app {
namespace {

using platform::FileURL;

struct SessionFileTest : ::testing::Test {
    test::TempDir dir;
    platform::LogCapture logs;

    SessionFile sample() {
        SessionFile session;
        session.groups.push_back({{FileURL(dir / "a.md"), std::nullopt, FileURL(dir / "with space é.md")}, 2, 1100, 760});
        session.groups.push_back({{FileURL(dir / "b.txt")}, 0, 800, 600});
        return session;
    }
};

TEST_F(SessionFileTest, RoundTrip) {
    const auto file = dir / "state" / "session.json";
    const auto session = sample();
    ASSERT_TRUE(session.write(file));
    EXPECT_EQ(SessionFile::read(file), session);
    SessionFile empty;
    ASSERT_TRUE(empty.write(file));
    EXPECT_EQ(SessionFile::read(file), empty);
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "state"), {}), 1);
}

TEST_F(SessionFileTest, MissingTruncatedAndGarbageFilesRestoreNothing) {
    EXPECT_FALSE(SessionFile::read(dir / "none.json"));
    const auto file = dir / "session.json";
    ASSERT_TRUE(sample().write(file));
    const std::string whole = test::readFile(file);
    const std::vector<std::string> bad = {
        whole.substr(0, whole.size() / 2),
        "",
        "\x01\x02garbage",
        R"({"version": 99, "groups": []})",
        R"({"version": 1, "groups": [{"pages": ["https://example.com/x"], "selectedPage": 0, "width": 1, "height": 1}]})",
        R"({"version": 1, "groups": [{"pages": [3], "selectedPage": 0, "width": 1, "height": 1}]})",
        R"({"version": 1})",
    };
    for (const auto& text : bad) {
        SCOPED_TRACE(text);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        EXPECT_FALSE(SessionFile::read(file));
    }
    EXPECT_TRUE(logs.contains("nothing restored"));
}

TEST_F(SessionFileTest, RestorablePagesSkipGoneFilesAndKeepTheSelection) {
    dir.write("a.md", "a");
    dir.write("c.md", "c");
    SessionFile::Group group{{FileURL(dir / "a.md"), FileURL(dir / "b.md"), std::nullopt, FileURL(dir / "c.md")}, 1, 0, 0};
    auto pages = SessionFile::restorablePages(group);
    EXPECT_EQ(pages.files, (std::vector<FileURL>{FileURL(dir / "a.md"), FileURL(dir / "c.md")}));
    EXPECT_EQ(pages.selectedIndex, 0u) << "the selected page is gone: the one before it";
    group.selectedPage = 3;
    EXPECT_EQ(SessionFile::restorablePages(group).selectedIndex, 1u);
    group.pages = {FileURL(dir / "gone.md")};
    EXPECT_TRUE(SessionFile::restorablePages(group).files.empty());
}

} // namespace
} // namespace penvarro::app
