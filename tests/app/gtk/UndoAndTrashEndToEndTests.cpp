// Undo as the user sees it, through the built program on a bare X server and under a window
// manager (openbox): Undo takes back only a step that shows in the window, and its menu item
// names it; a tab whose file goes to the Trash closes with it, and Undo brings the file back in
// its tab. Keys go through XTest, the menus are read over the program's session bus, the files
// are read back from disk.

#include "AppEndToEndSupport.h"

namespace undoAndTrashEndToEndTests {

namespace {

enum class Desktop { bare, openbox };

std::string desktopName(const ::testing::TestParamInfo<Desktop>& info) {
    return info.param == Desktop::openbox ? "UnderOpenbox" : "OnABareDisplay";
}

struct UndoAndTrashEndToEndTest : AppEndToEndTest, ::testing::WithParamInterface<Desktop> {
    std::unique_ptr<WindowManager> manager;
    // The folder a first launch pins and whose tree the sidebar shows.
    fs::path pinned = home / "Documents" / "Penvarro";

    void SetUp() override {
        AppEndToEndTest::SetUp();
        if (IsSkipped()) return;
        fs::create_directories(pinned);
        if (GetParam() != Desktop::openbox) return;
        manager = std::make_unique<WindowManager>(dir / "openbox");
        ASSERT_TRUE(manager->managing()) << "openbox did not start (scripts/setup installs it):\n" << manager->log();
    }

    bool logsAtLeast(Program& program, const std::string& line, std::size_t times) {
        return eventually([&] { return count(program.log(), line) >= times || !program.running(); }) &&
               count(program.log(), line) >= times;
    }

    // The Edit menu's Undo and Redo items as the menu bar shows them now, and whether each is
    // enabled.
    std::string undoItems() {
        const auto menus = menuBarText();
        std::string items;
        for (const std::string& action : {std::string("undo"), std::string("redo")}) {
            static const std::string labelKey = "'label': <'";
            // Each item reads {'action': <'app.undo'>, 'label': <'Undo …'>} in either order.
            const auto at = menus.find("<'app." + action + "'>");
            if (at == std::string::npos) continue;
            const auto open = menus.rfind('{', at);
            const auto close = menus.find('}', at);
            const auto item = menus.substr(open, close - open);
            const auto label = item.find(labelKey);
            if (label == std::string::npos) continue;
            const auto start = label + labelKey.size();
            items += (items.empty() ? "" : " | ") + item.substr(start, item.find("'>", start) - start);
            items += actionEnabled(action) == true ? " (enabled)" : " (disabled)";
        }
        return items;
    }

    // Waits until the Undo and Redo items read `items`.
    bool undoItemsRead(const std::string& items) {
        return eventually([&] { return undoItems() == items; }, std::chrono::seconds(60));
    }

    // How many times the sidebar read its tree again (after each change on disk).
    static std::size_t treeReloads(const std::string& log) {
        return count(log, "[Sidebar] Tree refreshed for") + count(log, "[Sidebar] Tree unchanged for");
    }

