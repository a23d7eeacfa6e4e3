/*
 * Checks that the resource root comes from PENVARRO_RESOURCES when it is set, and from the build
 * tree when it is not. Both tests change the variable for the whole process and put it back by
 * hand at their end.
 */
#include "platform/Resources.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace resourcesTests {

using penvarro::platform::Resources;

TEST(Resources, EnvironmentOverrideWins) {
    const char* old = std::getenv("PENVARRO_RESOURCES");
    // Copied before setenv can invalidate the pointer; from here on `old` only tells whether the
    // variable was set.
    std::string saved = old ? old : "";
    setenv("PENVARRO_RESOURCES", "/opt/somewhere", 1);
    EXPECT_EQ(Resources::root(), std::filesystem::path("/opt/somewhere"));
    EXPECT_EQ(Resources::folder("TolvEditor"), std::filesystem::path("/opt/somewhere/TolvEditor"));
    if (old)
        setenv("PENVARRO_RESOURCES", saved.c_str(), 1);
    else
        unsetenv("PENVARRO_RESOURCES");
}

TEST(Resources, BuildTreeRootHoldsTheCache) {
    const char* old = std::getenv("PENVARRO_RESOURCES");
    std::string saved = old ? old : "";
    unsetenv("PENVARRO_RESOURCES");
    // CMake writes this file at the top of a build tree.
    EXPECT_TRUE(std::filesystem::exists(Resources::root() / "CMakeCache.txt"));
    if (old) setenv("PENVARRO_RESOURCES", saved.c_str(), 1);
}

} // namespace resourcesTests
