/*
 * Checks colour tags on real files: which label numbers a group of files shares, and what picking
 * one label does to each file's tag list. The tests write tags through the store, hand the URLs to
 * the pick function, and read the names back from disk. The set of shared labels is an input to
 * the pick: a label inside it is removed from the files, one outside it is added. The fixture
 * probes the temporary folder first and skips a test where user extended attributes are not
 * supported.
 */
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <cerrno>

#include "editing/FileTagPick.h"
#include "filetree/FileTagStore.h"
#include "model/FileTagSet.h"
#include "TestSupport.h"

namespace fileTagPickTests {

using namespace penvarro;
using platform::FileURL;

namespace {

// These are label numbers, matched to tag names by the code under test: below, 6 goes with "Red",
// 4 with "Blue" and 2 with "Green".
constexpr int red = 6;
constexpr int blue = 4;
constexpr int green = 2;

class FileTagPickTest : public ::testing::Test {
protected:
    test::TempDir dir;

    // A file carrying `tags` (written as the desktop stores them); skips where the folder has no
    // user extended attributes.
    FileURL tagged(const std::string& name, const std::vector<std::string>& tags) {
        auto path = dir.write(name, "x");
        // An empty list writes nothing, so the file has no tag attribute at all rather than an
        // empty one.
        if (!tags.empty()) {
            auto written = filetree::FileTagStore::write(path.string(), tags);
            if (!written) {
                // The helper returns a value, so a fatal gtest assertion cannot be used here. The
                // failure is kept in the flag, and a test has to assert it after its last call.
                supported = false;
                return FileURL(path);
            }
        }
        return FileURL(path);
    }
    std::vector<std::string> tagsOf(const FileURL& url) { return filetree::FileTagStore::read(url.path()).names(); }

    bool supported = true;
    void SetUp() override {
        auto probe = dir.write("probe", "x");
        // Just the "not supported" errors skip; another failure lets the test run on and show
        // itself there. A skip in SetUp keeps the test body from running.
        if (setxattr(probe.c_str(), "user.probe", "1", 1, 0) != 0 && (errno == ENOTSUP || errno == EOPNOTSUPP))
            GTEST_SKIP() << "no user extended attributes on " << dir.path();
    }
};

TEST_F(FileTagPickTest, ThePreselectionIsWhatEveryFileCarries) {
    auto one = tagged("one.md", {"Red", "Work"});
    auto two = tagged("two.md", {"red", "Blue"});
    auto three = tagged("three.md", {});
    ASSERT_TRUE(supported);
    // Names match labels without regard to case, so "Red" and "red" both give 6. "Work" has no
    // label number, and Blue is on one file alone.
    EXPECT_EQ(editing::commonFileTagLabelNumbers({one, two}), std::set<int>{red});
    // One untagged file empties the intersection.
    EXPECT_EQ(editing::commonFileTagLabelNumbers({one, two, three}), std::set<int>{});
    // No files gives the empty set, not every label.
    EXPECT_EQ(editing::commonFileTagLabelNumbers({}), std::set<int>{});
    EXPECT_EQ(editing::commonFileTagLabelNumbers({FileURL::fromPath(dir.path() / "missing.md")}), std::set<int>{});
}

TEST_F(FileTagPickTest, APickRemovesAPreselectedColourElseAddsItAndWritesEveryFile) {
    auto work = tagged("work.md", {"Work", "Blue"});
    auto plain = tagged("plain.md", {"Red"});
    ASSERT_TRUE(supported);
    std::vector<FileURL> completed;
    auto done = [&](const std::vector<FileURL>& urls) { completed = urls; };

    // Green is nowhere: added at the end, other tags keep their order.
    auto errors = editing::handleFileTagColorPick(green, {}, {work, plain}, done);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(tagsOf(work), (std::vector<std::string>{"Work", "Blue", "Green"}));
    EXPECT_EQ(tagsOf(plain), (std::vector<std::string>{"Red", "Green"}));
    EXPECT_EQ(completed, (std::vector<FileURL>{work, plain})) << "the completion hears of every file";

    // Red only on one of them: not preselected, so it is added (the tagged one is written as is).
    editing::handleFileTagColorPick(red, editing::commonFileTagLabelNumbers({work, plain}), {work, plain}, done);
    EXPECT_EQ(tagsOf(work), (std::vector<std::string>{"Work", "Blue", "Green", "Red"}));
    EXPECT_EQ(tagsOf(plain), (std::vector<std::string>{"Red", "Green"}));

    // Preselected: every case variant goes.
    ASSERT_TRUE(filetree::FileTagStore::write(work.path(), {"blue", "Work", "BLUE"}));
    ASSERT_TRUE(filetree::FileTagStore::write(plain.path(), {"Blue"}));
    // Both lists reduce to label 4, so blue is in the shared set and the pick removes it, "blue"
    // and "BLUE" alike.
    editing::handleFileTagColorPick(blue, editing::commonFileTagLabelNumbers({work, plain}), {work, plain}, done);
    EXPECT_EQ(tagsOf(work), std::vector<std::string>{"Work"});
    EXPECT_TRUE(tagsOf(plain).empty());

    // A label without a name changes nothing, and the completion still runs.
    completed.clear();
    editing::handleFileTagColorPick(99, {}, {work}, done);
    EXPECT_EQ(tagsOf(work), std::vector<std::string>{"Work"});
    EXPECT_EQ(completed, std::vector<FileURL>{work});
}

TEST_F(FileTagPickTest, AFileThatCannotBeWrittenDoesNotStopTheOthers) {
    auto gone = FileURL::fromPath(dir.path() / "gone.md");
    auto kept = tagged("kept.md", {});
    ASSERT_TRUE(supported);
    // The missing file comes first, so the loop has to carry on past its error to reach the second
    // one. A null completion is accepted.
    auto errors = editing::handleFileTagColorPick(red, {}, {gone, kept}, nullptr);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].url, gone);
    EXPECT_EQ(tagsOf(kept), std::vector<std::string>{"Red"});
}

} // namespace

} // namespace fileTagPickTests
