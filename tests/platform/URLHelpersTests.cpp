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
    for (const auto& c : cases) EXPECT_EQ(standardizedPath(c.input), c.expected) << c.input;
    EXPECT_EQ(standardizedPath(FileURL("/Users/a/./docs/../notes/")), "/Users/a/notes");
}

TEST(URLHelpersTests, IsSameOrDescendantTable) {
    TempDir dir;
    fs::create_directories(dir / "root/sub");
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "root/sub", dir / "elsewhere/link");
    fs::create_directory_symlink(dir / "root", dir / "rootlink");
    auto p = [&](const std::string& rel) { return FileURL(dir / rel); };
    struct Case {
        FileURL url, root;
        bool expected;
        const char* why;
    } cases[] = {
        {p("root"), p("root"), true, "a folder against itself"},
        {p("root/"), p("root"), true, "trailing separator"},
        {p("root/sub/c.md"), p("root"), true, "a file below"},
        {p("rootbc"), p("root"), false, "a sibling sharing the prefix"},
        {FileURL("/a/bc"), FileURL("/a/b"), false, "the Part's /a/bc against /a/b"},
        {FileURL("/a/b/c.md"), FileURL("/a/b"), true, "plain descendant, nothing on disk"},
        {p("elsewhere/link/x.md"), p("root"), true, "through a link into the root (missing tail)"},
        {p("root/sub"), p("rootlink"), true, "root given through a link"},
        {p("elsewhere"), p("root"), false, "outside"},
        {p("anything/at/all"), FileURL("/"), true, "everything is inside /"},
        {FileURL("/"), FileURL("/"), true, "root against root"},
        {p("root/sub/../../elsewhere"), p("root"), false, "dot-dot leaves the root"},
    };
    for (const auto& c : cases) EXPECT_EQ(isSameOrDescendant(c.url, c.root), c.expected) << c.why;
}

TEST(URLHelpersTests, ResolvingSymlinksKeepsAMissingTail) {
    TempDir dir;
    fs::create_directories(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    auto real = fs::canonical(dir / "real").string();
    EXPECT_EQ(resolvingSymlinksInPath((dir / "link/missing/x.md").string()), real + "/missing/x.md");
    EXPECT_EQ(resolvingSymlinksInPath((dir / "link").string()), real);
}

TEST(URLHelpersTests, IsInTrashForTheHomeTrash) {
    TempDir dir;
    auto trash = Trash::standard().homeTrash();
    fs::create_directories(trash + "/files/deep/er");
    EXPECT_TRUE(isInTrash(FileURL(trash)));
    EXPECT_TRUE(isInTrash(FileURL(trash + "/")));
    EXPECT_TRUE(isInTrash(FileURL(trash + "/files/x.md")));
    EXPECT_TRUE(isInTrash(FileURL(trash + "/files/deep/er/y.md")));
    EXPECT_FALSE(isInTrash(FileURL(trash + "-sibling/x.md"))) << "a sibling whose name starts like the Trash";
    EXPECT_FALSE(isInTrash(FileURL(dir / "x.md")));
    EXPECT_FALSE(isInTrash(FileURL()));
}

TEST(URLHelpersTests, TrashDirectoriesOfAMountTopAndAnUnknownMount) {
    TempDir top, elsewhere;
    std::string uid = std::to_string(::geteuid());
    // The home Trash sits elsewhere, on this same file system: only a lookup seam is changed.
    Trash trash((elsewhere / "Trash").string(), [&](const std::string&) {
        return Trash::Mount{top.path().string(), false};
    });
    auto dirs = trash.trashDirectories((top / "a.md").string());
    EXPECT_NE(std::find(dirs.begin(), dirs.end(), top.path().string() + "/.Trash-" + uid), dirs.end());
    EXPECT_NE(std::find(dirs.begin(), dirs.end(), top.path().string() + "/.Trash/" + uid), dirs.end());

    // No mount known and the home Trash on another file system: no Trash serves the item.
    struct stat shm {
    }, here{};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(top.path().c_str(), &here) != 0 || shm.st_dev == here.st_dev) {
        GTEST_SKIP() << "/dev/shm is not a separate file system here";
    }
    Trash unknown("/dev/shm/penvarro-test-trash", [](const std::string&) { return std::nullopt; });
    EXPECT_TRUE(unknown.trashDirectories((top / "x.md").string()).empty());
}

} // namespace uRLHelpersTests
