/*
 * Checks that the running machine can be described and that the pretty name is read from
 * os-release files written for the test. The answers about the real machine differ from run to
 * run, so they only have to be non-empty.
 */
#include "platform/SystemRelease.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace systemReleaseTests {

using penvarro::platform::SystemRelease;

TEST(SystemReleaseTests, MachineAndOperatingSystem) {
    auto machine = SystemRelease::machineArchitecture();
    ASSERT_TRUE(machine);
    EXPECT_FALSE(machine->empty());
    EXPECT_FALSE(SystemRelease::operatingSystemVersion().empty());
}

TEST(SystemReleaseTests, OSReleasePrettyName) {
    penvarro::test::TempDir dir;
    // NAME= is also the end of PRETTY_NAME=, so the key has to match as a whole. The quotes are
    // not part of the name.
    auto file = dir.write("os-release", "NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n");
    EXPECT_EQ(SystemRelease::prettyNameFromOSRelease(file), "Debian GNU/Linux 12 (bookworm)");
    auto bare = dir.write("bare", "PRETTY_NAME=Arch\n");
    EXPECT_EQ(SystemRelease::prettyNameFromOSRelease(bare), "Arch");
    // A file without the key and a file that does not exist both give no name, not an error.
    auto none = dir.write("none", "NAME=x\n");
    EXPECT_EQ(SystemRelease::prettyNameFromOSRelease(none), std::nullopt);
    EXPECT_EQ(SystemRelease::prettyNameFromOSRelease(dir / "missing"), std::nullopt);
}

} // namespace systemReleaseTests
