// Keys typed at once while the keyboard changes hands, through the built program: a file opened
// into a new tab (File ▸ Open, Open Recent, the sidebar's Open in New Tab, a second launch), a
// new document with and without a title (and with a title typed at 30 ms a key), a switch to an
// open tab, Ctrl+W right after typing, the window's close button right after typing, a click in
// the text right after typing, the page's web process killed while the keys come, an alert that comes while the user types, a
// large file still arriving in parts, a file row of the sidebar dropped on the text, a picture
// pasted from the clipboard, the Reload Editor of a note whose HTML block never returns, and a
// launch that restores twenty tabs.
// Each row types right after its trigger, one key every 10 ms (unless it says otherwise),
// and reads the saved file back: every key is there, in place. The table runs on a bare X server and under a window manager (openbox).

#include <functional>
#include <set>

#include "SidebarEndToEndSupport.h"
#include "../../editor/PictureFixtures.h"

namespace keyboardHandOffEndToEndTests {

namespace {

enum class Desktop { bare, openbox };

enum class HandOff {
    fileOpen,
    openRecent,
    sidebarOpenInNewTab,
    secondLaunch,
    newDocumentWithATitle,
    newDocumentWithoutATitle,
    newDocumentWithATitleTypedSlowly,
    switchToAnOpenTab,
    closeRightAfterTyping,
    closeButtonRightAfterTyping,
    clickRightAfterTyping,
    webProcessKilledMidTyping,
    alertWhileTyping,
    largeFileInParts,
    dropFromTheSidebar,
    pasteAPicture,
    hangingHTMLBlock,
    twentyRestoredTabs,
};

std::string handOffName(HandOff handOff) {
    switch (handOff) {
    case HandOff::fileOpen: return "FileOpen";
    case HandOff::openRecent: return "OpenRecent";
    case HandOff::sidebarOpenInNewTab: return "SidebarOpenInNewTab";
    case HandOff::secondLaunch: return "SecondLaunch";
    case HandOff::newDocumentWithATitle: return "NewDocumentWithATitle";
    case HandOff::newDocumentWithoutATitle: return "NewDocumentWithoutATitle";
    case HandOff::newDocumentWithATitleTypedSlowly: return "NewDocumentWithATitleTypedAt30MsAKey";
    case HandOff::switchToAnOpenTab: return "SwitchToAnOpenTab";
    case HandOff::closeRightAfterTyping: return "CloseRightAfterTyping";
    case HandOff::closeButtonRightAfterTyping: return "CloseButtonRightAfterTyping";
    case HandOff::clickRightAfterTyping: return "ClickRightAfterTyping";
    case HandOff::webProcessKilledMidTyping: return "WebProcessKilledMidTyping";
    case HandOff::alertWhileTyping: return "AlertWhileTyping";
    case HandOff::largeFileInParts: return "LargeFileInParts";
    case HandOff::dropFromTheSidebar: return "DropFromTheSidebar";
    case HandOff::pasteAPicture: return "PasteAPicture";
    case HandOff::hangingHTMLBlock: return "HangingHTMLBlock";
    case HandOff::twentyRestoredTabs: return "TwentyRestoredTabsAtLaunch";
    }
    return "Unknown";
}

using Row = std::tuple<Desktop, HandOff>;

std::string rowName(const ::testing::TestParamInfo<Row>& info) {
    return handOffName(std::get<1>(info.param)) +
           (std::get<0>(info.param) == Desktop::openbox ? "UnderOpenbox" : "OnABareDisplay");
}

// One key of a typed sequence.
struct Key {
    std::vector<KeySym> modifiers;
    KeySym symbol;
};

// Keys as a user types them, and the text they type.
struct Typing {
    std::vector<Key> keys;
    std::string text;

