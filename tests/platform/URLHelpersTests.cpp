/*
 * Checks how paths are brought to one standard form, which paths count as being in the Trash, and
 * which Trash folders can serve an item. The Trash objects built here get their mount lookup from
 * the test, so the answers do not depend on how the machine is mounted.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "TestSupport.h"
#include "platform/Paths.h"
#include "platform/Trash.h"
#include "platform/URLHelpers.h"

namespace uRLHelpersTests {

using namespace penvarro::platform;
using penvarro::test::TempDir;
namespace fs = std::filesystem;

TEST(URLHelpersTests, StandardizedPathTable) {
    // The expected values for "~" pass through standardizePath too, because the home folder's own
    // path may not be in standard form.
    std::string home = Paths::homeDir().string();
    struct Case {
        std::string input, expected;
    } cases[] = {
        {"/Users/a/./docs/../notes/", "/Users/a/notes"},
        {"/", "/"},
        {"//a//b/", "/a/b"},
        {"/../a", "/a"},
        {"~", FileURL::standardizePath(home)},
        {"~/notes/./x.md", FileURL::standardizePath(home + "/notes/x.md")},
        {"/a/~/b", "/a/~/b"},
    };
    // The parent of the root is the root, so "/../a" becomes "/a". A "~" stands for the home
    // folder only at the start of a path; in "/a/~/b" it is an ordinary name.
    for (const auto& c : cases) EXPECT_EQ(standardizedPath(c.input), c.expected) << c.input;
    EXPECT_EQ(standardizedPath(FileURL("/Users/a/./docs/../notes/")), "/Users/a/notes");
}

TEST(URLHelpersTests, IsInTrashForTheHomeTrash) {
    TempDir dir;
    auto trash = Trash::standard().homeTrash();
    // Only the folders are made; x.md and y.md do not exist, so the answer has to come from the
    // path and its folders.
    fs::create_directories(trash + "/files/deep/er");
    EXPECT_TRUE(isInTrash(FileURL(trash)));
    EXPECT_TRUE(isInTrash(FileURL(trash + "/")));
    EXPECT_TRUE(isInTrash(FileURL(trash + "/files/x.md")));
    EXPECT_TRUE(isInTrash(FileURL(trash + "/files/deep/er/y.md")));
    EXPECT_FALSE(isInTrash(FileURL(trash + "-sibling/x.md"))) << "a sibling whose name starts like the Trash";
    EXPECT_FALSE(isInTrash(FileURL(dir / "x.md")));
    // An empty URL names no file and so is not in the Trash.
    EXPECT_FALSE(isInTrash(FileURL()));
}

TEST(URLHelpersTests, TrashDirectoriesOfAMountTopAndAnUnknownMount) {
    TempDir top, elsewhere;
    std::string uid = std::to_string(::geteuid());
    // The home Trash sits elsewhere, on this same file system: only a lookup seam is changed.
    Trash trash((elsewhere / "Trash").string(), [&](const std::string&) {
        return Trash::Mount{top.path().string(), false};
    });
    // The top folder is new and holds neither directory, so the list names the places where a
    // Trash may be, not just those that exist.
    auto dirs = trash.trashDirectories((top / "a.md").string());
    EXPECT_NE(std::find(dirs.begin(), dirs.end(), top.path().string() + "/.Trash-" + uid), dirs.end());
    EXPECT_NE(std::find(dirs.begin(), dirs.end(), top.path().string() + "/.Trash/" + uid), dirs.end());

    // No mount known and the home Trash on another file system: no Trash serves the item.
    struct stat shm {
    }, here{};
    // On one shared file system the home Trash would serve the item and the list would not be
    // empty. The skip comes this late so that the checks above run on every machine.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(top.path().c_str(), &here) != 0 || shm.st_dev == here.st_dev) {
        GTEST_SKIP() << "/dev/shm is not a separate file system here";
    }
    Trash unknown("/dev/shm/penvarro-test-trash", [](const std::string&) { return std::nullopt; });
    EXPECT_TRUE(unknown.trashDirectories((top / "x.md").string()).empty());
}

} // namespace uRLHelpersTests
