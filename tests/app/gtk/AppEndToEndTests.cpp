// The built program as a user runs it: started as a child process on the test's X display with
// a fresh home folder and a private session bus, driven with synthetic key presses (XTest) and
// checked by what it leaves behind: files on disk, its session file, its exit, its log.

#include "AppEndToEndSupport.h"

#include <algorithm>
#include <iterator>

namespace appEndToEndTests {

namespace {

TEST_F(AppEndToEndTest, TypedTextIsSavedWithCtrlSAndAQuitSavesTheNextEdit) {
    const auto notes = file("notes.md", "# Notes\n");
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    // The command-line socket is the run's own, and it is gone once the program has quit.
    EXPECT_NE(program->log().find("Socket server started at " + socketPath().string()), std::string::npos)
        << program->log();
    keyboard.type("hello world");
    keyboard.press({XK_Control_L}, XK_s);
    EXPECT_TRUE(eventually([&] { return readText(notes).find("hello world") != std::string::npos; }))
        << readText(notes) << "\n"
        << program->log();
    // An edit left unsaved is saved by the quit itself.
    keyboard.type(" again");
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
    EXPECT_NE(readText(notes).find("hello world again"), std::string::npos) << readText(notes) << "\n"
                                                                            << program->log();
    EXPECT_FALSE(fs::exists(socketPath()));
}

// Whatever the start-up order, a launch with a file ends with its window shown, its editor taking
// the keyboard and the typed text in the document, and the pool filled up to its two warm editors.
TEST_F(AppEndToEndTest, ALaunchWithAFileFocusesItsEditorThenFillsTheEditorPool) {
    const auto notes = file("notes.md", "# Notes\n");
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    EXPECT_TRUE(eventually([&] { return count(program->log(), "Pool replenished (2/2)") >= 1; })) << program->log();
    const auto log = program->log();
    EXPECT_NE(log.find("First window shown"), std::string::npos) << log;
    keyboard.type("typed");
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
    EXPECT_NE(readText(notes).find("typed"), std::string::npos) << readText(notes) << "\n" << log;
}

// Typing, saving and quitting at once, several runs in a row: every run ends normally. (Once,
// an editor's page bridge lost a reference in the quit's settling and was freed under its
// editor: the program aborted while letting its windows go, in some runs only.)
TEST_F(AppEndToEndTest, QuittingRightAfterTypingAndSavingEndsNormallyEveryTime) {
    const auto notes = file("notes.md", "# Notes\n");
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto program = launch({notes.string()});
        ASSERT_TRUE(editorFocused(*program)) << program->log();
        const std::string typed = " run" + std::to_string(round);
        keyboard.type(typed);
        keyboard.press({XK_Control_L}, XK_s);
        ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
        EXPECT_NE(readText(notes).find(typed), std::string::npos) << readText(notes) << "\n" << program->log();
    }
}

// Ctrl+S pressed right after typing saves every key typed: the page takes the keys it still
// queues before the save reads the document.
TEST_F(AppEndToEndTest, SavingRightAfterTypingSavesEveryKey) {
    const auto notes = file("notes.md", "# Notes\n");
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    std::string typed, before = readText(notes);
    for (std::size_t round = 1; round <= 3; ++round) {
        SCOPED_TRACE("save " + std::to_string(round));
        const std::string more = " word" + std::to_string(round);
        typed += more;
        keyboard.type(more);
        keyboard.press({XK_Control_L}, XK_s);
        // What this save put on disk (a file replaced whole): the first change already holds
        // every key typed.
        ASSERT_TRUE(eventually([&] { return readText(notes) != before; })) << program->log();
        before = readText(notes);
        EXPECT_NE(before.find(typed), std::string::npos) << before << "\n" << program->log();
    }
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

// A document large enough to reach the editor in parts: keys typed as soon as it takes the
// keyboard, whether or not the rest of the text has arrived, and Ctrl+S save the whole text
// with them.
TEST_F(AppEndToEndTest, TypingAndSavingAsALargeDocumentOpensSavesTheWholeText) {
    std::string text;
    for (int i = 0; text.size() < (std::size_t{6} << 20); ++i) {
        text += "## Part " + std::to_string(i) + "\n\nA paragraph of the large document, line " + std::to_string(i) +
                ".\n\n";
    }
    text += "The last line.\n";
    const auto large = file("large.md", text);
    auto program = launch({large.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    keyboard.type("hello");
    keyboard.press({XK_Control_L}, XK_s);
    ASSERT_TRUE(eventually([&] { return readText(large) != text; })) << program->log();
    const std::string saved = readText(large);
    EXPECT_EQ(saved.size(), text.size() + 5) << program->log();
    EXPECT_NE(saved.find("hello"), std::string::npos);
    EXPECT_TRUE(saved.ends_with("The last line.\n"));
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

// Save and quit sent together, as one burst of keys right after the typing (the presses arrive in
// the same instant): each command runs once, in order, after every typed key, and the quit ends
// the program with all of it on disk.
TEST_F(AppEndToEndTest, SaveAndQuitSentTogetherRunInOrderAfterEveryTypedKey) {
    const auto notes = file("notes.md", "# Notes\n");
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    keyboard.burst([&] {
        keyboard.type(" burst");
        keyboard.press({XK_Control_L}, XK_s);
        keyboard.press({XK_Control_L}, XK_q);
    });
    // The save's file already holds every key (the quit then has nothing left to save).
    std::string firstSaved;
    ASSERT_TRUE(eventually([&] {
        const auto now = readText(notes);
        if (now != "# Notes\n") firstSaved = now;
        return !firstSaved.empty() || !program->running();
    })) << program->log();
    ASSERT_TRUE(program->waitForExit()) << program->log();
    EXPECT_TRUE(program->exitedCleanly()) << program->exitDescription() << "\n" << program->log();
    if (!firstSaved.empty()) {
        EXPECT_NE(firstSaved.find(" burst"), std::string::npos) << firstSaved << "\n" << program->log();
    }
    // Every typed key, once (where the caret stood).
    const auto text = readText(notes);
    EXPECT_NE(text.find(" burst"), std::string::npos) << text << "\n" << program->log();
    EXPECT_EQ(text.size(), std::string("# Notes\n burst").size()) << text << "\n" << program->log();
    EXPECT_GE(count(program->log(), "Replacing existing file notes.md"), 1u) << program->log();
}

TEST_F(AppEndToEndTest, ASecondLaunchJoinsAsATabAndTheGroupsComeBackAfterAQuit) {
    const auto notes = file("notes.md", "# Notes\n");
    const auto other = file("other.md", "# Other\n");
    const auto third = file("third.md", "# Third\n");
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    auto second = launch({other.string()});
    ASSERT_TRUE(second->waitForExit()) << second->log();
    EXPECT_TRUE(second->exitedCleanly()) << second->log();
    ASSERT_TRUE(editorFocused(*program, 2)) << program->log();
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
    ASSERT_EQ(savedGroups(), (std::vector<std::string>{"notes.md,other.md*"})) << program->log();

    // A group of its own added to the saved session; then a launch without files brings both
    // back, and quitting again saves them as they were.
    auto session = nlohmann::json::parse(readText(sessionFile()));
    const nlohmann::json group = {{"pages", nlohmann::json::array({"file://" + third.string(), nullptr})},
                                  {"selectedPage", 0},
                                  {"width", 700},
                                  {"height", 500}};
    session["groups"].insert(session["groups"].begin(), group);
    std::ofstream(sessionFile()) << session.dump(2);
    auto relaunched = launch({});
    ASSERT_TRUE(editorFocused(*relaunched)) << relaunched->log();
    EXPECT_TRUE(eventually([&] { return keyboard.windowsOf(relaunched->pid()).size() == 2; })) << relaunched->log();
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*relaunched));
    EXPECT_EQ(savedGroups(), (std::vector<std::string>{"third.md*", "notes.md,other.md*"})) << relaunched->log();
}

TEST_F(AppEndToEndTest, AFailingSaveCancelsTheQuitWithAnAlert) {
    const auto notes = file("notes.md", "# Notes\n");
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const auto main = keyboard.windowsOf(program->pid());
    ASSERT_EQ(main.size(), 1u);
    WriteBlock block(notes);
    if (!block.active()) GTEST_SKIP() << "cannot make a file unwritable here";
    keyboard.type("kept");
    quit(*program);
    ASSERT_TRUE(eventually([&] { return program->log().find("Quit save failed for notes.md") != std::string::npos; }))
        << program->log();
    ASSERT_NO_FATAL_FAILURE(dismissQuitSaveAlert(*program, main.front()));
    EXPECT_TRUE(program->running());
    EXPECT_EQ(readText(notes), "# Notes\n");
    block.lift();
}

// Once the file can be written again, the next quit saves the edit the failed one kept. (It
// did not while the first quit's settling freed the page's bridge under its editor.)
TEST_F(AppEndToEndTest, TheQuitAfterAFailedOneSavesTheKeptEdit) {
    const auto notes = file("notes.md", "# Notes\n");
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const auto main = keyboard.windowsOf(program->pid());
    ASSERT_EQ(main.size(), 1u);
    WriteBlock block(notes);
    if (!block.active()) GTEST_SKIP() << "cannot make a file unwritable here";
    keyboard.type("kept");
    quit(*program);
    ASSERT_NO_FATAL_FAILURE(dismissQuitSaveAlert(*program, main.front()));
    block.lift();
    keyboard.focus(main.front());
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
    EXPECT_NE(readText(notes).find("kept"), std::string::npos) << readText(notes) << "\n" << program->log();
}

TEST_F(AppEndToEndTest, WithOpenNewDocumentALaunchShowsOneUntitledWindowAndRestoresNothing) {
    const auto notes = file("notes.md", "# Notes\n");
    setDefaults({{"launchBehavior", "openNewDocument"}});
    fs::create_directories(sessionFile().parent_path());
    std::ofstream(sessionFile()) << nlohmann::json{
        {"version", 1},
        {"groups",
         {{{"pages", nlohmann::json::array({"file://" + notes.string()})},
           {"selectedPage", 0},
           {"width", 700},
           {"height", 500}}}}}.dump();
    auto program = launch({});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    EXPECT_EQ(keyboard.windowsOf(program->pid()).size(), 1u);
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
    EXPECT_EQ(savedGroups(), (std::vector<std::string>{"-*"})) << program->log();
}

TEST_F(AppEndToEndTest, ClosingTheLastWindowQuits) {
    const auto notes = file("notes.md", "# Notes\n");
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const auto windows = keyboard.windowsOf(program->pid());
    ASSERT_EQ(windows.size(), 1u);
    keyboard.close(windows.front());
    ASSERT_TRUE(program->waitForExit()) << program->log();
    EXPECT_TRUE(program->exitedCleanly()) << program->exitDescription() << "\n" << program->log();
}

// With "quitAfterLastWindowClosed" false the program stays when its last window closes: a second
// launch reaches it and opens its file there, and a quit then ends it.
TEST_F(AppEndToEndTest, WithQuitAfterLastWindowClosedFalseClosingTheLastWindowKeepsTheProgram) {
    setDefaults({{"quitAfterLastWindowClosed", false}});
    const auto notes = file("notes.md", "# Notes\n");
    const auto other = file("other.md", "# Other\n");
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const auto windows = keyboard.windowsOf(program->pid());
    ASSERT_EQ(windows.size(), 1u);
    keyboard.close(windows.front());
    ASSERT_TRUE(eventually([&] { return keyboard.windowsOf(program->pid()).empty() || !program->running(); }))
        << program->log();
    ASSERT_TRUE(program->running()) << program->exitDescription() << "\n" << program->log();
    auto second = launch({other.string()});
    ASSERT_TRUE(second->waitForExit()) << second->log();
    EXPECT_TRUE(second->exitedCleanly()) << second->exitDescription() << "\n" << second->log();
    ASSERT_TRUE(editorFocused(*program, 2)) << program->log();
    std::vector<Window> shown;
    ASSERT_TRUE(eventually([&] {
        shown = keyboard.windowsOf(program->pid());
        return shown.size() == 1;
    })) << program->log();
    keyboard.focus(shown.front());
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
    EXPECT_EQ(savedGroups(), (std::vector<std::string>{"other.md*"})) << program->log();
}

// Open Recent goes through the program's document controller to the window router: a file no
// window shows opens in the window, and choosing it again brings that page forward instead of
// opening it twice.
TEST_F(AppEndToEndTest, OpenRecentOpensTheFileThroughTheRouterOnce) {
    const auto notes = file("notes.md", "# Notes\n");
    // A first run puts the file in the recent list.
    auto first = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*first)) << first->log();
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*first));
    // The next starts with an untitled document only; the file is the list's one entry.
    setDefaults({{"launchBehavior", "openNewDocument"}});
    auto program = launch({});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    ASSERT_TRUE(activateAction("openRecent", "0")) << program->log();
    ASSERT_TRUE(eventually([&] { return count(program->log(), "[Route] openRecent") >= 1; })) << program->log();
    ASSERT_TRUE(editorFocused(*program, 2)) << program->log();
    ASSERT_TRUE(activateAction("openRecent", "0")) << program->log();
    ASSERT_TRUE(eventually([&] { return count(program->log(), "[Route] openRecent") >= 2; })) << program->log();
    std::vector<Window> shown;
    ASSERT_TRUE(eventually([&] {
        shown = keyboard.windowsOf(program->pid());
        return !shown.empty();
    })) << program->log();
    keyboard.focus(shown.front());
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
    // One page of the file, whatever else the window holds.
    std::size_t pages = 0;
    for (const auto& group : savedGroups()) pages += count(group, "notes.md");
    EXPECT_EQ(pages, 1u) << ::testing::PrintToString(savedGroups()) << "\n" << program->log();
}

