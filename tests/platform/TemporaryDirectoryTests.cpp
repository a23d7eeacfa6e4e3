/*
 * Checks whether a path lies in one of a list of temporary folders, with a list given by the test,
 * the machine's defaults and a list parsed from text. Paths are compared folder by folder, so none
 * of the paths used here has to exist.
 */
#include "platform/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace temporaryDirectoryTests {

namespace {

using penvarro::platform::isInTemporaryDirectory;

TEST(TemporaryDirectoryTests, ComparesWholeFolderNames) {
    // One root ends in a slash and one does not; both must match alike.
    const std::vector<std::filesystem::path> roots = {"/tmp", "/var/tmp/"};
    struct Case {
        const char* path;
        bool expected;
    };
    // The root itself counts as inside. "/tmpdata/x" begins with the letters of "/tmp" but names
    // another folder, and "/tmp/../home/x" begins with the folder but leads to "/home/x", so ".."
    // has to be resolved before comparing.
    const std::vector<Case> table = {
        {"/tmp", true},          {"/tmp/", true},           {"/tmp/a/b.md", true},
        {"/var/tmp/x", true},    {"/tmpdata/x", false},     {"/var/tmpfoo", false},
        {"/home/me/tmp", false}, {"/tmp/../home/x", false}, {"", false},
    };
    for (const auto& c : table) EXPECT_EQ(isInTemporaryDirectory(c.path, roots), c.expected) << c.path;
}

TEST(TemporaryDirectoryTests, TheMachineDefaultsIncludeTmp) {
    const auto& machine = penvarro::platform::machineTemporaryDirectories();
    EXPECT_TRUE(isInTemporaryDirectory("/tmp/file.md", machine));
    EXPECT_TRUE(isInTemporaryDirectory("/var/tmp/file.md", machine));
    EXPECT_FALSE(isInTemporaryDirectory("/tmpdata/file.md", machine));
}

TEST(TemporaryDirectoryTests, AListGivenInTheEnvironmentReplacesTheMachineDefaults) {
    using penvarro::platform::temporaryDirectoriesFromList;
    EXPECT_TRUE(temporaryDirectoriesFromList("").empty());
    // The empty pieces around a separator are dropped and do not become roots.
    EXPECT_TRUE(temporaryDirectoriesFromList(":").empty());
    // Only the colon separates entries, so a space stays part of the folder's name.
    const auto roots = temporaryDirectoriesFromList("/scratch/tmp:/other dir/t/");
    EXPECT_TRUE(isInTemporaryDirectory("/scratch/tmp/a.md", roots));
    EXPECT_TRUE(isInTemporaryDirectory("/other dir/t/b/c.md", roots));
    EXPECT_FALSE(isInTemporaryDirectory("/tmp/a.md", roots));
    // This test program's own list (the test harness sets one): the machine's /tmp is not in it.
    EXPECT_FALSE(isInTemporaryDirectory("/tmp/a.md"));
}

} // namespace

} // namespace temporaryDirectoryTests
