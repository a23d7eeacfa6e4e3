/*
 * Checks moves that must never replace anything at the target, whether the move stays on one file
 * system or has to copy and delete across two. The cross-device tests use a folder under /dev/shm
 * as the second file system and skip themselves where that is not a separate device. Failures are
 * judged by the error code and by what is left on both sides. The last test covers creating files
 * and folders that must not exist yet.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "TestSupport.h"
#include "platform/FileMove.h"

namespace fileMoveTests {

using namespace penvarro::platform;
using penvarro::test::readFile;
using penvarro::test::TempDir;
namespace fs = std::filesystem;

namespace {

// A rename works only within one file system, so differing device numbers mean that a move has to
// copy. If either path cannot be examined the answer is false, and the tests that need two devices
// are skipped.
bool otherFileSystemAvailable(const fs::path& here) {
    struct stat shm {
    }, local{};
    return ::stat("/dev/shm", &shm) == 0 && ::stat(here.c_str(), &local) == 0 && shm.st_dev != local.st_dev;
}

struct ShmDir {
    fs::path path;
    ShmDir() {
        // mkdtemp replaces the six X characters in place, which is why it gets a writable string
        // and not a literal.
        std::string templ = "/dev/shm/penvarro-move-XXXXXX";
        path = ::mkdtemp(templ.data());
    }
    ~ShmDir() {
        // With an error code passed in, a failed removal does not throw out of the destructor,
        // which would end the program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

} // namespace

TEST(FileMoveTests, NeverReplacesWhatIsAtTheTarget) {
    struct Case {
        const char* why;
        std::function<void(const TempDir&)> prepare;
        std::string from, to;
    } cases[] = {
        {"file over file",
         [](const TempDir& d) {
             d.write("a.md", "A");
             d.write("b.md", "B");
         },
         "a.md", "b.md"},
        {"folder over empty folder",
         [](const TempDir& d) {
             fs::create_directories(d / "src/x");
             // A plain rename silently replaces an empty folder with another folder, so this case
             // shows that the move asks for more than that.
             fs::create_directory(d / "dst");
         },
         "src", "dst"},
        {"file onto a dangling link",
         [](const TempDir& d) {
             d.write("a.md", "A");
             // A check that follows links would report nothing at this name, while a plain rename
             // would replace the link itself.
             fs::create_symlink(d / "nowhere", d / "link");
         },
         "a.md", "link"},
        {"folder onto a file",
         [](const TempDir& d) {
             fs::create_directory(d / "src");
             d.write("f", "F");
         },
         "src", "f"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        c.prepare(dir);
        // symlink_status looks at the link and not at what it points to, so the dangling link has
        // a type that can be compared before and after.
        auto before = fs::symlink_status(dir / c.to).type();
        auto result = FileMove::moveNoReplace((dir / c.from).string(), (dir / c.to).string());
        ASSERT_FALSE(result) << c.why;
        EXPECT_EQ(result.error().code, EEXIST) << c.why;
        EXPECT_TRUE(fs::exists(fs::symlink_status(dir / c.from))) << c.why;
        EXPECT_EQ(fs::symlink_status(dir / c.to).type(), before) << c.why;
    }
}

TEST(FileMoveTests, MovesFilesFoldersAndLinksToAFreeName) {
    TempDir dir;
    dir.write("a.md", "A");
    dir.write("tree/inner/b.md", "B");
    // The link's relative target does not exist, so the move can succeed only by handling the link
    // itself, and its text must stay as it was.
    fs::create_symlink("a-target", dir / "link");
    ASSERT_TRUE(FileMove::moveNoReplace((dir / "a.md").string(), (dir / "moved.md").string()));
    ASSERT_TRUE(FileMove::moveNoReplace((dir / "tree").string(), (dir / "tree2").string()));
    ASSERT_TRUE(FileMove::moveNoReplace((dir / "link").string(), (dir / "link2").string()));
    EXPECT_EQ(readFile(dir / "moved.md"), "A");
    EXPECT_EQ(readFile(dir / "tree2/inner/b.md"), "B");
    EXPECT_EQ(fs::read_symlink(dir / "link2"), "a-target");
    EXPECT_FALSE(fs::exists(dir / "a.md"));
}

TEST(FileMoveTests, MissingSourceAndFolderIntoItself) {
    TempDir dir;
    auto missing = FileMove::moveNoReplace((dir / "nope").string(), (dir / "x").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
    fs::create_directories(dir / "a/b");
    // Only the failure is required here, not a certain error code. The tree must still be whole
    // afterwards.
    auto into = FileMove::moveNoReplace((dir / "a").string(), (dir / "a/b/a").string());
    ASSERT_FALSE(into);
    EXPECT_TRUE(fs::is_directory(dir / "a/b"));
}

TEST(FileMoveTests, CrossDeviceMoveCopiesThenRemovesTheSource) {
    TempDir dir;
    if (!otherFileSystemAvailable(dir.path())) GTEST_SKIP() << "/dev/shm is on the build tree's file system";
    ShmDir shm;
    dir.write("tree/a.md", "A");
    dir.write("tree/sub/b.md", "B");
    fs::create_symlink("a.md", dir / "tree/link");
    ::chmod((dir / "tree/a.md").c_str(), 0640);
    ASSERT_TRUE(FileMove::moveNoReplace((dir / "tree").string(), (shm.path / "tree").string()));
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_EQ(readFile(shm.path / "tree/sub/b.md"), "B");
    EXPECT_EQ(fs::read_symlink(shm.path / "tree/link"), "a.md");
    // Mode 0640 set on the source must survive the copy: read and write for the owner, read for
    // the group.
    EXPECT_EQ(fs::status(shm.path / "tree/a.md").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // Never onto something there.
    dir.write("c.md", "C");
    ShmDir other;
    // The name is taken on the other device, by a folder this time. The refusal must come before
    // the source is removed, as the content check at the end shows.
    fs::create_directory(other.path / "c.md");
    auto refused = FileMove::moveNoReplace((dir / "c.md").string(), (other.path / "c.md").string());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, EEXIST);
    EXPECT_EQ(readFile(dir / "c.md"), "C");
}

TEST(FileMoveTests, CrossDeviceCopyFailingHalfwayLeavesTheSourceAndNoPartialCopy) {
    TempDir dir;
    if (!otherFileSystemAvailable(dir.path())) GTEST_SKIP() << "/dev/shm is on the build tree's file system";
    ShmDir shm;
    for (int i = 0; i < 10; ++i) dir.write("tree/f" + std::to_string(i) + ".md", "x");
    int copied = 0;
    FileCopy::Options options;
    // The first five calls pass and the sixth reports EIO, so the copy breaks off with part of the
    // tree already handled.
    options.faultForTesting = [&](const std::string&) { return ++copied == 6 ? EIO : 0; };
    auto result = FileMove::moveNoReplace((dir / "tree").string(), (shm.path / "tree").string(), options);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, EIO);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "tree"), fs::directory_iterator()), 10);
    // is_empty also sees hidden names, so a temporary left by the broken copy would be found.
    EXPECT_TRUE(fs::is_empty(shm.path)) << "no partial copy, under any name";
}

TEST(FileMoveTests, ExclusiveCreation) {
    TempDir dir;
    ASSERT_TRUE(createFileExclusively((dir / "new.md").string()));
    EXPECT_TRUE(fs::is_regular_file(dir / "new.md"));
    auto again = createFileExclusively((dir / "new.md").string());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, EEXIST);

    fs::create_symlink(dir / "nowhere", dir / "dangling");
    // Creating through the link would make the file "nowhere" that it points to. The link itself
    // must count as something already there.
    auto ontoLink = createFileExclusively((dir / "dangling").string());
    ASSERT_FALSE(ontoLink);
    EXPECT_FALSE(fs::exists(dir / "nowhere")) << "the link was not followed";
    EXPECT_TRUE(existsNoFollow((dir / "dangling").string()));
    EXPECT_FALSE(existsNoFollow((dir / "nothing").string()));

    ASSERT_TRUE(createFolderExclusively((dir / "folder").string()));
    auto folderAgain = createFolderExclusively((dir / "folder").string());
    ASSERT_FALSE(folderAgain);
    EXPECT_EQ(folderAgain.error().code, EEXIST);
    EXPECT_EQ(folderAgain.error().description(), "Could not create \u201Cfolder\u201D: File exists.");
    // Only the last part of the path may be created. A missing parent is an error and is not made
    // along the way.
    EXPECT_FALSE(createFolderExclusively((dir / "no/parent").string()));
}

} // namespace fileMoveTests