// Find and replace as a user does it, from the keyboard: the replacement goes through the bar,
// the find state and the page, and Escape gives the keyboard back to the editor.
TEST_F(AppEndToEndTest, FindAndReplaceFromTheKeyboardThenEscapeTypesIntoTheEditor) {
    const auto notes = file("notes.md", "cat cat cat\n");
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    // The page's own focus comes after the editor's: the bar opens once the page has settled it.
    ASSERT_TRUE(program->logs("Editor page gave its text the keyboard focus")) << program->log();
    keyboard.press({XK_Control_L, XK_Alt_L}, XK_f);
    ASSERT_TRUE(eventually([&] { return count(program->log(), "Find field took the keyboard focus") >= 1; }))
        << program->log();
    keyboard.type("cat");
    ASSERT_TRUE(eventually([&] { return count(program->log(), "Find counter shows “1 of 3”") >= 1; }))
        << program->log();
    // Once all three are replaced, the counter finds none.
    const auto noneBefore = count(program->log(), "Find counter shows “No results”");
    keyboard.press({}, XK_Tab);
    keyboard.type("dog");
    // All, by its mnemonic.
    keyboard.press({XK_Alt_L}, XK_a);
    ASSERT_TRUE(eventually([&] { return count(program->log(), "Find counter shows “No results”") > noneBefore; }))
        << program->log();
    keyboard.press({}, XK_Escape);
    ASSERT_TRUE(eventually([&] { return count(program->log(), "Find bar gave the keyboard focus back to") >= 1; }))
        << program->log();
    keyboard.press({XK_Control_L}, XK_Home);
    keyboard.type("x");
    keyboard.press({XK_Control_L}, XK_s);
    EXPECT_TRUE(eventually([&] { return readText(notes) == "xdog dog dog\n"; })) << readText(notes) << "\n"
                                                                                 << program->log();
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
    EXPECT_EQ(readText(notes), "xdog dog dog\n");
}