    Typing& ctrl(KeySym symbol) {
        keys.push_back({{XK_Control_L}, symbol});
        return *this;
    }
    Typing& press(KeySym symbol) {
        keys.push_back({{}, symbol});
        return *this;
    }
    // Lower-case letters, digits, spaces, line breaks, commas, full stops.
    Typing& type(const std::string& typed) {
        for (char c : typed) {
            keys.push_back({{}, c == ' ' ? XK_space : c == '\n' ? KeySym(XK_Return) : static_cast<KeySym>(c)});
        }
        text += typed;
        return *this;
    }
};

// A file large enough to reach the editor in many parts (some 5.5 MB).
std::string largeText() {
    std::string text;
    for (int i = 0; text.size() < (std::size_t{11} << 19); ++i)
        text += "## Part " + std::to_string(i) + "\n\nA paragraph of the large document, line " + std::to_string(i) +
                ".\n\n";
    return text + "The last line.\n";
}

struct KeyboardHandOffEndToEndTest : SidebarEndToEndTest, ::testing::WithParamInterface<Row> {
    std::unique_ptr<WindowManager> manager;

    void SetUp() override {
        SidebarEndToEndTest::SetUp();
        if (IsSkipped() || std::get<0>(GetParam()) != Desktop::openbox) return;
        manager = std::make_unique<WindowManager>(dir / "openbox");
        ASSERT_TRUE(manager->managing()) << "openbox did not start (scripts/setup installs it):\n" << manager->log();
    }

    bool underWindowManager() const { return manager != nullptr; }

    // Types `typing` at once: one key every `interval` (10 ms).
    void typeAtOnce(const Typing& typing, std::chrono::milliseconds interval = 10ms) {
        for (const auto& key : typing.keys) {
            keyboard.press(key.modifiers, key.symbol);
            std::this_thread::sleep_for(interval);
        }
    }

    // Waits until the program's top-level titled `name` shows and has the keyboard. A window
    // manager gives it the keyboard; on a bare display the test does, as the manager would.
    Window shownWithTheKeyboard(Program& program, const std::string& name) {
        const Window window = topLevelTitled(program, name);
        if (!window) return 0;
        if (!underWindowManager() && !keyboard.hasFocus(window)) keyboard.focus(window);
        return window;
    }

    // Saves with Ctrl+S until `file` holds `original` with `typed` after it; true when it came
    // to. Prints how many typed characters the file kept, and whether in place.
    bool savedWithEveryKey(Program& program, const fs::path& file, const std::string& original,
                           const std::string& typed) {
        const std::string text = original + typed;
        savedWhen(program, [&] { return readText(file) == text; });
        return told(file, original, typed);
    }

    // Saves with Ctrl+S until `saved` holds; true when it came to. Each Ctrl+S waits behind the
    // keys typed before it, which a busy machine's page can take a minute to catch up on: a press
    // is repeated only once the save it asked for has been made. A press that saves nothing finds
    // the document saved already, with whatever text it holds: pressing again would change nothing.
    bool savedWhen(Program& program, const std::function<bool()>& saved) {
        const std::string saving = "Saving the document";
        for (int attempt = 0; attempt < 6 && program.running() && !saved(); ++attempt) {
            const std::size_t savesBefore = count(program.log(), saving);
            keyboard.press({XK_Control_L}, XK_s);
            if (!eventually(
                    [&] { return saved() || count(program.log(), saving) > savesBefore || !program.running(); }))
                break;
            eventually(saved, 2s);
        }
        return saved();
    }

    // Prints what `file` kept of the characters typed after `original`; true when all, in place.
    bool told(const fs::path& file, const std::string& original, const std::string& typed) {
        const std::string now = readText(file);
        const long kept = static_cast<long>(now.size()) - static_cast<long>(original.size());
        std::printf("[typed keys] %s: %ld of %zu typed characters kept, %s\n", file.filename().c_str(), kept,
                    typed.size(), now == original + typed ? "in place" : "not all in place");
        return now == original + typed;
    }

    // The pinned folder's tree in the sidebar of the program's window.
    void showSidebarTree(Program& program) {
        keyboard.press({XK_Control_L}, XK_backslash);
        ASSERT_TRUE(logsAtLeast(program, "Sidebar shows a pinned folder's tree", 1)) << program.log();
    }

