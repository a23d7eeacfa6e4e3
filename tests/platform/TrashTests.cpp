/*
 * Moves real files and folders to the Trash and back, and checks the item, its info file and the
 * error code when a move is refused. The first tests use the standard home Trash. The later ones
 * need a Trash at the top of a mount, so they use a TopDirectoryTrash, whose home Trash lies on
 * another file system than the items; where no such second file system exists they are skipped.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "TestSupport.h"
#include "platform/Trash.h"

namespace trashTests {

using namespace penvarro::platform;
using penvarro::test::readFile;
using penvarro::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Finds the info file from the item's path: ".../files/doc.md" gives ".../info/doc.md.trashinfo".
// This does not hold for very long names, whose info name is shortened.
std::string infoOf(const std::string& trashed) {
    auto files = fs::path(trashed).parent_path();
    return readFile(files.parent_path() / "info" / (fs::path(trashed).filename().string() + ".trashinfo"));
}

// A Trash whose home Trash is in `home` and whose every item lies on the mount `top`;
// with `homeOnSameDevice` false, items are sent to the top-directory Trash.
struct TopDirectoryTrash {
    TempDir top;
    std::string uid = std::to_string(::geteuid());
    bool readOnly = false;
    // The lookup captures `this` and reads `top` and `readOnly` at each call, so a test may change
    // `readOnly` after construction. For the same reason this object must not be copied or moved:
    // the copy's lookup would still point at the first one.
    Trash trash{"/dev/shm/penvarro-trash-tests-home", [this](const std::string&) {
                    return Trash::Mount{top.path().string(), readOnly};
                }};

    // Compares the device numbers of /dev/shm and of a fresh temporary folder. If they were equal,
    // the home Trash would serve the items and the top-directory Trash would not be tried.
    static bool available() {
        TempDir probe;
        struct stat shm {
        }, here{};
        return ::stat("/dev/shm", &shm) == 0 && ::stat(probe.path().c_str(), &here) == 0 && shm.st_dev != here.st_dev;
    }
};

} // namespace

TEST(TrashTests, TrashedItemIsWhereTheReturnedPathSaysWithItsInfo) {
    TempDir dir;
    auto file = dir.write("notes.md", "hello");
    auto trashed = Trash::standard().trash(file.string());
    ASSERT_TRUE(trashed) << trashed.error().description();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(readFile(*trashed), "hello");
    EXPECT_TRUE(trashed->starts_with(Trash::standard().homeTrash() + "/files/"));
    auto info = infoOf(*trashed);
    // The path as the trash format writes it: escaped as in a URI (the folder may hold a space or "ü").
    g_autofree char* escaped = g_uri_escape_string(file.c_str(), "/", FALSE);
    EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + std::string(escaped) + "\nDeletionDate=")) << info;
    // 13 is the length of "DeletionDate=", 19 that of the timestamp and 1 the newline, so nothing
    // may follow the date.
    EXPECT_EQ(info.find("DeletionDate=") + 13 + 19 + 1, info.size()) << "YYYY-MM-DDThh:mm:ss and a newline";
}

TEST(TrashTests, SameNameTwiceGetsTwoNamesAndFoldersToo) {
    // The two files come from different folders, so their names first collide in the Trash.
    TempDir a, b;
    auto first = Trash::standard().trash(a.write("same.md", "1").string());
    auto second = Trash::standard().trash(b.write("same.md", "2").string());
    fs::create_directories(a / "folder/inner");
    auto folder = Trash::standard().trash((a / "folder").string());
    ASSERT_TRUE(first && second && folder);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(readFile(*first), "1");
    EXPECT_EQ(readFile(*second), "2");
    EXPECT_TRUE(fs::is_directory(*folder + "/inner"));
}

TEST(TrashTests, NonUTF8NameRoundTripsThroughPercentEncoding) {
    TempDir dir;
    // The bytes E9 and FF are not valid UTF-8 here. Each is escaped by itself and the space
    // becomes %20, so the info file stays plain ASCII and the exact name can be recovered.
    std::string name = "caf\xe9 \xff.md";
    auto file = dir.write(name, "x");
    auto trashed = Trash::standard().trash(file.string());
    ASSERT_TRUE(trashed);
    auto info = infoOf(*trashed);
    EXPECT_NE(info.find("caf%E9%20%FF.md"), std::string::npos) << info;
    ASSERT_TRUE(Trash::standard().restore(*trashed, file.string()));
    EXPECT_EQ(readFile(file), "x");
}

TEST(TrashTests, RestoreRefusesAnOccupiedTargetAndRemovesTheInfoFile) {
    TempDir dir;
    auto file = dir.write("a.md", "original");
    auto trashed = Trash::standard().trash(file.string());
    ASSERT_TRUE(trashed);
    // A new file takes the old path while the first one is in the Trash. Restoring must then fail
    // with EEXIST and change neither file.
    dir.write("a.md", "newcomer");
    auto refused = Trash::standard().restore(*trashed, file.string());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, EEXIST);
    EXPECT_EQ(readFile(file), "newcomer");
    EXPECT_EQ(readFile(*trashed), "original");

    // With the path free again the same call succeeds, so the refused attempt must have left the
    // trashed item usable.
    fs::remove(file);
    ASSERT_TRUE(Trash::standard().restore(*trashed, file.string()));
    EXPECT_EQ(readFile(file), "original");
    EXPECT_FALSE(fs::exists(fs::path(*trashed).parent_path().parent_path() / "info" /
                            (fs::path(*trashed).filename().string() + ".trashinfo")));
}

TEST(TrashTests, BadInputFailsAndLeavesEverythingInPlace) {
    TempDir dir;
    auto& trash = Trash::standard();
    auto missing = trash.trash((dir / "missing.md").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);

    // One byte over the usual limit of 255 for a file name. The file was not created, yet the
    // error must tell of the length and not of a missing file.
    std::string longName(256, 'x');
    auto tooLong = trash.trash((dir / longName).string());
    ASSERT_FALSE(tooLong);
    EXPECT_EQ(tooLong.error().code, ENAMETOOLONG);

    // Makes sure the Trash exists, so that the refusal below is about trashing the Trash itself
    // and not about a missing folder.
    fs::create_directories(trash.homeTrash() + "/files");
    auto itself = trash.trash(trash.homeTrash());
    ASSERT_FALSE(itself);
    EXPECT_EQ(itself.error().code, EINVAL);
    EXPECT_TRUE(fs::is_directory(trash.homeTrash()));
    auto inside = trash.trash(trash.homeTrash() + "/files");
    ASSERT_FALSE(inside);
    EXPECT_TRUE(fs::is_directory(trash.homeTrash() + "/files"));

    // A long but legal name still goes to the Trash (its info name is shortened).
    auto longFile = dir.write(std::string(250, 'y'), "z");
    // 250 bytes are allowed, but with the 10 of ".trashinfo" the info name would have 260, more
    // than the limit.
    auto trashed = trash.trash(longFile.string());
    ASSERT_TRUE(trashed) << trashed.error().description();
    EXPECT_EQ(readFile(*trashed), "z");
}

TEST(TrashTests, TopDirectoryTrashIsMadePrivateAndUsed) {
    if (!TopDirectoryTrash::available()) GTEST_SKIP() << "/dev/shm is not a separate file system here";
    TopDirectoryTrash t;
    auto file = t.top.write("doc.md", "x");
    auto trashed = t.trash.trash(file.string());
    ASSERT_TRUE(trashed) << trashed.error().description();
    std::string own = t.top.path().string() + "/.Trash-" + t.uid;
    EXPECT_EQ(*trashed, own + "/files/doc.md");
    // lstat does not follow links, so a link in this place would show its own mode and not pass
    // for a private folder.
    struct stat st {};
    ASSERT_EQ(::lstat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_NE(infoOf(*trashed).find("Path=doc.md\n"), std::string::npos) << "relative to the top directory";
}

TEST(TrashTests, SharedTopDirectoryTrashNeedsTheStickyBit) {
    if (!TopDirectoryTrash::available()) GTEST_SKIP() << "/dev/shm is not a separate file system here";
    TopDirectoryTrash t;
    // The mode is set by a separate chmod, since the one given at creation is cut by the umask.
    fs::create_directory(t.top / ".Trash");
    ::chmod((t.top / ".Trash").c_str(), 01777);
    auto trashed = t.trash.trash(t.top.write("a.md", "x").string());
    ASSERT_TRUE(trashed);
    EXPECT_TRUE(trashed->starts_with(t.top.path().string() + "/.Trash/" + t.uid + "/files/"));

    ::chmod((t.top / ".Trash").c_str(), 0777); // no sticky bit: not used
    // The shared folder was used a moment ago, so its mode must be checked again for each item.
    // Without the sticky bit other users could rename or remove what is in it, and the user's own
    // ".Trash-uid" is taken instead.
    auto second = t.trash.trash(t.top.write("b.md", "x").string());
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->starts_with(t.top.path().string() + "/.Trash-" + t.uid + "/files/"));
}

TEST(TrashTests, UnsafeTopDirectoryTrashesAreRefused) {
    if (!TopDirectoryTrash::available()) GTEST_SKIP() << "/dev/shm is not a separate file system here";
    struct Case {
        const char* why;
        // Puts an unusable folder in place before the item is trashed; `own` is the path of the
        // user's private Trash on that mount.
        std::function<void(TopDirectoryTrash&, const std::string& own)> prepare;
    } cases[] = {
        {"a symbolic link",
         [](TopDirectoryTrash& t, const std::string& own) {
             fs::create_directory(t.top / "attacker");
             // The link stands exactly where the private Trash would be, so following it would
             // move the item into a folder chosen by whoever made the link.
             fs::create_directory_symlink(t.top / "attacker", own);
         }},
        {"owned by another user",
         [](TopDirectoryTrash&, const std::string& own) {
             fs::create_directory(own);
             ::chmod(own.c_str(), 0700);
             ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
         }},
        {"readable by others",
         [](TopDirectoryTrash&, const std::string& own) {
             fs::create_directory(own);
             ::chmod(own.c_str(), 0755);
         }},
        {"a shared .Trash that is a link",
         [](TopDirectoryTrash& t, const std::string& own) {
             // The link's target has the sticky bit, so being a link is the only reason to refuse
             // it.
             fs::create_directory(t.top / "attacker");
             ::chmod((t.top / "attacker").c_str(), 01777);
             fs::create_directory_symlink(t.top / "attacker", t.top / ".Trash");
             // If the private Trash were usable, the item would go there and the case could not
             // show a failure.
             fs::create_directory(own);
             ::chmod(own.c_str(), 0755); // and the private one unusable
         }},
    };
    for (const auto& c : cases) {
        // Only root can give a folder to another user; an ordinary user's run checks the rest.
        if (std::string(c.why) == "owned by another user" && ::geteuid() != 0) continue;
        // A new mount top for each case, so that no folder left by one case affects the next.
        TopDirectoryTrash t;
        std::string own = t.top.path().string() + "/.Trash-" + t.uid;
        c.prepare(t, own);
        auto file = t.top.write("keep.md", "x");
        auto result = t.trash.trash(file.string());
        EXPECT_FALSE(result) << c.why;
        EXPECT_TRUE(fs::exists(file)) << c.why << ": the item stays where it is";
        // Nothing may have been created through the link either, not even the user's folder.
        EXPECT_FALSE(fs::exists(t.top / "attacker/" / t.uid)) << c.why;
    }
}

TEST(TrashTests, NoUsableTrashLeavesTheItemInPlace) {
    if (!TopDirectoryTrash::available()) GTEST_SKIP() << "/dev/shm is not a separate file system here";
    TopDirectoryTrash t;
    // The temporary folder itself is writable, so EROFS can only come from what the lookup says
    // about the mount.
    t.readOnly = true;
    auto file = t.top.write("keep.md", "x");
    auto result = t.trash.trash(file.string());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, EROFS);
    EXPECT_EQ(readFile(file), "x");

    // With no mount known and the home Trash on another file system, no place is left to move the
    // item to.
    Trash none("/dev/shm/penvarro-trash-tests-home", [](const std::string&) { return std::nullopt; });
    auto refused = none.trash(file.string());
    ASSERT_FALSE(refused);
    EXPECT_EQ(readFile(file), "x");
}

} // namespace trashTests
