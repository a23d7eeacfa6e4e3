// Show Diff and the sidebar through the built program, in real Git repositories: the diff the
// page shows follows the switch at once, a folder opened from outside shows its tree, and the
// rows of the current location are coloured by their Git status.

#include "AppEndToEndSupport.h"

namespace diffAndSidebarEndToEndTests {

namespace {

struct DiffAndSidebarEndToEndTest : AppEndToEndTest {
    // A repository at `folder` with `committed` files committed, then `changed` written over
    // them or beside them (left uncommitted).
    void makeRepository(const fs::path& folder, const std::map<std::string, std::string>& committed,
                        const std::map<std::string, std::string>& changed) {
        fs::create_directories(folder);
        ASSERT_TRUE(runGit(folder, "init -q"));
        for (const auto& [name, text] : committed) std::ofstream(folder / name) << text;
        ASSERT_TRUE(runGit(folder, "add -A"));
        ASSERT_TRUE(runGit(folder, "commit -q -m first"));
        for (const auto& [name, text] : changed) std::ofstream(folder / name) << text;
    }

    // The only window of the program, once it shows.
    Window onlyWindow(Program& program) {
        std::vector<Window> shown;
        eventually([&] {
            shown = keyboard.windowsOf(program.pid());
            return shown.size() == 1 || !program.running();
        });
        return shown.size() == 1 ? shown.front() : 0;
    }

    // The Markdown rows of the sidebar on show as "<name> <title>" (see sidebarRowsFromTheTop),
    // from the first `rows` rows.
    std::vector<std::string> markdownRows(Program& program, Window window, std::size_t rows) {
        std::vector<std::string> found;
        for (const auto& row : sidebarRowsFromTheTop(program, window, rows)) {
            const auto name = row.substr(row.find(' ') + 1);
            if (name.find(".md ") != std::string::npos) found.push_back(name);
        }
        return found;
    }