    // Clicks down the middle of the text's place until the failure overlay's Reload Editor button
    // takes a click (once); true when it did.
    bool clickReloadEditor(Program& program, Window window) {
        const std::string reloaded = "[EditorView] Reload Editor";
        const std::size_t before = count(program.log(), reloaded);
        const auto [width, height] = keyboard.size(window);
        for (int y = height / 2; y < height - 20 && program.running(); y += 8) {
            keyboard.click(window, width / 2, y);
            if (eventually([&] { return count(program.log(), reloaded) > before; }, 1s)) return true;
        }
        return false;
    }

    void runRow(HandOff handOff);
};

// Opens `other` as a new tab by the row's road, types into it at once once the window names it,
// and checks both files.
void KeyboardHandOffEndToEndTest::runRow(HandOff handOff) {
    fs::create_directories(pinned);
    const std::string startText = "# Start\n\nThe text that was open.\n";
    const std::string otherText = "# Other\n\nThe text opened into a new tab.\n";
    const auto start = pinned / "start.md";
    const auto other = pinned / "other.md";
    std::ofstream(start) << startText;
    std::ofstream(other) << otherText;
    Typing typing;
    typing.ctrl(XK_End).type(" typed at once, 10 ms a key, kept in place.");

    switch (handOff) {
    case HandOff::fileOpen: {
        auto program = launch({start.string()});
        ASSERT_TRUE(editorFocused(*program)) << program->log();
        const Window main = topLevelTitled(*program, "start.md");
        ASSERT_NE(main, 0u) << program->log();
        keyboard.press({XK_Control_L}, XK_o);
        // GTK's own chooser: a path typed opens its location field; Return opens the file.
        ASSERT_TRUE(eventually([&] {
            for (auto window : keyboard.windowsOf(program->pid()))
                if (window != main && keyboard.hasFocus(window)) return true;
            return underWindowManager() && findTopLevel(program->pid(), "Open") != 0;
        })) << program->log();
        std::this_thread::sleep_for(500ms);
        typePath(keyboard, other.string());
        keyboard.press({}, XK_Return);
        ASSERT_NE(shownWithTheKeyboard(*program, "other.md"), 0u) << program->log();
        typeAtOnce(typing);
        EXPECT_TRUE(savedWithEveryKey(*program, other, otherText, typing.text)) << readText(other) << program->log();
        EXPECT_EQ(readText(start), startText);
        ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
        return;
    }
    case HandOff::openRecent: {
        // A first run puts the file in the recent list.
        auto first = launch({other.string()});
        ASSERT_TRUE(editorFocused(*first)) << first->log();
        ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*first));
        // Only its recent list is wanted: its window, restored, could register the other file
        // after this run's and take the list's newest place (as on a slow machine it did).
        fs::remove(sessionFile());
        auto program = launch({start.string()});
        ASSERT_TRUE(editorFocused(*program)) << program->log();
        ASSERT_NE(topLevelTitled(*program, "start.md"), 0u) << program->log();
        // The list's newest entry is the file this run opened; the one before it is the other.
        ASSERT_TRUE(activateAction("openRecent", "1")) << program->log();
        ASSERT_NE(shownWithTheKeyboard(*program, "other.md"), 0u) << program->log();
        typeAtOnce(typing);
        EXPECT_TRUE(savedWithEveryKey(*program, other, otherText, typing.text)) << readText(other) << program->log();
        EXPECT_EQ(readText(start), startText);
        ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
        return;
    }
    case HandOff::sidebarOpenInNewTab: {
        auto program = launch({start.string()});
        ASSERT_TRUE(editorFocused(*program)) << program->log();
        const Window main = topLevelTitled(*program, "start.md");
        ASSERT_NE(main, 0u) << program->log();
        ASSERT_NO_FATAL_FAILURE(showSidebarTree(*program));
        const auto row = sidebarRow(*program, main, "other.md");
        ASSERT_TRUE(row) << program->log();
        keyboard.click(row->first, row->second, 3u);
        ASSERT_TRUE(logsAtLeast(*program, "Sidebar menu opens", 1)) << program->log();
        // The menu's first item is "Open in New Tab".
        keyboard.press({}, XK_Down);
        keyboard.press({}, XK_Return);
        ASSERT_NE(shownWithTheKeyboard(*program, "other.md"), 0u) << program->log();
        typeAtOnce(typing);
        EXPECT_TRUE(savedWithEveryKey(*program, other, otherText, typing.text)) << readText(other) << program->log();
        EXPECT_EQ(readText(start), startText);
        ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
        return;
    }
    case HandOff::secondLaunch:
    case HandOff::largeFileInParts: {
        const std::string opened = handOff == HandOff::largeFileInParts ? largeText() : otherText;
        std::ofstream(other, std::ios::trunc) << opened;
        auto program = launch({start.string()});
        ASSERT_TRUE(editorFocused(*program)) << program->log();
        ASSERT_NE(topLevelTitled(*program, "start.md"), 0u) << program->log();
        auto second = launch({other.string()});
        ASSERT_TRUE(second->waitForExit()) << second->log();
        ASSERT_NE(shownWithTheKeyboard(*program, "other.md"), 0u) << program->log();
        typeAtOnce(typing);
        EXPECT_TRUE(savedWithEveryKey(*program, other, opened, typing.text))
            << readText(other).size() << " bytes, " << (opened + typing.text).size() << " expected\n"
            << readText(other).substr(0, 2000) << program->log();
        EXPECT_EQ(readText(start), startText);
        ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
        return;
    }
    case HandOff::newDocumentWithATitle:
    case HandOff::newDocumentWithATitleTypedSlowly:
    case HandOff::newDocumentWithoutATitle: {
        auto program = launch({start.string()});
        ASSERT_TRUE(editorFocused(*program)) << program->log();
        ASSERT_NE(topLevelTitled(*program, "start.md"), 0u) << program->log();
        ASSERT_NO_FATAL_FAILURE(showSidebarTree(*program));
        // Ctrl+N, the title (or Escape, keeping the name it proposes), the text: all at once.
        Typing keys;
        const bool titled = handOff != HandOff::newDocumentWithoutATitle;
        keys.ctrl(XK_n);
        if (titled) {
            keys.type("groceries");
            keys.press(XK_Return);
        } else {
            keys.press(XK_Escape);
        }
        const std::string text = "milk, eggs and bread";
        keys.type(text);
        typeAtOnce(keys, handOff == HandOff::newDocumentWithATitleTypedSlowly ? 30ms : 10ms);
        const auto created = pinned / (titled ? "groceries.md" : "Untitled.md");
        EXPECT_TRUE(eventually([&] { return fs::exists(created); }, 60s)) << program->log();
        EXPECT_TRUE(savedWithEveryKey(*program, created, "", text)) << readText(created) << program->log();
        EXPECT_EQ(readText(start), startText);
        // The title named the file and nothing else: no other file holds a part of it.
        std::set<std::string> names;
        for (const auto& item : fs::directory_iterator(pinned))
            if (item.path().extension() == ".md") names.insert(item.path().filename().string());
        EXPECT_EQ(names, (std::set<std::string>{"start.md", "other.md", created.filename().string()}))
            << program->log();
        ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
        return;
    }
    case HandOff::switchToAnOpenTab: {
        // Two tabs come back from the session; the other one is switched to at once.
        fs::create_directories(sessionFile().parent_path());
        const nlohmann::json session = {
            {"version", 1},
            {"groups", nlohmann::json::array({{{"pages", {"file://" + start.string(), "file://" + other.string()}},
                                               {"selectedPage", 0},
                                               {"width", 900},
                                               {"height", 700}}})}};
        std::ofstream(sessionFile()) << session.dump(2);
        auto program = launch({});
        ASSERT_TRUE(editorFocused(*program)) << program->log();
        ASSERT_NE(topLevelTitled(*program, "start.md"), 0u) << program->log();
        keyboard.press({XK_Control_L}, XK_Page_Down);
        ASSERT_NE(shownWithTheKeyboard(*program, "other.md"), 0u) << program->log();
        typeAtOnce(typing);
        EXPECT_TRUE(savedWithEveryKey(*program, other, otherText, typing.text)) << readText(other) << program->log();
        EXPECT_EQ(readText(start), startText);
        ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
        return;
    }
    case HandOff::closeRightAfterTyping: {
        // The other tab is shown; the keys before Ctrl+W are its own, those after it the start's.
        auto program = launch({start.string()});
        ASSERT_TRUE(editorFocused(*program)) << program->log();
        auto second = launch({other.string()});
        ASSERT_TRUE(second->waitForExit()) << second->log();
        ASSERT_TRUE(editorFocused(*program, 2)) << program->log();
        ASSERT_NE(shownWithTheKeyboard(*program, "other.md"), 0u) << program->log();
        Typing keys;
        keys.ctrl(XK_End).type(" cla").ctrl(XK_w);
        Typing after;
        after.ctrl(XK_End).type(" then the start");
        keys.keys.insert(keys.keys.end(), after.keys.begin(), after.keys.end());
        typeAtOnce(keys);
        EXPECT_TRUE(eventually([&] { return readText(other) == otherText + " cla"; }))
            << readText(other) << program->log();
        ASSERT_NE(shownWithTheKeyboard(*program, "start.md"), 0u) << program->log();
        EXPECT_TRUE(savedWithEveryKey(*program, start, startText, after.text)) << readText(start) << program->log();
        ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
        return;
    }
    case HandOff::closeButtonRightAfterTyping: {
        // The window's close button, clicked while the page may still be taking the keys typed
        // just before it: they are saved with the text.
        auto program = launch({start.string()});
        ASSERT_TRUE(editorFocused(*program)) << program->log();
        const Window main = shownWithTheKeyboard(*program, "start.md");
        ASSERT_NE(main, 0u) << program->log();
        ASSERT_TRUE(logsAtLeast(*program, "Editor page gave its text the keyboard focus", 1)) << program->log();
        Typing keys;
        keys.ctrl(XK_End).type(" closeflight");
        typeAtOnce(keys);
        keyboard.close(main);
        ASSERT_TRUE(program->waitForExit()) << program->log();
        EXPECT_TRUE(program->exitedCleanly()) << program->exitDescription() << "\n" << program->log();
        EXPECT_TRUE(told(start, startText, keys.text)) << readText(start) << program->log();
        return;
    }
    case HandOff::clickRightAfterTyping: {
        // A text long enough that a click in the middle of the window lands on one of its lines,
        // far from its end: the keys typed before the click stay at the end, where the caret was,
        // and those after it go where the click put the caret.
        std::string text = "# Start\n\n";
        for (int i = 0; i < 120; ++i) text += "Line " + std::to_string(i) + " of the text that was open.\n";
        std::ofstream(start, std::ios::trunc) << text;
        auto program = launch({start.string()});
        ASSERT_TRUE(editorFocused(*program)) << program->log();
        const Window main = shownWithTheKeyboard(*program, "start.md");
        ASSERT_NE(main, 0u) << program->log();
        ASSERT_TRUE(logsAtLeast(*program, "Editor page gave its text the keyboard focus", 1)) << program->log();
        Typing before;
        before.ctrl(XK_End).type("typed before the click, kept at the end");
        Typing after;
        after.type(" zq typed after the click qz ");
        typeAtOnce(before);
        const auto [width, height] = keyboard.size(main);
        keyboard.click(main, width * 2 / 3, height / 2);
        typeAtOnce(after);
        const auto inPlace = [&] {
            std::string saved = readText(start);
            const auto at = saved.find(after.text);
            return at != std::string::npos && at < text.size() &&
                   saved.erase(at, after.text.size()) == text + before.text;
        };
        const bool kept = savedWhen(*program, inPlace);
        std::printf("[typed keys] start.md: %s\n", kept ? "before and after the click in place" : "not all in place");
        EXPECT_TRUE(kept) << readText(start).substr(text.size() > 400 ? text.size() - 400 : 0) << program->log();
        ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
        return;
    }
    case HandOff::webProcessKilledMidTyping: {
        // The page's web process is killed while the keys come: those it had not reported, and
        // those typed while it comes back, reach the restored text in the order typed.
        auto program = launch({start.string()});
        ASSERT_TRUE(editorFocused(*program)) << program->log();
        ASSERT_NE(shownWithTheKeyboard(*program, "start.md"), 0u) << program->log();
        ASSERT_TRUE(logsAtLeast(*program, "Editor page gave its text the keyboard focus", 1)) << program->log();
        Typing before;
        before.ctrl(XK_End).type(" typed as the page went");
        Typing after;
        after.type(" and typed while it came back");
        typeAtOnce(before);
        const auto pages = webProcessesOf(program->pid());
        ASSERT_FALSE(pages.empty()) << program->log();
        for (pid_t page : pages) ::kill(page, SIGKILL);
        typeAtOnce(after);
        ASSERT_TRUE(logsAtLeast(*program, "Recovering from web process crash", 1)) << program->log();
        EXPECT_TRUE(savedWithEveryKey(*program, start, startText, before.text + after.text))
            << readText(start) << program->log();
        ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
        return;
    }
    case HandOff::dropFromTheSidebar: {
        // The row dropped below the text links to its file at the text's end; the keys typed as
        // the button goes up follow the link, in the text.
        auto program = launch({start.string()});
        ASSERT_TRUE(editorFocused(*program)) << program->log();
        const Window main = topLevelTitled(*program, "start.md");
        ASSERT_NE(main, 0u) << program->log();
        ASSERT_NO_FATAL_FAILURE(showSidebarTree(*program));
        const auto row = sidebarRow(*program, main, "other.md");
        ASSERT_TRUE(row) << program->log();
        const auto [left, top] = keyboard.origin(main);
        const auto [width, height] = keyboard.size(main);
        ASSERT_TRUE(dragIntoEditor(*program, *row, {left + width * 2 / 3, top + height * 3 / 4})) << program->log();
        Typing keys;
        keys.type("typed as the row went in, 10 ms a key.");
        typeAtOnce(keys);
        ASSERT_TRUE(logsAtLeast(*program, "drop linked:", 1)) << program->log();
        EXPECT_TRUE(savedWithEveryKey(*program, start, startText + "[other](other.md)", keys.text))
            << readText(start) << program->log();
        EXPECT_EQ(readText(other), otherText);
        ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
        return;
    }
    case HandOff::pasteAPicture: {
        const auto picture = dir / "copied.png";
        std::ofstream(picture, std::ios::binary) << penvarro::test::pictureFile("png", 8, 8, 0x336699);
        Program owner(PENVARRO_CLIPBOARD_OWNER, {"image/png", picture.string()}, {{"GDK_BACKEND", "x11"}},
                      dir / "clipboard-owner.log");
        ASSERT_TRUE(owner.logs("ready")) << owner.log();
        auto program = launch({start.string()});
        ASSERT_TRUE(editorFocused(*program)) << program->log();
        ASSERT_NE(shownWithTheKeyboard(*program, "start.md"), 0u) << program->log();
        ASSERT_TRUE(logsAtLeast(*program, "Editor page gave its text the keyboard focus", 1)) << program->log();
        // A first paste at the caret, once the program knows the clipboard holds a picture.
        ASSERT_TRUE(pastePicture(*program)) << program->log();
        ASSERT_TRUE(logsAtLeast(*program, "paste saved:", 1)) << program->log();
        // The second Ctrl+V finds the same picture; the keys typed right after it follow its
        // reference, however long the decoder takes.
        Typing after;
        after.ctrl(XK_v).type(" typed at once after the paste, kept in place.");
        typeAtOnce(after);
        ASSERT_TRUE(logsAtLeast(*program, "paste saved:", 2)) << program->log();
        // The references in the order the pictures were stored: the second right after the first
        // (the caret follows what a paste inserts), then the typed keys.
        std::string pasted;
        const std::regex saved(R"(paste saved: [^\n]*/(assets/Pasted-[^/\n]*\.png))");
        const auto log = program->log();
        for (std::sregex_iterator it(log.begin(), log.end(), saved), end; it != end; ++it)
            pasted += "![](" + (*it)[1].str() + ")";
        const std::string inserted = pasted + after.text;
        const auto inPlace = [&] {
            std::string text = readText(start);
            const auto at = text.find(inserted);
            return at != std::string::npos && text.erase(at, inserted.size()) == startText;
        };
        const bool kept = savedWhen(*program, inPlace);
        std::printf("[typed keys] start.md: %s\n", kept ? "in place after the pictures" : "not all in place");
        EXPECT_TRUE(kept) << readText(start) << program->log();
        ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
        return;
    }
    case HandOff::hangingHTMLBlock: {
        // A note whose HTML block loops for ever once shown, in a tab beside the start.
        const std::string hangingText =
            "# Hangs\n\n<div><script>for (;;) {}</script>A block that never returns.</div>\n\nAfter it.\n";
        const auto hanging = pinned / "hanging.md";
        std::ofstream(hanging) << hangingText;
        auto program = launch({start.string()});
        ASSERT_TRUE(editorFocused(*program)) << program->log();
        auto second = launch({hanging.string()});
        ASSERT_TRUE(second->waitForExit()) << second->log();
        ASSERT_NE(shownWithTheKeyboard(*program, "hanging.md"), 0u) << program->log();
        // A key for the page now and then (End changes no text): WebKit tells the program the
        // page took no input, and the program takes it as hung once its web process has had
        // the processor for long without a word.
        const std::string hung = "[EditorView] The editor page stopped answering";
        ASSERT_TRUE(eventually([&] {
            keyboard.press({}, XK_End);
            return eventually([&] { return count(program->log(), hung) > 0 || !program->running(); }, 5s);
        })) << program->log();
        // The other tab answers meanwhile: its keys are saved, every one in place.
        keyboard.press({XK_Control_L}, XK_Page_Up);
        ASSERT_NE(shownWithTheKeyboard(*program, "start.md"), 0u) << program->log();
        typeAtOnce(typing);
        EXPECT_TRUE(savedWithEveryKey(*program, start, startText, typing.text)) << readText(start) << program->log();
        // Back to the note: one Reload Editor brings it back, its block's script held off, and
        // the bar says so; the keys typed then reach its text.
        keyboard.press({XK_Control_L}, XK_Page_Down);
        const Window main = shownWithTheKeyboard(*program, "hanging.md");
        ASSERT_NE(main, 0u) << program->log();
        const auto focused = count(program->log(), "Editor took the keyboard focus");
        ASSERT_TRUE(clickReloadEditor(*program, main)) << program->log();
        ASSERT_TRUE(logsAtLeast(*program,
                                "The bar above the text says: The scripts of this note's HTML blocks are held off: "
                                "one of them kept the editor from answering",
                                1))
            << program->log();
        ASSERT_TRUE(editorFocused(*program, focused + 1)) << program->log();
        typeAtOnce(typing);
        EXPECT_TRUE(savedWithEveryKey(*program, hanging, hangingText, typing.text))
            << readText(hanging) << program->log();
        EXPECT_EQ(count(program->log(), "[EditorView] Reload Editor"), 1u);
        ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
        return;
    }
    case HandOff::twentyRestoredTabs: {
        // Twenty tabs come back from the session, the first one selected; the keys come as soon
        // as the window shows, while the tabs are still being made: they reach the selected
        // tab's text alone.
        std::vector<std::pair<fs::path, std::string>> notes;
        nlohmann::json pages = nlohmann::json::array();
        for (int i = 1; i <= 20; ++i) {
            const std::string name = (i < 10 ? "n0" : "n") + std::to_string(i) + ".md";
            const std::string text = "# Note " + std::to_string(i) + "\n\nText of a restored tab.\n";
            notes.emplace_back(pinned / name, text);
            std::ofstream(notes.back().first) << text;
            pages.push_back("file://" + notes.back().first.string());
        }
        fs::create_directories(sessionFile().parent_path());
        const nlohmann::json session = {
            {"version", 1},
            {"groups",
             nlohmann::json::array({{{"pages", pages}, {"selectedPage", 0}, {"width", 900}, {"height", 700}}})}};
        std::ofstream(sessionFile()) << session.dump(2);
        auto program = launch({});
        ASSERT_NE(shownWithTheKeyboard(*program, "n01.md"), 0u) << program->log();
        typeAtOnce(typing);
        ASSERT_TRUE(logsAtLeast(*program, "[EditorView] Loaded: n01.md", 1)) << program->log();
        const auto& [selected, selectedText] = notes.front();
        EXPECT_TRUE(savedWithEveryKey(*program, selected, selectedText, typing.text))
            << readText(selected) << program->log();
        for (std::size_t i = 1; i < notes.size(); ++i)
            EXPECT_EQ(readText(notes[i].first), notes[i].second) << notes[i].first;
        ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
        return;
    }
    case HandOff::alertWhileTyping: {
        auto program = launch({start.string()});
        ASSERT_TRUE(editorFocused(*program)) << program->log();
        const Window main = topLevelTitled(*program, "start.md");
        ASSERT_NE(main, 0u) << program->log();
        // Unsaved typed text: another program's change to the file is then asked about.
        Typing first;
        first.ctrl(XK_End).type("mine");
        typeAtOnce(first);
        ASSERT_TRUE(eventually([&] {
            std::error_code ec;
            for (const auto& item : fs::directory_iterator(home / "state" / "unsaved", ec))
                if (readText(item.path()).find("mine") != std::string::npos) return true;
            return false;
        })) << program->log();
        // Another program rewrites the file as the user goes on typing, and stops while the user
        // still types: the question about it is ready in the middle of the typing.
        std::thread rewriter([&] {
            for (int i = 0; i < 4; ++i) {
                std::ofstream(pinned / "start.md.tmp", std::ios::binary) << "theirs " << i << "\n";
                fs::rename(pinned / "start.md.tmp", start);
                std::this_thread::sleep_for(100ms);
            }
        });
        Typing keys;
        keys.type(", typed on and on, a space, a line\nand more letters than the question has buttons for it "
                  "to take, with spaces and another line\nthat a button could take.");
        typeAtOnce(keys);
        rewriter.join();
        // The question shows once the typing paused, with the keyboard (as the program learns
        // it from the window system); Return keeps the typed text. (A typed key that pressed one
        // of its buttons answered it already.)
        const std::string kept = "Keeping local changes over external modification: start.md";
        const std::string reloaded = "Reloaded after external modification: start.md";
        EXPECT_TRUE(eventually([&] {
            const auto log = program->log();
            return log.find("Alert has the keyboard") != std::string::npos || log.find(kept) != std::string::npos ||
                   log.find(reloaded) != std::string::npos || !program->running();
        })) << program->log();
        const auto answered = program->log();
        EXPECT_EQ(answered.find(kept), std::string::npos) << "a typed key answered the question";
        EXPECT_EQ(answered.find(reloaded), std::string::npos) << "a typed key answered the question";
        if (answered.find(kept) == std::string::npos && answered.find(reloaded) == std::string::npos) {
            keyboard.press({}, XK_Return);
            ASSERT_TRUE(logsAtLeast(*program, kept, 1)) << program->log();
        }
        ASSERT_NE(shownWithTheKeyboard(*program, "start.md"), 0u) << program->log();
        EXPECT_TRUE(savedWithEveryKey(*program, start, startText, first.text + keys.text))
            << readText(start) << program->log();
        ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
        return;
    }
    }
}

} // namespace

TEST_P(KeyboardHandOffEndToEndTest, KeysTypedAtOnceAfterTheHandOffAreSavedInPlace) {
    runRow(std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(
    HandOffs, KeyboardHandOffEndToEndTest,
    ::testing::Combine(::testing::Values(Desktop::bare, Desktop::openbox),
                       ::testing::Values(HandOff::fileOpen, HandOff::openRecent, HandOff::sidebarOpenInNewTab,
                                         HandOff::secondLaunch, HandOff::newDocumentWithATitle,
                                         HandOff::newDocumentWithoutATitle, HandOff::newDocumentWithATitleTypedSlowly,
                                         HandOff::switchToAnOpenTab, HandOff::closeRightAfterTyping,
                                         HandOff::closeButtonRightAfterTyping, HandOff::clickRightAfterTyping,
                                         HandOff::webProcessKilledMidTyping, HandOff::alertWhileTyping,
                                         HandOff::largeFileInParts, HandOff::dropFromTheSidebar, HandOff::pasteAPicture,
                                         HandOff::hangingHTMLBlock, HandOff::twentyRestoredTabs)),
    rowName);

} // namespace keyboardHandOffEndToEndTests