// Help ▸ Share Feedback… and Help ▸ Open Source Licenses open their windows, kept for the run: a
// feedback this build cannot send leaves the form open with its line, and the licence notices are
// read once however often their window is shown.
TEST_F(AppEndToEndTest, FeedbackAndLicenceWindowsOpenFromTheHelpMenu) {
    const auto notes = file("notes.md", "# Notes\n");
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const auto windows = keyboard.windowsOf(program->pid());
    ASSERT_EQ(windows.size(), 1u);
    const Window main = windows.front();
    auto windowTitled = [&](const std::string& title) -> Window {
        for (auto window : keyboard.windowsOf(program->pid())) {
            if (window != main && keyboard.title(window) == title) return window;
        }
        return 0;
    };

    ASSERT_TRUE(activateAction("showFeedback"));
    Window feedback = 0;
    ASSERT_TRUE(eventually([&] { return (feedback = windowTitled("Share Feedback")) != 0; })) << program->log();
    keyboard.focus(feedback);
    ASSERT_TRUE(eventually([&] { return keyboard.hasFocus(feedback); }));
    keyboard.type("hello");
    keyboard.press({XK_Control_L}, XK_Return);
    ASSERT_TRUE(program->logs("Feedback not sent: Feedback is not available in this build.")) << program->log();
    EXPECT_NE(windowTitled("Share Feedback"), 0u) << "nothing was sent: the form stays";
    keyboard.press({}, XK_Escape);
    ASSERT_TRUE(eventually([&] { return windowTitled("Share Feedback") == 0; })) << program->log();

    for (int showing = 0; showing < 2; ++showing) {
        ASSERT_TRUE(activateAction("showOpenSourceLicenses"));
        Window licences = 0;
        ASSERT_TRUE(eventually([&] { return (licences = windowTitled("Open Source Licenses")) != 0; }))
            << program->log();
        ASSERT_TRUE(program->logs("Open source licenses loaded: ")) << program->log();
        keyboard.focus(licences);
        ASSERT_TRUE(eventually([&] { return keyboard.hasFocus(licences); }));
        keyboard.press({}, XK_Escape);
        ASSERT_TRUE(eventually([&] { return windowTitled("Open Source Licenses") == 0; })) << program->log();
    }
    EXPECT_EQ(count(program->log(), "Open source licenses loaded: "), 1u) << program->log();

    keyboard.focus(main);
    ASSERT_TRUE(eventually([&] { return keyboard.hasFocus(main); }));
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

} // namespace

