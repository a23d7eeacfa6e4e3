/*
 * Checks the decision fileDropPolicy makes for files dragged onto a destination: refuse, copy or
 * move. The refusals depend on how the source and destination paths relate, and the tests for them
 * use several masks to show that the mask does not matter there. The remaining drops depend on the
 * mask and on whether the sources share the destination's file system, for which a scratch folder
 * on a second mount is used when there is one.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "filetree/FileDropPolicy.h"
#include "TestSupport.h"

namespace fileDropPolicyTests {

using namespace penvarro::filetree;
using penvarro::platform::FileURL;

namespace {

// A scratch folder on another file system than the build tree (/dev/shm), or none when the
// machine has no such mount.
class OtherVolumeDir {
public:
    // Leaves path_ empty when the folder cannot be made or turns out to be on the same device as
    // near, and callers must test for that before using it.
    explicit OtherVolumeDir(const std::filesystem::path& near) {
        std::string templ = "/dev/shm/penvarro-drop-XXXXXX";
        // mkdtemp writes the final name over the X characters, so it needs the string's own
        // buffer, and templ holds the real path afterwards.
        if (!::mkdtemp(templ.data())) return;
        struct stat a {};
        struct stat b {};
        // Two paths are on the same file system when their device numbers match. The folder
        // already exists by now, so it is removed before giving up.
        if (::stat(templ.c_str(), &a) != 0 || ::stat(near.c_str(), &b) != 0 || a.st_dev == b.st_dev) {
            std::filesystem::remove_all(templ);
            return;
        }
        path_ = templ;
    }
    ~OtherVolumeDir() {
        // The overload with an error code reports a failed removal without throwing, which a
        // destructor must not do.
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

FileURL url(const std::filesystem::path& p) {
    return FileURL(p);
}

// The policy, also as a drop target asks it on every pointer motion (the sources' volumes
// looked up once): both answers must agree.
std::optional<FileDropOperation> policy(const std::vector<FileURL>& sources, const FileURL& destination,
                                        DragOperationMask mask) {
    const auto once = fileDropPolicy(sources, destination, mask);
    EXPECT_EQ(fileDropPolicy(sources, destination, mask, SourceVolumes::of(sources)), once);
    return once;
}

} // namespace

TEST(FileDropPolicy, RefusedDrops) {
    penvarro::test::TempDir dir;
    dir.write("a/x.md", "x");
    dir.write("a/b/y.md", "y");
    dir.write("c/z.md", "z");
    const auto a = dir / "a";
    const auto both = DragOperationMask::copyAndMove();
    struct Case {
        const char* what;
        std::vector<FileURL> sources;
        FileURL destination;
    };
    const std::vector<Case> table = {
        {"nothing dragged", {}, url(dir / "c")},
        {"onto its own folder", {url(a / "x.md")}, url(a)},
        {"onto itself", {url(a / "x.md")}, url(a / "x.md")},
        {"a folder onto itself", {url(a)}, url(a)},
        {"a folder into its subfolder", {url(a)}, url(a / "b")},
        {"a folder deeper into its own tree", {url(a)}, url(a / "b" / "deeper")},
        {"a folder written with a trailing slash into itself", {FileURL((a.string() + "/"))}, url(a / "b")},
        {"one of two already in the destination", {url(dir / "c" / "z.md"), url(a / "x.md")}, url(a)},
        {"the root onto anything", {FileURL(std::filesystem::path("/"))}, url(dir / "c")},
    };
    for (const auto& c : table) {
        EXPECT_EQ(policy(c.sources, c.destination, both), std::nullopt) << c.what;
        // A mask that allows a single operation must not turn a refusal into a copy.
        EXPECT_EQ(policy(c.sources, c.destination, DragOperationMask{.copy = true}), std::nullopt) << c.what;
    }
}

TEST(FileDropPolicy, SiblingWithSharedPrefixIsNoSubfolder) {
    penvarro::test::TempDir dir;
    dir.write("ab/x.md", "x");
    dir.write("abc/y.md", "y");
    // "abc" begins with "ab" but is not inside it.
    EXPECT_EQ(policy({url(dir / "ab")}, url(dir / "abc"), DragOperationMask{.move = true}), FileDropOperation::move);
}

TEST(FileDropPolicy, MaskAndVolumeDecide) {
    penvarro::test::TempDir dir;
    dir.write("a/x.md", "x");
    dir.write("a/y.md", "y");
    dir.write("dest/keep", "");
    const std::vector<FileURL> sameVolume = {url(dir / "a" / "x.md"), url(dir / "a" / "y.md")};
    const FileURL dest = url(dir / "dest");

    // A mask with one operation settles the answer. With both operations or none the volumes
    // decide, and sources on the destination's volume are moved.
    EXPECT_EQ(policy(sameVolume, dest, DragOperationMask{.copy = true}), FileDropOperation::copy);
    EXPECT_EQ(policy(sameVolume, dest, DragOperationMask{.move = true}), FileDropOperation::move);
    EXPECT_EQ(policy(sameVolume, dest, DragOperationMask::copyAndMove()), FileDropOperation::move);
    EXPECT_EQ(policy(sameVolume, dest, DragOperationMask{}), FileDropOperation::move);

    OtherVolumeDir other(dir.path());
    // Skipping comes after the checks on one volume, so those still run on a machine without a
    // second file system.
    if (other.path().empty()) GTEST_SKIP() << "no second file system (/dev/shm) on this machine";
    EXPECT_EQ(policy({url(other.path())}, dest, DragOperationMask::copyAndMove()), FileDropOperation::copy);
    std::filesystem::create_directories(other.path() / "far");
    // One source from another volume is enough to turn the whole drop into a copy when the mask
    // leaves the choice open; a mask with move alone still gives a move.
    const std::vector<FileURL> mixed = {url(dir / "a" / "x.md"), url(other.path() / "far")};
    EXPECT_EQ(policy(mixed, dest, DragOperationMask{.copy = true}), FileDropOperation::copy);
    EXPECT_EQ(policy(mixed, dest, DragOperationMask{.move = true}), FileDropOperation::move);
    EXPECT_EQ(policy(mixed, dest, DragOperationMask::copyAndMove()), FileDropOperation::copy);
    EXPECT_EQ(policy(mixed, dest, DragOperationMask{}), FileDropOperation::copy);
}

TEST(FileDropPolicy, UnreadableVolumeCountsAsSame) {
    penvarro::test::TempDir dir;
    dir.write("dest/keep", "");
    const FileURL missing = url(dir / "gone.md");
    // A path that does not exist has no device to compare, first as the source and then as the
    // destination. Neither may be taken for another volume, which would give a copy.
    EXPECT_EQ(policy({missing}, url(dir / "dest"), DragOperationMask::copyAndMove()), FileDropOperation::move);
    EXPECT_EQ(policy({url(dir / "dest" / "keep")}, missing, DragOperationMask::copyAndMove()), FileDropOperation::move);
}

} // namespace fileDropPolicyTests
