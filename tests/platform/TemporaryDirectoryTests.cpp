#include "platform/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace {

using penvarro::platform::isInTemporaryDirectory;

TEST(TemporaryDirectoryTests, ComparesWholeFolderNames) {
    const std::vector<std::filesystem::path> roots = {"/tmp", "/var/tmp/"};
    struct Case {
        const char* path;
        bool expected;
    };
    const std::vector<Case> table = {
        {"/tmp", true},          {"/tmp/", true},           {"/tmp/a/b.md", true},
        {"/var/tmp/x", true},    {"/tmpdata/x", false},     {"/var/tmpfoo", false},
        {"/home/me/tmp", false}, {"/tmp/../home/x", false}, {"", false},
    };
    for (const auto& c : table) EXPECT_EQ(isInTemporaryDirectory(c.path, roots), c.expected) << c.path;
}

TEST(TemporaryDirectoryTests, TheMachineDefaultsIncludeTmp) {
    EXPECT_TRUE(isInTemporaryDirectory("/tmp/file.md"));
    EXPECT_FALSE(isInTemporaryDirectory("/tmpdata/file.md"));
}

} // namespace
