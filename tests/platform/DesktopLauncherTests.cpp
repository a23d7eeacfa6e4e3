/*
 * Checks which files count as programs by writing a table of small samples to a temporary folder
 * and passing each to isProgramFile, then tries bare content types and URLs without a file.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/DesktopLauncher.h"

namespace desktopLauncherTests {

using penvarro::platform::DesktopLauncher;
using penvarro::platform::FileURL;

namespace {

// What may never be handed to the desktop from a link: programs by content type (by name and
// by content) and anything with an execute bit; documents may.
TEST(DesktopLauncherTest, TellsProgramsFromDocuments) {
    penvarro::test::TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        bool executable;
        bool program;
    };
    // The .jar and .zip rows hold the same four bytes, so only the name separates them, while
    // elf-binary has no extension and is known by its content. Explicit lengths keep the zero
    // bytes, and the split literal stops the E of ELF from being read as part of the hex escape.
    const std::vector<Case> cases{
        {"payload.jar", std::string("PK\3\4", 4), false, true},
        {"evil.exe", "MZ\x90", false, true},
        {"elf-binary",
         std::string("\x7f"
                     "ELF\2\1\1\0\0\0\0\0\0\0\0\0\2\0\x3e\0",
                     20),
         false, true},
        {"launcher.desktop", "[Desktop Entry]\nType=Application\nExec=true\n", false, true},
        {"install.sh", "#!/bin/sh\necho hi\n", false, true},
        {"notes.md", "# Notes\n", false, false},
        {"picture.png", "\x89PNG\r\n\x1a\n", false, false},
        {"paper.pdf", "%PDF-1.4\n", false, false},
        {"archive.zip", std::string("PK\3\4", 4), false, false},
        {"notes-with-x-bit.md", "# Notes\n", true, true},
    };
    for (const auto& c : cases) {
        // Permissions are set for each row. The two Markdown files have equal bytes, so the
        // execute bit alone changes the answer.
        const auto path = dir.write(c.name, c.bytes);
        ::chmod(path.c_str(), c.executable ? 0755 : 0644);
        EXPECT_EQ(DesktopLauncher::isProgramFile(FileURL(path)), c.program) << c.name;
    }
    // A missing file, an empty URL and an empty type all give false.
    EXPECT_FALSE(DesktopLauncher::isProgramFile(FileURL(dir.path() / "missing.md")));
    EXPECT_FALSE(DesktopLauncher::isProgramFile(FileURL()));
    EXPECT_TRUE(DesktopLauncher::isProgramContentType("application/x-executable"));
    EXPECT_TRUE(DesktopLauncher::isProgramContentType("application/x-desktop"));
    EXPECT_FALSE(DesktopLauncher::isProgramContentType("text/markdown"));
    EXPECT_FALSE(DesktopLauncher::isProgramContentType(""));
}

} // namespace

} // namespace desktopLauncherTests