    // Waits until the log holds `line` at least `times` times.
    bool logsAtLeast(Program& program, const std::string& line, std::size_t times) {
        return eventually([&] { return count(program.log(), line) >= times || !program.running(); }) &&
               count(program.log(), line) >= times;
    }
};

} // namespace

// Show Diff from its key and from the menu: the page shows the file against its committed text
// at once and leaves the diff when the switch goes off.
TEST_F(DiffAndSidebarEndToEndTest, ShowDiffShowsAndEndsTheDiffOfTheShownFileAtOnce) {
    const auto repo = dir / "notes-repo";
    ASSERT_NO_FATAL_FAILURE(
        makeRepository(repo, {{"a.md", "# A\n\nFirst line.\n"}}, {{"a.md", "# A\n\nFirst line, changed.\n"}}));
    auto program = launch({(repo / "a.md").string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    ASSERT_TRUE(eventually([&] { return actionEnabled("toggleDiff") == true || !program->running(); }))
        << program->log();
    // The page has the committed text (its diff bar marks the change): what was loaded with the
    // file has reached it, and only the switch can bring the diff now.
    ASSERT_TRUE(logsAtLeast(*program, "Diff bar shows 1 marker(s)", 1)) << program->log();
    EXPECT_EQ(count(program->log(), "Diff mode entered"), 0u);
    // Each step waits for its own outcome (a sync of the file's Git state may enter the diff
    // once more on its way, so counts are taken before each step).
    const auto entersThenEnds = [&](const std::function<void()>& toggle) {
        const auto entered = count(program->log(), "Diff mode entered");
        toggle();
        ASSERT_TRUE(logsAtLeast(*program, "Diff mode entered", entered + 1)) << program->log();
        const auto exited = count(program->log(), "Diff mode exited");
        toggle();
        ASSERT_TRUE(logsAtLeast(*program, "Diff mode exited", exited + 1)) << program->log();
    };
    ASSERT_NO_FATAL_FAILURE(entersThenEnds([&] { keyboard.press({XK_Control_L, XK_Shift_L}, XK_d); }));
    // The menu's item is the same switch.
    ASSERT_NO_FATAL_FAILURE(entersThenEnds([&] { ASSERT_TRUE(activateAction("toggleDiff")); }));
    // However quick the two presses, the diff ends with the second.
    const auto exited = count(program->log(), "Diff mode exited");
    ASSERT_TRUE(activateAction("toggleDiff"));
    ASSERT_TRUE(activateAction("toggleDiff"));
    ASSERT_TRUE(logsAtLeast(*program, "Diff mode exited", exited + 1)) << program->log();

    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

// A folder given at launch, then another from a second instance: each time the sidebar shows that
// folder's own tree (its files are the first rows the pointer meets), never the list of pins.
TEST_F(DiffAndSidebarEndToEndTest, AFolderFromASecondInstanceTakesThePlaceOfTheTreeOnShow) {
    const auto notes = dir / "notes";
    const auto more = dir / "more";
    fs::create_directories(notes);
    fs::create_directories(more);
    std::ofstream(notes / "a.md") << "# A\n";
    std::ofstream(notes / "b.md") << "# B\n";
    std::ofstream(more / "c.md") << "# C\n";
    std::ofstream(more / "d.md") << "# D\n";
    auto program = launch({notes.string()});
    ASSERT_TRUE(logsAtLeast(*program, "Outline shows 2 rows at the top of notes", 1)) << program->log();
    std::vector<Window> shown;
    ASSERT_TRUE(eventually([&] {
        shown = keyboard.windowsOf(program->pid());
        return shown.size() == 1;
    })) << program->log();
    EXPECT_EQ(sidebarRowsBecome(*program, shown.front(), {"0 a.md plain", "1 b.md plain"}),
              (std::vector<std::string>{"0 a.md plain", "1 b.md plain"}))
        << program->log();

    auto second = launch({more.string()});
    ASSERT_TRUE(second->waitForExit()) << second->log();
    ASSERT_TRUE(logsAtLeast(*program, "Outline shows 2 rows at the top of more", 1)) << program->log();
    EXPECT_EQ(sidebarRowsBecome(*program, shown.front(), {"0 c.md plain", "1 d.md plain"}),
              (std::vector<std::string>{"0 c.md plain", "1 d.md plain"}))
        << program->log();
    keyboard.focus(shown.front());
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

// The current location's rows take their Git colours once the status is known, whether the
// sidebar was hidden then (shown later with Ctrl+\\) or showed from the start (after a restart).
TEST_F(DiffAndSidebarEndToEndTest, CurrentLocationRowsShowTheirGitColoursAlsoAfterARestart) {
    const auto repo = dir / "notes-repo";
    ASSERT_NO_FATAL_FAILURE(makeRepository(repo, {{"a.md", "a\n"}, {"b.md", "b\n"}, {"c.md", "c\n"}, {"d.md", "d\n"}},
                                           {{"a.md", "a, changed\n"},
                                            {"b.md", "b, changed\n"},
                                            {"c.md", "c, changed\n"},
                                            {"x.md", "x\n"},
                                            {"y.md", "y\n"},
                                            {"z.md", "z\n"}}));
    const std::vector<std::string> coloured = {"a.md git-modified", "b.md git-modified",  "c.md git-modified",
                                               "d.md plain",        "x.md git-untracked", "y.md git-untracked",
                                               "z.md git-untracked"};
    const std::string statusKnown = "[FileGitState] FileGitState revision 1 for a.md";

    auto program = launch({(repo / "a.md").string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    ASSERT_TRUE(program->logs(statusKnown)) << program->log();
    const Window first = onlyWindow(*program);
    ASSERT_NE(first, 0u) << program->log();
    keyboard.press({XK_Control_L}, XK_backslash);
    ASSERT_TRUE(program->logs("under the current location")) << program->log();
    EXPECT_EQ(readingThatSettlesOn([&] { return markdownRows(*program, first, 10); }, coloured), coloured)
        << program->log();
    keyboard.focus(first);
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));

    // The session brings the file back with the sidebar open.
    auto relaunched = launch({});
    ASSERT_TRUE(editorFocused(*relaunched)) << relaunched->log();
    ASSERT_TRUE(relaunched->logs(statusKnown)) << relaunched->log();
    const Window again = onlyWindow(*relaunched);
    ASSERT_NE(again, 0u) << relaunched->log();
    EXPECT_EQ(readingThatSettlesOn([&] { return markdownRows(*relaunched, again, 10); }, coloured), coloured)
        << relaunched->log();
    keyboard.focus(again);
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*relaunched));
}

// A Latin-1 file committed to Git is compared with its own committed text: unchanged, nothing is
// marked; with one line edited, the diff bar marks that line changed (not the whole file added)
// and Show Diff shows it; the file is saved back in Latin-1.
TEST_F(DiffAndSidebarEndToEndTest, ALatin1FileIsComparedWithItsCommittedTextInItsOwnEncoding) {
    const auto repo = dir / "notes-repo";
    const std::string latin1 = "Caf\xe9 cr\xe8me\nNa\xefve r\xe9sum\xe9\nThird line\nFourth line\n";
    ASSERT_NO_FATAL_FAILURE(makeRepository(repo, {{"menu.txt", latin1}}, {}));
    auto program = launch({(repo / "menu.txt").string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    ASSERT_TRUE(program->logs("FileGitState revision 1 for menu.txt: hasChanges=false")) << program->log();
    // The diff bar tells each baseline the page is given: the committed text marks nothing.
    ASSERT_TRUE(eventually([&] {
        const auto log = program->log();
        const auto known = log.find("FileGitState revision 1 for menu.txt");
        return log.find("Diff bar shows", known) != std::string::npos || !program->running();
    })) << program->log();

    // The fourth line edited and saved.
    keyboard.press({XK_Control_L}, XK_End);
    keyboard.press({}, XK_Up);
    keyboard.press({}, XK_End);
    keyboard.type(" edited");
    keyboard.press({XK_Control_L}, XK_s);
    const std::string saved = "Caf\xe9 cr\xe8me\nNa\xefve r\xe9sum\xe9\nThird line\nFourth line edited\n";
    ASSERT_TRUE(eventually([&] { return readText(repo / "menu.txt") == saved || !program->running(); }))
        << readText(repo / "menu.txt") << program->log();
    ASSERT_TRUE(program->logs("for menu.txt: hasChanges=true")) << program->log();
    ASSERT_TRUE(logsAtLeast(*program, "Diff bar shows 1 marker(s)", 1)) << program->log();
    const auto entered = count(program->log(), "Diff mode entered");
    keyboard.press({XK_Control_L, XK_Shift_L}, XK_d);
    ASSERT_TRUE(logsAtLeast(*program, "Diff mode entered", entered + 1)) << program->log();

    // Every mark the bar drew is the one changed line.
    const auto log = program->log();
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find("Diff bar shows ");
        if (at == std::string::npos || line.find("Diff bar shows 0 marker(s)") != std::string::npos) continue;
        EXPECT_EQ(line.substr(at), "Diff bar shows 1 marker(s): modified") << log;
    }
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
    EXPECT_EQ(readText(repo / "menu.txt"), saved);
}

// The Show Diff button's tooltip draws its shortcut as GNOME's shortcut labels do: a cap for each
// modifier and one for the key, a "+" between them.
TEST_F(DiffAndSidebarEndToEndTest, TheShowDiffTooltipDrawsACapForEachKeyOfItsShortcut) {
    const auto repo = dir / "notes-repo";
    ASSERT_NO_FATAL_FAILURE(makeRepository(repo, {{"notes.md", "# Notes\n"}}, {{"notes.md", "# Notes\nmore\n"}}));
    auto program = launch({(repo / "notes.md").string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    ASSERT_TRUE(program->logs("for notes.md: hasChanges=true")) << program->log();
    const Window main = onlyWindow(*program);
    ASSERT_NE(main, 0u) << program->log();

    // The pointer rests on each place of the header bar in turn, from its right end, until the
    // program says the Show Diff tooltip shows.
    const std::string shown = "The tooltip shows \u201cShow Diff\u201d";
    const bool found = eventually([&] {
        const auto [left, top] = keyboard.origin(main);
        const auto [width, height] = keyboard.size(main);
        for (int x = left + width - 12; x > left + width / 3; x -= 14) {
            keyboard.moveTo(x, top + 22);
            std::this_thread::sleep_for(450ms);
            if (program->log().find(shown) != std::string::npos) return true;
        }
        return !program->running();
    });
    ASSERT_TRUE(found && program->running()) << program->log();
    const auto log = program->log();
    const auto line = log.substr(log.find(shown), log.find('\n', log.find(shown)) - log.find(shown));
    EXPECT_EQ(line, shown + " with keys [Shift]+[Ctrl]+[D]") << log;
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

} // namespace diffAndSidebarEndToEndTests
