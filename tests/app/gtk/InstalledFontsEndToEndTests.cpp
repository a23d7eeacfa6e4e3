// Appearance through the built program: the exported menu follows the sidebar toggled over the
// bus.

#include "AppEndToEndSupport.h"

namespace installedFontsEndToEndTests {

namespace {

using ExportedMenuEndToEndTest = AppEndToEndTest;

// View ▸ Toggle Sidebar activated over the bus, as a desktop's menu does it: the exported menu
// names what the item would do next, each time, without the window's own menu being opened.
TEST_F(ExportedMenuEndToEndTest, ToggleSidebarOverTheBusRenamesTheExportedMenuItem) {
    const auto notes = file("notes.md", "# Notes\n");
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    auto shown = [&]() -> std::string {
        const auto menus = menuBarText();
        if (menus.find("Hide Sidebar") != std::string::npos) return "Hide Sidebar";
        if (menus.find("Show Sidebar") != std::string::npos) return "Show Sidebar";
        return {};
    };
    std::string before;
    ASSERT_TRUE(eventually([&] { return !(before = shown()).empty(); })) << menuBarText() << program->log();
    for (int toggle = 0; toggle < 3; ++toggle) {
        ASSERT_TRUE(activateAction("toggleSidebar")) << program->log();
        const std::string expected = before == "Hide Sidebar" ? "Show Sidebar" : "Hide Sidebar";
        ASSERT_TRUE(eventually([&] { return shown() == expected; }))
            << "after toggle " << toggle + 1 << " the menu still says " << shown() << "\n"
            << program->log();
        before = expected;
    }
    ASSERT_TRUE(activateAction("quit")) << program->log();
    ASSERT_TRUE(program->waitForExit()) << program->log();
    EXPECT_TRUE(program->exitedCleanly()) << program->exitDescription() << "\n" << program->log();
}

} // namespace

} // namespace installedFontsEndToEndTests