// The sidebar driven by keys: Delete moves the selected file of the folder a first launch pins
// to the program's Trash, Ctrl+Z brings it back, and the program still quits cleanly.
TEST_F(AppEndToEndTest, DeleteInTheSidebarMovesTheSelectedFileToTheTrash) {
    // The folder a first launch pins and shows.
    const auto folder = home / "Documents" / "Penvarro";
    fs::create_directories(folder);
    const auto a = folder / "a.md";
    const auto b = folder / "b.md";
    std::ofstream(a) << "# A\n";
    std::ofstream(b) << "# B\n";
    auto program = launch({a.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();

    // The sidebar shows with a.md selected; Escape hands the keyboard from the editor to it.
    keyboard.press({XK_Control_L}, XK_backslash);
    ASSERT_TRUE(eventually([&] { return program->log().find("Outline shows 2 rows") != std::string::npos; }))
        << program->log();
    keyboard.press({}, XK_Escape);
    ASSERT_TRUE(eventually([&] { return program->log().find("Sidebar took the keyboard focus") != std::string::npos; }))
        << program->log();
    keyboard.press({}, XK_Down);
    keyboard.press({}, XK_Delete);
    // The program's home Trash (under its own home when run with one).
    const auto trash = home / "xdg-data" / "Trash";
    EXPECT_TRUE(eventually([&] { return !fs::exists(b) && fs::exists(trash / "files" / "b.md"); })) << program->log();
    EXPECT_TRUE(fs::exists(trash / "info" / "b.md.trashinfo"));
    EXPECT_TRUE(fs::exists(a));

    // Ctrl+Z with the keyboard still in the sidebar brings the file back to its place (once the
    // move is one undo step).
    ASSERT_TRUE(eventually([&] { return program->log().find("Moved 1 item(s) to the Trash") != std::string::npos; }))
        << program->log();
    keyboard.press({XK_Control_L}, XK_z);
    EXPECT_TRUE(eventually([&] { return fs::exists(b) && !fs::exists(trash / "files" / "b.md"); })) << program->log();
    std::ifstream restored(b);
    std::string text((std::istreambuf_iterator<char>(restored)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "# B\n");

    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

// The sidebar's root list from the keyboard: a file outside every pin shows its folder under
// "Current Location"; Escape puts the keyboard there, End goes to the last file and Return
// opens it in the window.
TEST_F(AppEndToEndTest, TheRootListOpensTheLastFileOfTheCurrentLocationWithEndAndReturn) {
    const auto x = file("x.md", "# X\n");
    file("y.md", "# Y\n");
    auto program = launch({x.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    keyboard.press({XK_Control_L}, XK_backslash);
    ASSERT_TRUE(eventually([&] {
                    return program->log().find(", 2 under the current location") != std::string::npos ||
                           !program->running();
                }) &&
                program->running())
        << program->log();
    keyboard.press({}, XK_Escape);
    // The editor page hands Escape on; the keys after it wait for the list to have the keyboard.
    ASSERT_TRUE(eventually([&] {
                    return program->log().find("Sidebar took the keyboard focus (root list)") != std::string::npos ||
                           !program->running();
                }) &&
                program->running())
        << program->log();
    keyboard.press({}, XK_End);
    keyboard.press({}, XK_Return);
    ASSERT_TRUE(eventually([&] {
                    return program->log().find("[EditorView] Loading: y.md") != std::string::npos ||
                           !program->running();
                }) &&
                program->running())
        << program->log();
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
    EXPECT_EQ(savedGroups(), (std::vector<std::string>{"y.md*"})) << program->log();
}

// A file renamed in place in the sidebar by keys: Return opens its name with the part before
// the extension selected, typing replaces that part and Return renames it on disk; Ctrl+Z
// undoes the rename.
TEST_F(AppEndToEndTest, ReturnInTheSidebarRenamesTheSelectedFileInPlace) {
    const auto folder = home / "Documents" / "Penvarro";
    fs::create_directories(folder);
    const auto a = folder / "a.md";
    const auto b = folder / "b.md";
    std::ofstream(a) << "# A\n";
    std::ofstream(b) << "# B\n";
    auto program = launch({a.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();

    keyboard.press({XK_Control_L}, XK_backslash);
    ASSERT_TRUE(eventually([&] { return program->log().find("Outline shows 2 rows") != std::string::npos; }))
        << program->log();
    keyboard.press({}, XK_Escape);
    ASSERT_TRUE(eventually([&] { return program->log().find("Sidebar took the keyboard focus") != std::string::npos; }))
        << program->log();
    // Each change on disk ends with the sidebar's tree read again; the next keys wait for it, as
    // a person's would (keys sent within the instant the field closes can be lost on the way).
    const auto reloads = [&] {
        const auto log = program->log();
        return count(log, "[Sidebar] Tree refreshed for") + count(log, "[Sidebar] Tree unchanged for");
    };
    auto before = reloads();
    keyboard.press({}, XK_Down);
    keyboard.press({}, XK_Return);
    keyboard.type("c");
    keyboard.press({}, XK_Return);
    const auto c = folder / "c.md";
    ASSERT_TRUE(eventually([&] { return fs::exists(c) && !fs::exists(b) && reloads() > before; })) << program->log();
    EXPECT_TRUE(fs::exists(a));
    // The rename is one step of the window's undo: Ctrl+Z gives the file its old name back.
    before = reloads();
    keyboard.press({XK_Control_L}, XK_z);
    EXPECT_TRUE(eventually([&] { return fs::exists(b) && !fs::exists(c) && reloads() > before; })) << program->log();

    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

// Insert Image as a user does it: GTK's chooser (the test's bus starts no desktop portal), the
// picture's path typed and Return; the picture is copied by the default image rules (the
// document's folder's "assets") and its reference is saved with the document.
TEST_F(AppEndToEndTest, InsertImageCopiesTheChosenPictureAndSavesItsReference) {
    bus = std::make_unique<SessionBus>(dir.path());
    ASSERT_FALSE(bus->address().empty());
    // A 1 × 1 PNG.
    const std::string png("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00"
                          "\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63"
                          "\xf8\xcf\xc0\xf0\x1f\x00\x05\x00\x01\xff\x89\x99\x3d\x1d\x00\x00\x00\x00\x49\x45\x4e\x44"
                          "\xae\x42\x60\x82",
                          70);
    const auto notes = file("notes.md", "# Notes\n");
    // The picture where its path types without Shift (XKeyboard sends unshifted keys).
    const auto source = fs::temp_directory_path() / ("penvarro-insert-" + std::to_string(::getpid()));
    fs::create_directories(source);
    struct RemoveAtEnd {
        fs::path folder;
        ~RemoveAtEnd() {
            std::error_code error;
            fs::remove_all(folder, error);
        }
    } removeAtEnd{source};
    const auto shot = source / "shot.png";
    std::ofstream(shot, std::ios::binary) << png;
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    Window main = 0;
    ASSERT_TRUE(eventually([&] {
        for (auto window : keyboard.windowsOf(program->pid()))
            if (keyboard.title(window).find("notes.md") != std::string::npos) main = window;
        return main != 0;
    })) << program->log();

    ASSERT_TRUE(activateAction("insertImage")) << program->log();
    // The chooser by its title: the program maps other windows of its own too.
    Window chooser = 0;
    ASSERT_TRUE(eventually([&] {
        for (auto window : keyboard.windowsOf(program->pid()))
            if (window != main && keyboard.title(window) == "Insert Image") chooser = window;
        return chooser != 0;
    })) << program->log();
    ASSERT_TRUE(eventually([&] {
        if (!keyboard.hasFocus(chooser)) keyboard.focus(chooser);
        return keyboard.hasFocus(chooser);
    })) << program->log();
    // A typed "/" opens the chooser's location field with it; the rest of the path follows.
    keyboard.type(shot.string());
    keyboard.press({}, XK_Return);
    // A completion list open under the field may take a Return; then the next one chooses.
    const auto chooserGone = [&] {
        const auto windows = keyboard.windowsOf(program->pid());
        return std::find(windows.begin(), windows.end(), chooser) == windows.end();
    };
    if (!eventually([&] { return chooserGone() || count(program->log(), "drop saved:") >= 1; }, 20s)) {
        keyboard.focus(chooser);
        keyboard.press({}, XK_Return);
    }
    ASSERT_TRUE(eventually([&] { return count(program->log(), "drop saved:") >= 1; })) << program->log();
    const auto copy = files / "assets" / "shot.png";
    // The reference reaches the editor after the copy is stored: Ctrl+S again until a save
    // holds it.
    std::string saved;
    for (int attempt = 0; attempt < 30 && saved.find("![](") == std::string::npos; ++attempt) {
        if (!keyboard.hasFocus(main)) keyboard.focus(main);
        keyboard.press({XK_Control_L}, XK_s);
        eventually(
            [&] {
                saved = readText(notes);
                return saved.find("![](") != std::string::npos;
            },
            5s);
    }
    ASSERT_NE(saved.find("![]("), std::string::npos) << saved << "\n" << program->log();
    EXPECT_EQ(count(saved, "![]("), 1u) << saved;
    EXPECT_NE(saved.find("![](assets/shot.png)"), std::string::npos) << saved;
    EXPECT_TRUE(fs::exists(copy)) << program->log();
    EXPECT_EQ(readText(copy), png);
    EXPECT_EQ(readText(shot), png) << "the original stays";
    EXPECT_EQ(count(program->log(), "Image insertion is not available"), 0u);
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

// New Document with the sidebar showing a pinned folder's tree: the folder a first launch pins
// holds the file, the sidebar slides to that pin's tree, and Ctrl+N makes "Untitled.md" there and
// shows it.
TEST_F(AppEndToEndTest, NewDocumentWithThePinnedFoldersTreeShownCreatesUntitledInThatFolder) {
    const auto folder = home / "Documents" / "Penvarro";
    fs::create_directories(folder);
    const auto a = folder / "a.md";
    std::ofstream(a) << "# A\n";
    auto program = launch({a.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    keyboard.press({XK_Control_L}, XK_backslash);
    ASSERT_TRUE(eventually([&] {
                    return program->log().find("Sidebar shows a pinned folder's tree") != std::string::npos ||
                           !program->running();
                }) &&
                program->running())
        << program->log();
    keyboard.press({XK_Control_L}, XK_n);
    EXPECT_TRUE(eventually([&] { return fs::exists(folder / "Untitled.md"); })) << program->log();
    ASSERT_TRUE(eventually([&] {
                    return program->log().find("[EditorView] Loading: Untitled.md") != std::string::npos ||
                           !program->running();
                }) &&
                program->running())
        << program->log();
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
    const auto groups = savedGroups();
    EXPECT_TRUE(std::any_of(groups.begin(), groups.end(),
                            [](const std::string& group) { return group.find("Untitled.md*") != std::string::npos; }))
        << testing::PrintToString(groups) << program->log();
}

} // namespace appEndToEndTests
