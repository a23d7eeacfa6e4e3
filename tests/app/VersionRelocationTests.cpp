/*
 * Renames a file and then its folder through the file operations service, and checks that the
 * stored versions are found under the new path and no longer under the old one.
 */
#include "app/VersionRelocation.h"

#include <gtest/gtest.h>

#include "../git/VersionHistoryTestSupport.h"
#include "filetree/FileOperationService.h"

namespace versionRelocationTests {

using namespace penvarro;
using platform::FileURL;

namespace {

// The program's file operations, as the sidebar makes them after start-up, with a real store.
struct VersionRelocationTest : ::testing::Test {
    git::testing::VersionHistoryEnvironment env;

    // The default relocator is set on the class, not on one service, so it would outlast this test
    // while `env` is destroyed with it. Emptying it keeps later tests from using it.
    void TearDown() override { filetree::FileOperationService::setDefaultVersionRelocator({}); }
};

TEST_F(VersionRelocationTest, ARenameAndAMoveThroughTheFileOperationsCarryTheStoredVersions) {
    app::carryVersionsOnRelocation(env.service);
    auto service = filetree::FileOperationService::make(nullptr, nullptr);
    auto& operations = *service;

    const auto note = env.write("note.md", "first");
    ASSERT_TRUE(env.service->appendVersion(note).versionAdded);
    const FileURL renamed(env.dir / "renamed.md");
    ASSERT_TRUE(operations.rename(note, renamed));
    EXPECT_TRUE(env.service->allVersions(note).empty());
    EXPECT_EQ(env.service->allVersions(renamed).size(), 1u);

    // A folder moved with its file carries what lies inside it.
    std::filesystem::create_directories(env.dir / "folder");
    const FileURL inFolder(env.dir / "folder" / "renamed.md");
    ASSERT_TRUE(operations.rename(renamed, inFolder));
    const FileURL folderMoved(env.dir / "moved");
    // Only the folder's path is passed, so the file's version follows only if paths below the
    // renamed one are carried too.
    ASSERT_TRUE(operations.rename(FileURL(env.dir / "folder"), folderMoved));
    EXPECT_TRUE(env.service->allVersions(inFolder).empty());
    EXPECT_EQ(env.service->allVersions(FileURL(env.dir / "moved" / "renamed.md")).size(), 1u);
}

} // namespace

} // namespace versionRelocationTests