    // Shows the sidebar with Ctrl+\ and hands it the keyboard with Escape from the text.
    void focusSidebar(Program& program, std::size_t rows) {
        const auto focused = count(program.log(), "Sidebar took the keyboard focus");
        keyboard.press({XK_Control_L}, XK_backslash);
        ASSERT_TRUE(logsAtLeast(program, "Outline shows " + std::to_string(rows) + " rows", 1)) << program.log();
        keyboard.press({}, XK_Escape);
        ASSERT_TRUE(logsAtLeast(program, "Sidebar took the keyboard focus", focused + 1)) << program.log();
    }
};

} // namespace

// A rename made in the sidebar, then the sidebar hidden: the rename no longer shows in the window,
// so Undo is not offered and Ctrl+Z in the text leaves it alone; shown again, Undo names it and
// takes it back. A file moved to the Trash from the sidebar is one item, and Undo says so.
TEST_P(UndoAndTrashEndToEndTest, UndoTakesBackOnlyAStepThatShowsInTheWindowAndNamesIt) {
    const auto a = pinned / "a.md";
    const auto b = pinned / "b.md";
    const auto c = pinned / "c.md";
    const auto d = pinned / "d.md";
    std::ofstream(a) << "# A\n";
    std::ofstream(b) << "# B\n";
    std::ofstream(d) << "# D\n";
    auto program = launch({a.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    ASSERT_NO_FATAL_FAILURE(focusSidebar(*program, 3));

    // b.md becomes c.md by keys in the sidebar.
    auto reloads = treeReloads(program->log());
    keyboard.press({}, XK_Down);
    keyboard.press({}, XK_Return);
    keyboard.type("c");
    keyboard.press({}, XK_Return);
    ASSERT_TRUE(eventually([&] { return fs::exists(c) && !fs::exists(b) && treeReloads(program->log()) > reloads; }))
        << program->log();
    ASSERT_TRUE(undoItemsRead("Undo Rename \"c.md\" (enabled) | Redo (disabled)")) << undoItems() << program->log();

    // The sidebar hidden, the keyboard back in the text: the rename does not show in the window.
    keyboard.press({XK_Control_L}, XK_backslash);
    ASSERT_TRUE(undoItemsRead("Undo (disabled) | Redo (disabled)")) << undoItems() << program->log();
    keyboard.press({}, XK_Escape);
    keyboard.press({XK_Control_L}, XK_End);
    keyboard.press({XK_Control_L}, XK_z);
    keyboard.type("q");
    keyboard.press({XK_Control_L}, XK_s);
    // The save reads what the page holds after the keys before it, Ctrl+Z among them.
    ASSERT_TRUE(eventually([&] { return readText(a) == "# A\nq"; })) << readText(a) << program->log();
    EXPECT_TRUE(fs::exists(c)) << program->log();
    EXPECT_FALSE(fs::exists(b)) << program->log();

    // Shown again, with the keyboard in it (the text's own typing comes first in the text), the
    // step is offered under its name, and Undo takes it back.
    keyboard.press({XK_Control_L}, XK_backslash);
    auto focused = count(program->log(), "Sidebar took the keyboard focus");
    keyboard.press({}, XK_Escape);
    ASSERT_TRUE(logsAtLeast(*program, "Sidebar took the keyboard focus", focused + 1)) << program->log();
    ASSERT_TRUE(undoItemsRead("Undo Rename \"c.md\" (enabled) | Redo (disabled)")) << undoItems() << program->log();
    reloads = treeReloads(program->log());
    ASSERT_TRUE(activateAction("undo")) << program->log();
    ASSERT_TRUE(eventually([&] { return fs::exists(b) && !fs::exists(c) && treeReloads(program->log()) > reloads; }))
        << program->log();
    ASSERT_TRUE(undoItemsRead("Undo (disabled) | Redo Rename \"c.md\" (enabled)")) << undoItems() << program->log();

    // One file to the Trash from the sidebar: "Move 1 Item to Trash".
    keyboard.press({}, XK_End);
    keyboard.press({}, XK_Delete);
    ASSERT_TRUE(eventually([&] { return !fs::exists(d); })) << program->log();
    ASSERT_TRUE(undoItemsRead("Undo Move 1 Item to Trash (enabled) | Redo (disabled)"))
        << undoItems() << program->log();
    keyboard.press({XK_Control_L}, XK_z);
    ASSERT_TRUE(eventually([&] { return fs::exists(d); })) << program->log();
    ASSERT_TRUE(undoItemsRead("Undo (disabled) | Redo Move 1 Item to Trash (enabled)"))
        << undoItems() << program->log();
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

// The file of the tab on show goes to the Trash from its sidebar: the tab closes with it and the
// other tab takes the keyboard; Ctrl+Z there brings the file back in a tab of its own, which
// takes the typing; Redo in that tab moves the file to the Trash again and closes it once more.
// The window's last tab stays when its file goes, and Undo shows the file there again.
TEST_P(UndoAndTrashEndToEndTest, ATabClosesWithItsFileAndUndoBringsBothBack) {
    const auto a = pinned / "a.md";
    const auto b = pinned / "b.md";
    std::ofstream(a) << "# A\n";
    std::ofstream(b) << "# B\n";
    auto program = launch({a.string(), b.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    ASSERT_TRUE(logsAtLeast(*program, "[EditorView] Loading: b.md", 1)) << program->log();

    // b.md's tab is on show; its row is the selected one in its sidebar.
    ASSERT_NO_FATAL_FAILURE(focusSidebar(*program, 2));
    const auto focusedBefore = count(program->log(), "Editor took the keyboard focus");
    keyboard.press({}, XK_Delete);
    ASSERT_TRUE(eventually([&] { return !fs::exists(b); })) << program->log();
    ASSERT_TRUE(logsAtLeast(*program, "The tab closed with its file", 1)) << program->log();
    // a.md's tab is the one left, and its text has the keyboard.
    ASSERT_TRUE(logsAtLeast(*program, "Editor took the keyboard focus", focusedBefore + 1)) << program->log();
    ASSERT_TRUE(undoItemsRead("Undo Move 1 Item to Trash (enabled) | Redo (disabled)"))
        << undoItems() << program->log();

    const auto loadsBefore = count(program->log(), "[EditorView] Loading: b.md");
    keyboard.press({XK_Control_L}, XK_z);
    ASSERT_TRUE(eventually([&] { return readText(b) == "# B\n"; })) << program->log();
    ASSERT_TRUE(logsAtLeast(*program, "[EditorView] Loading: b.md", loadsBefore + 1)) << program->log();
    ASSERT_TRUE(undoItemsRead("Undo (disabled) | Redo Move 1 Item to Trash (enabled)"))
        << undoItems() << program->log();
    // The reopened tab takes the typing.
    ASSERT_TRUE(logsAtLeast(*program, "Editor took the keyboard focus", focusedBefore + 2)) << program->log();
    keyboard.press({XK_Control_L}, XK_End);
    keyboard.type("z");
    keyboard.press({XK_Control_L}, XK_s);
    ASSERT_TRUE(eventually([&] { return readText(b) == "# B\nz"; })) << readText(b) << program->log();
    EXPECT_EQ(readText(a), "# A\n");

    // Redo from the reopened tab: to the Trash again, and the tab goes with it.
    ASSERT_TRUE(undoItemsRead("Undo Typing (enabled) | Redo Move 1 Item to Trash (enabled)"))
        << undoItems() << program->log();
    const auto textFocused = count(program->log(), "The selected tab's text took the keyboard focus");
    ASSERT_TRUE(activateAction("redo")) << program->log();
    ASSERT_TRUE(eventually([&] { return !fs::exists(b); })) << program->log();
    ASSERT_TRUE(logsAtLeast(*program, "The tab closed with its file", 2)) << program->log();

    // The window's only tab stays when its file goes, showing nothing, and Undo shows the file
    // in it again. (a.md's page kept its own focus while the other tab was on show: the window
    // hands its text the keyboard, and the page has nothing new to report.)
    ASSERT_TRUE(logsAtLeast(*program, "The selected tab's text took the keyboard focus", textFocused + 1))
        << program->log();
    keyboard.press({XK_Control_L}, XK_backslash);
    const auto sidebarFocused = count(program->log(), "Sidebar took the keyboard focus");
    keyboard.press({}, XK_Escape);
    ASSERT_TRUE(logsAtLeast(*program, "Sidebar took the keyboard focus", sidebarFocused + 1)) << program->log();
    keyboard.press({}, XK_Delete);
    ASSERT_TRUE(eventually([&] { return !fs::exists(a); })) << program->log();
    ASSERT_TRUE(undoItemsRead("Undo Move 1 Item to Trash (enabled) | Redo (disabled)"))
        << undoItems() << program->log();
    const auto aLoads = count(program->log(), "[EditorView] Loaded: a.md");
    keyboard.press({XK_Control_L}, XK_z);
    ASSERT_TRUE(eventually([&] { return readText(a) == "# A\n"; })) << program->log();
    // Shown in full before Ctrl+Q (keys typed while a page still loads are another matter).
    ASSERT_TRUE(logsAtLeast(*program, "[EditorView] Loaded: a.md", aLoads + 1)) << program->log();
    EXPECT_EQ(count(program->log(), "The tab closed with its file"), 2u) << program->log();
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
    EXPECT_EQ(savedGroups(), (std::vector<std::string>{"a.md*"})) << program->log();
}

// Undo takes the user's last action, whatever its kind, and the Edit menu names that one: typing
// in one tab, then the other tab's file to the Trash from its sidebar: Ctrl+Z in the tab left
// brings the file back, and the typing stays. Replace All from the find bar, then Ctrl+Z with the
// keyboard still in the bar: the replacement goes, named so; the bar's own typing stays.
TEST_P(UndoAndTrashEndToEndTest, UndoTakesTheUsersLastActionWhateverItsKind) {
    const auto a = pinned / "a.md";
    const auto b = pinned / "b.md";
    std::ofstream(a) << "# A\n\napple and apple\n";
    std::ofstream(b) << "# B\n";
    auto program = launch({a.string(), b.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    for (const char* name : {"a.md", "b.md"})
        ASSERT_TRUE(logsAtLeast(*program, std::string("[EditorView] Loaded: ") + name, 1)) << program->log();
    // The window names the tab it shows once the switch is made.
    const auto shows = [&](const std::string& name) { return topLevelTitled(*program, name) != 0; };

    // Typing in a.md's tab, kept on disk.
    keyboard.press({XK_Control_L}, XK_Page_Up);
    ASSERT_TRUE(shows("a.md")) << program->log();
    keyboard.press({XK_Control_L}, XK_End);
    keyboard.type("typed");
    keyboard.press({XK_Control_L}, XK_s);
    const std::string typed = "# A\n\napple and apple\ntyped";
    ASSERT_TRUE(eventually([&] { return readText(a) == typed; })) << readText(a) << program->log();

    // Then b.md to the Trash from its tab's sidebar: the tab closes, a.md's shows.
    keyboard.press({XK_Control_L}, XK_Page_Down);
    ASSERT_TRUE(shows("b.md")) << program->log();
    ASSERT_NO_FATAL_FAILURE(focusSidebar(*program, 2));
    keyboard.press({}, XK_Delete);
    ASSERT_TRUE(eventually([&] { return !fs::exists(b); })) << program->log();
    ASSERT_TRUE(logsAtLeast(*program, "The tab closed with its file", 1)) << program->log();
    ASSERT_TRUE(shows("a.md")) << program->log();
    ASSERT_TRUE(undoItemsRead("Undo Move 1 Item to Trash (enabled) | Redo (disabled)"))
        << undoItems() << program->log();
    const auto bLoads = count(program->log(), "[EditorView] Loaded: b.md");
    keyboard.press({XK_Control_L}, XK_z);
    ASSERT_TRUE(eventually([&] { return readText(b) == "# B\n"; })) << program->log();
    ASSERT_TRUE(logsAtLeast(*program, "[EditorView] Loaded: b.md", bLoads + 1)) << program->log();

    // Back in a.md's tab, its typing is all there; Replace All from the keyboard.
    keyboard.press({XK_Control_L}, XK_Page_Up);
    ASSERT_TRUE(shows("a.md")) << program->log();
    const auto findFocused = count(program->log(), "Find field took the keyboard focus");
    keyboard.press({XK_Control_L, XK_Alt_L}, XK_f);
    ASSERT_TRUE(logsAtLeast(*program, "Find field took the keyboard focus", findFocused + 1)) << program->log();
    keyboard.type("apple");
    ASSERT_TRUE(logsAtLeast(*program, "Find counter shows \u201c1 of 2\u201d", 1)) << program->log();
    const auto noneBefore = count(program->log(), "Find counter shows \u201cNo results\u201d");
    keyboard.press({}, XK_Tab);
    keyboard.type("pear");
    keyboard.press({XK_Alt_L}, XK_a);
    ASSERT_TRUE(logsAtLeast(*program, "Find counter shows \u201cNo results\u201d", noneBefore + 1)) << program->log();
    // (The field's own Redo stays on offer: GTK does not name its steps.)
    ASSERT_TRUE(undoItemsRead("Undo Replace All (enabled) | Redo (enabled)")) << undoItems() << program->log();
    // Ctrl+Z with the keyboard still in the bar takes the replacement back, not the bar's typing.
    const auto twoBefore = count(program->log(), "Find counter shows \u201c1 of 2\u201d");
    keyboard.press({XK_Control_L}, XK_z);
    ASSERT_TRUE(logsAtLeast(*program, "Find counter shows \u201c1 of 2\u201d", twoBefore + 1)) << program->log();
    ASSERT_TRUE(undoItemsRead("Undo (enabled) | Redo Replace All (enabled)")) << undoItems() << program->log();
    keyboard.press({}, XK_Escape);
    ASSERT_TRUE(logsAtLeast(*program, "Find bar gave the keyboard focus back to", 1)) << program->log();
    keyboard.press({XK_Control_L}, XK_s);
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
    EXPECT_EQ(readText(a), typed);
    EXPECT_EQ(readText(b), "# B\n");
}

INSTANTIATE_TEST_SUITE_P(Desktops, UndoAndTrashEndToEndTest, ::testing::Values(Desktop::bare, Desktop::openbox),
                         desktopName);

} // namespace undoAndTrashEndToEndTests
