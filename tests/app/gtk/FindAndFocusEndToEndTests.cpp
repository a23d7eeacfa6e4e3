// Where the keyboard goes, through the built program, on a bare X server and under a window
// manager (openbox) alike: keys typed right after Ctrl+F, the main menu opened with a click,
// Escape in the text with the sidebar hidden. Keys and clicks go through XTest; the document is
// read back from disk.

#include <regex>
#include <tuple>

#include "AppEndToEndSupport.h"

namespace findAndFocusEndToEndTests {

namespace {

enum class Desktop { bare, openbox };

std::string desktopName(const ::testing::TestParamInfo<Desktop>& info) {
    return info.param == Desktop::openbox ? "UnderOpenbox" : "OnABareDisplay";
}

// A table whose cell the first search selects.
const std::string produce = "# Produce\n"
                            "\n"
                            "| Item | Price | Kind |\n"
                            "| --- | --- | --- |\n"
                            "| Basil | 30 | part |\n"
                            "| Mint | 12 | whole |\n";

struct FindAndFocusEndToEndTest : AppEndToEndTest, ::testing::WithParamInterface<Desktop> {
    std::unique_ptr<WindowManager> manager;

    void SetUp() override {
        AppEndToEndTest::SetUp();
        if (IsSkipped() || GetParam() != Desktop::openbox) return;
        manager = std::make_unique<WindowManager>(dir / "openbox");
        ASSERT_TRUE(manager->managing()) << "openbox did not start (scripts/setup installs it):\n" << manager->log();
    }

    // Whether the keyboard is in `window` or in a window of its own (a window manager may give it
    // to one).
    static bool keyboardIn(Window window) {
        Display* display = XOpenDisplay(nullptr);
        if (!display) return false;
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        bool inside = false;
        for (int depth = 0; focus && focus != PointerRoot && depth < 8 && !inside; ++depth) {
            inside = focus == window;
            Window root = 0, parent = 0, *children = nullptr;
            unsigned n = 0;
            if (!XQueryTree(display, focus, &root, &parent, &children, &n)) break;
            if (children) XFree(children);
            if (focus == root) break;
            focus = parent;
        }
        XCloseDisplay(display);
        return inside;
    }

    bool logsAtLeast(Program& program, const std::string& line, std::size_t times) {
        return eventually([&] { return count(program.log(), line) >= times || !program.running(); }) &&
               count(program.log(), line) >= times;
    }

    // A pixel of the first rendered link of `window` (drawn in the link colour), scanning its top
    // half row by row.
    std::optional<std::pair<int, int>> linkPixel(Program& program, Window window) {
        const auto [left, top] = keyboard.origin(window);
        const auto [width, height] = keyboard.size(window);
        std::optional<std::pair<int, int>> onLink;
        eventually([&] {
            for (int y = top + 60; y < top + height / 2 && !onLink; y += 2) {
                for (int x = left + 40; x < left + width - 40 && !onLink; x += 3) {
                    const auto rgb = keyboard.pixel(x, y);
                    const int r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
                    if (b > r + 60 && b > g + 20) onLink = std::make_pair(x, y);
                }
            }
            return onLink.has_value() || !program.running();
        });
        return onLink;
    }

    // The point the last line holding `line` names ("... at X, Y"), none when there is none.
    static std::optional<std::pair<int, int>> loggedPoint(const std::string& log, const std::string& line) {
        const auto at = log.rfind(line + " at ");
        if (at == std::string::npos) return std::nullopt;
        int x = 0, y = 0;
        if (std::sscanf(log.c_str() + at + line.size() + 4, "%d, %d", &x, &y) != 2) return std::nullopt;
        return std::make_pair(x, y);
    }

    // Waits until `file` on disk holds `text` (the program saves a moment after the typing).
    bool savedHolds(Program& program, const fs::path& file, const std::string& text) {
        return eventually([&] { return readText(file).find(text) != std::string::npos || !program.running(); }) &&
               readText(file).find(text) != std::string::npos;
    }
};

// Ctrl+F and the query typed at once, before the bar can show its field: every key goes to the
// field, none into the document. Opened again over a selected match, the field selects its old
// query and the new one replaces it; the table keeps its cell.
TEST_P(FindAndFocusEndToEndTest, KeysTypedRightAfterCtrlFGoToTheFindField) {
    const auto notes = file("produce.md", produce);
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    ASSERT_NE(topLevelTitled(*program, "produce.md"), 0u) << program->log();

    // Without a selection: the caret is at the start of the text.
    keyboard.burst([&] {
        keyboard.press({XK_Control_L}, XK_f);
        keyboard.type("Basil");
    });
    ASSERT_TRUE(logsAtLeast(*program, "Find field took the keyboard focus", 1)) << program->log();
    ASSERT_TRUE(logsAtLeast(*program, "Find field holds 5 characters", 1)) << program->log();
    ASSERT_TRUE(logsAtLeast(*program, "Find counter shows “1 of 1”", 1)) << program->log();
    // The match selected, then the bar closed: the match stays selected in the text.
    keyboard.press({}, XK_Return);
    keyboard.press({}, XK_Escape);
    ASSERT_TRUE(logsAtLeast(*program, "Find bar gave the keyboard focus back to", 1)) << program->log();

    // Opened again and typed over at once: "kiwi" replaces the old query in the field.
    const auto holdingFour = count(program->log(), "Find field holds 4 characters");
    keyboard.burst([&] {
        keyboard.press({XK_Control_L}, XK_f);
        keyboard.type("kiwi");
    });
    ASSERT_TRUE(logsAtLeast(*program, "Find field took the keyboard focus", 2)) << program->log();
    ASSERT_TRUE(logsAtLeast(*program, "Find field holds 4 characters", holdingFour + 1)) << program->log();
    keyboard.press({}, XK_Escape);
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
    EXPECT_EQ(readText(notes), produce) << program->log();
}

// The main menu opened with a click offers Edit ▸ Undo for the typing in the text, as it does
// when F10 opens it, and Undo undoes it.
TEST_P(FindAndFocusEndToEndTest, UndoIsOfferedWhenTheMainMenuIsOpenedWithAClick) {
    const auto notes = file("notes.md", "# Notes\n");
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const Window main = topLevelTitled(*program, "notes.md");
    ASSERT_NE(main, 0u) << program->log();
    keyboard.press({XK_Control_L}, XK_End);
    keyboard.type("q");
    keyboard.press({XK_Control_L}, XK_s);
    ASSERT_TRUE(savedHolds(*program, notes, "Notes\nq")) << program->log();
    ASSERT_TRUE(eventually([&] { return actionEnabled("undo") == true; })) << program->log();

    // The pointer crosses the header bar from its right end until the program says it is over
    // the main-menu button, and where the button lies. A window manager may still be placing the
    // window when a sweep starts, so each sweep reads the window's place again.
    static const std::regex over(R"(Pointer over the main-menu button at x (\d+) to (\d+), y (\d+) to (\d+))");
    std::smatch found;
    std::string log;
    int left = 0;
    int top = 0;
    const bool crossed = eventually([&] {
        std::tie(left, top) = keyboard.origin(main);
        const auto [width, height] = keyboard.size(main);
        for (int y = top + 6; y < top + 60 && found.empty(); y += 10) {
            for (int x = left + width - 2; x > left + width - 260 && found.empty(); x -= 6) {
                keyboard.moveTo(x, y);
                std::this_thread::sleep_for(30ms);
                log = program->log();
                std::regex_search(log, found, over);
            }
        }
        return !found.empty() || !program->running();
    });
    ASSERT_TRUE(crossed && !found.empty()) << program->log();
    const int x = left + (std::stoi(found[1]) + std::stoi(found[2])) / 2;
    const int y = top + (std::stoi(found[3]) + std::stoi(found[4])) / 2;
    keyboard.click(x, y);
    ASSERT_TRUE(logsAtLeast(*program, "A menu took the keyboard focus", 1)) << program->log();
    ASSERT_TRUE(eventually([&] { return actionEnabled("undo") == true; }, std::chrono::seconds(30))) << program->log();
    ASSERT_TRUE(activateAction("undo")) << program->log();
    ASSERT_TRUE(activateAction("quit")) << program->log();
    ASSERT_TRUE(program->waitForExit()) << program->log();
    EXPECT_TRUE(program->exitedCleanly()) << program->exitDescription();
    EXPECT_EQ(readText(notes), "# Notes\n") << program->log();
}

// Escape in the text asks for the sidebar; a hidden one takes nothing, and the next keys still
// type into the text.
TEST_P(FindAndFocusEndToEndTest, EscapeInTheTextWithTheSidebarHiddenKeepsTheKeyboardInTheText) {
    const auto notes = file("notes.md", "# Notes\n");
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    ASSERT_NE(topLevelTitled(*program, "notes.md"), 0u) << program->log();
    // View ▸ Toggle Sidebar names what it would do: the sidebar hidden, it reads "Show Sidebar".
    if (menuBarText().find("Hide Sidebar") != std::string::npos) {
        ASSERT_TRUE(activateAction("toggleSidebar")) << program->log();
    }
    ASSERT_TRUE(eventually([&] { return menuBarText().find("Show Sidebar") != std::string::npos; }))
        << menuBarText() << program->log();
    keyboard.press({XK_Control_L}, XK_End);
    const auto sidebarFocused = count(program->log(), "Sidebar took the keyboard focus");
    keyboard.press({}, XK_Escape);
    ASSERT_TRUE(eventually([&] {
        const auto log = program->log();
        return count(log, "Sidebar took the keyboard focus") > sidebarFocused ||
               log.find("The sidebar is hidden: the keyboard stays in the text") != std::string::npos ||
               !program->running();
    })) << program->log();
    EXPECT_EQ(count(program->log(), "Sidebar took the keyboard focus"), sidebarFocused) << program->log();
    keyboard.type("x");
    keyboard.press({XK_Control_L}, XK_s);
    EXPECT_TRUE(savedHolds(*program, notes, "# Notes\nx")) << readText(notes) << program->log();
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
    EXPECT_EQ(readText(notes), "# Notes\nx");
}

// Escape in the text closes an open find bar, also over a selection in the text (which stays): the
// keyboard stays in the text, where the next keys type, and goes neither to the find field nor to
// the sidebar.
TEST_P(FindAndFocusEndToEndTest, EscapeInTheTextClosesTheFindBarAndKeepsTheKeyboardInTheText) {
    const std::string text = "# Notes\n\nSome text here.\n";
    const auto notes = file("notes.md", text);
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const Window window = topLevelTitled(*program, "notes.md");
    ASSERT_NE(window, 0u) << program->log();
    // The page has given its text the keyboard, so it sees the text lose it to the find field.
    ASSERT_TRUE(logsAtLeast(*program, "Editor page's text has the keyboard focus", 1)) << program->log();
    keyboard.press({XK_Control_L}, XK_f);
    ASSERT_TRUE(logsAtLeast(*program, "Find field took the keyboard focus", 1)) << program->log();
    keyboard.type("text");
    // The search has selected its match, and the page has seen its text lose the keyboard.
    ASSERT_TRUE(logsAtLeast(*program, "Find counter shows “1 of 1”", 1)) << program->log();
    ASSERT_TRUE(logsAtLeast(*program, "Editor page's text lost the keyboard focus", 1)) << program->log();

    // A click below the text, right of the sidebar, gives the text the keyboard with the bar still
    // open. The program says when the page's text has it; a click a window manager took for
    // itself (raising the window) is made again.
    const auto textFocused = count(program->log(), "Editor page's text has the keyboard focus");
    const auto textHasKeyboard = [&] {
        return count(program->log(), "Editor page's text has the keyboard focus") > textFocused;
    };
    for (int attempt = 0; attempt < 3 && !textHasKeyboard(); ++attempt) {
        const auto [left, top] = keyboard.origin(window);
        const auto [width, height] = keyboard.size(window);
        keyboard.click(left + width * 3 / 4, top + height * 3 / 4);
        eventually([&] { return textHasKeyboard() || !program->running(); }, std::chrono::seconds(10));
    }
    ASSERT_TRUE(textHasKeyboard()) << program->log();
    ASSERT_EQ(count(program->log(), "Escape in the text closed the find bar"), 0u) << program->log();

    // The last line selected, then Escape: the bar closes, or the keyboard goes where Escape
    // leads without one, the sidebar.
    keyboard.press({XK_Control_L}, XK_End);
    keyboard.press({XK_Shift_L}, XK_Up);
    const auto sidebarFocused = count(program->log(), "Sidebar took the keyboard focus");
    keyboard.press({}, XK_Escape);
    ASSERT_TRUE(eventually([&] {
        const auto log = program->log();
        return count(log, "Escape in the text closed the find bar") > 0 ||
               count(log, "Sidebar took the keyboard focus") > sidebarFocused || !program->running();
    })) << program->log();
    EXPECT_EQ(count(program->log(), "Escape in the text closed the find bar"), 1u) << program->log();
    keyboard.press({XK_Control_L}, XK_End);
    keyboard.type("x");
    keyboard.press({XK_Control_L}, XK_s);
    EXPECT_TRUE(savedHolds(*program, notes, text + "x")) << readText(notes) << program->log();
    EXPECT_EQ(count(program->log(), "Sidebar took the keyboard focus"), sidebarFocused) << program->log();
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
    EXPECT_EQ(readText(notes), text + "x");
}

// Settings opened with Ctrl+comma and closed with Escape: the keys typed at once after it reach
// the text, and the window's commands (Ctrl+S, Ctrl+H) act on the document again.
TEST_P(FindAndFocusEndToEndTest, TheDocumentTakesKeysAndCommandsAgainOnceSettingsCloseWithEscape) {
    setDefaults({{"settingsLastPaneIdentifier", "editor"}});
    const auto notes = file("notes.md", "# Notes\n");
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    ASSERT_NE(topLevelTitled(*program, "notes.md"), 0u) << program->log();
    keyboard.press({XK_Control_L}, XK_End);
    keyboard.press({XK_Control_L}, XK_comma);
    Window settings = 0;
    ASSERT_TRUE(eventually([&] {
                    settings = findTopLevel(program->pid(), "Editor");
                    return (settings && keyboardIn(settings)) || !program->running();
                }) &&
                settings)
        << program->log();
    ASSERT_TRUE(program->logs("Settings pane settled: editor")) << program->log();

    keyboard.press({}, XK_Escape);
    ASSERT_TRUE(eventually([&] { return findTopLevel(program->pid(), "Editor") == 0 || !program->running(); }))
        << program->log();
    keyboard.type(" more");
    keyboard.press({XK_Control_L}, XK_s);
    EXPECT_TRUE(savedHolds(*program, notes, "# Notes\n more")) << readText(notes) << program->log();
    keyboard.press({XK_Control_L}, XK_h);
    EXPECT_TRUE(logsAtLeast(*program, "Find field took the keyboard focus", 1)) << program->log();
    keyboard.press({}, XK_Escape);
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
    EXPECT_EQ(readText(notes), "# Notes\n more");
}

// Right-clicks in the text, on plain text and on a link, in every order and twice at one spot
// after Escape: each opens one menu, the link's own or the web view's, where it was clicked.
TEST_P(FindAndFocusEndToEndTest, EveryRightClickOpensOneMenuWhereItWas) {
    const std::string
        text = "Links:\n\n[A link long enough to cover most of the line, number one](https://example.org/1)\n\n"
               "Plain words under the link.\n";
    const auto notes = file("links.md", text);
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const Window main = topLevelTitled(*program, "links.md");
    ASSERT_NE(main, 0u) << program->log();
    const auto onLink = linkPixel(*program, main);
    ASSERT_TRUE(onLink) << program->log();
    // Plain text's place: the empty end of the text, below every line.
    const auto [left, top] = keyboard.origin(main);
    const auto [width, height] = keyboard.size(main);
    const std::pair<int, int> plain{left + width / 2, top + height - 120};

    const std::string webMenu = "[EditorView] The web view's context menu opens";
    const std::string linkMenu = "[LinkMenu] The link's menu opens";
    const std::string closed = "The keyboard focus is back from the menu";
    const std::string declined = "The page took the right-click: the web view shows no menu";
    // One right-click: the menu `opens` comes, and it closes with Escape. On a link the web view
    // asks for a menu of its own as well, with nothing in it; the next click comes once it has
    // asked (until then the web view holds back the clicks it gets), and the counts below tell
    // whether that menu opened.
    // A click the display server never handed to the program (a window manager's grab on a very
    // busy machine) is made again; one the web view had must open its menu.
    const std::string pressed = "[EditorView] The right button is down";
    const auto rightClick = [&](std::pair<int, int> at, const std::string& opens) {
        const auto before = count(program->log(), opens);
        const auto closedBefore = count(program->log(), closed);
        const auto askedBefore = count(program->log(), declined) + count(program->log(), webMenu);
        const auto pressedBefore = count(program->log(), pressed);
        keyboard.click(at.first, at.second, 3u);
        for (int again = 0;
             again < 3 &&
             !eventually([&] { return count(program->log(), pressed) > pressedBefore || !program->running(); },
                         std::chrono::seconds(20));
             ++again) {
            std::cerr << "The right-click never reached the program; clicking again\n";
            keyboard.click(at.first, at.second, 3u);
        }
        ASSERT_TRUE(logsAtLeast(*program, opens, before + 1)) << program->log();
        keyboard.press({}, XK_Escape);
        ASSERT_TRUE(logsAtLeast(*program, closed, closedBefore + 1)) << program->log();
        if (opens != linkMenu) return;
        ASSERT_TRUE(eventually([&] {
            return count(program->log(), declined) + count(program->log(), webMenu) > askedBefore ||
                   !program->running();
        })) << program->log();
    };
    ASSERT_NO_FATAL_FAILURE(rightClick(plain, webMenu));
    ASSERT_NO_FATAL_FAILURE(rightClick(*onLink, linkMenu));
    const auto linkMenuAt = loggedPoint(program->log(), linkMenu);
    ASSERT_NO_FATAL_FAILURE(rightClick(*onLink, linkMenu));
    ASSERT_NO_FATAL_FAILURE(rightClick(plain, webMenu));
    ASSERT_NO_FATAL_FAILURE(rightClick(plain, webMenu));
    const auto webMenuAt = loggedPoint(program->log(), webMenu);
    ASSERT_NO_FATAL_FAILURE(rightClick(*onLink, linkMenu));

    // The page tells of a right-click before the web view asks for a menu, and of the typing
    // after it: once the typing is saved, every menu asked for has been told.
    keyboard.press({XK_Control_L}, XK_Home);
    keyboard.type("x");
    keyboard.press({XK_Control_L}, XK_s);
    ASSERT_TRUE(savedHolds(*program, notes, "xLinks:")) << program->log();
    EXPECT_EQ(count(program->log(), webMenu), 3u) << program->log();
    EXPECT_EQ(count(program->log(), linkMenu), 3u) << program->log();
    // Each menu is where its click was: the two lie as far apart as the clicks did.
    ASSERT_TRUE(linkMenuAt && webMenuAt) << program->log();
    EXPECT_NEAR(webMenuAt->first - linkMenuAt->first, plain.first - onLink->first, 2) << program->log();
    EXPECT_NEAR(webMenuAt->second - linkMenuAt->second, plain.second - onLink->second, 2) << program->log();
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

// The tooltip of a link the user follows goes with the click: the note the link opens shows none.
TEST_P(FindAndFocusEndToEndTest, AFollowedLinkTakesItsTooltipAlong) {
    const auto first = file("first.md", "First note\n\n[The second note, with a long enough link](second.md)\n");
    file("second.md", "# Second\n\nNothing to point at.\n");
    auto program = launch({first.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const Window main = topLevelTitled(*program, "first.md");
    ASSERT_NE(main, 0u) << program->log();
    const auto onLink = linkPixel(*program, main);
    ASSERT_TRUE(onLink) << program->log();
    keyboard.moveTo(onLink->first, onLink->second);
    ASSERT_TRUE(logsAtLeast(*program, "The tooltip shows “second.md”", 1)) << program->log();
    const auto gone = count(program->log(), "The tooltip goes");
    keyboard.click(onLink->first, onLink->second);
    ASSERT_TRUE(topLevelTitled(*program, "second.md") != 0) << program->log();
    ASSERT_TRUE(logsAtLeast(*program, "The tooltip goes", gone + 1)) << program->log();
    // The last word of the tooltip is that it went.
    const auto log = program->log();
    EXPECT_GT(log.rfind("The tooltip goes"), log.rfind("The tooltip shows")) << log;
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

using FindBarEndToEndTest = AppEndToEndTest;

// Find and Replace in a window of the default width with the sidebar shown: the whole bar fits
// the pane, also with "No results" in its counter, so Replace and All are not cut.
TEST_F(FindBarEndToEndTest, FindAndReplaceFitsBesideTheSidebarInAWindowOfTheDefaultWidth) {
    const auto notes = file("notes.md", "# Notes\n\nNothing to find.\n");
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    if (menuBarText().find("Show Sidebar") != std::string::npos) {
        ASSERT_TRUE(activateAction("toggleSidebar")) << program->log();
        // The menu, opened and closed, names what Toggle Sidebar would do now.
        keyboard.press({}, XK_F10);
        ASSERT_TRUE(eventually([&] { return count(program->log(), "A menu took the keyboard focus") > 0; }))
            << program->log();
        keyboard.press({}, XK_Escape);
        ASSERT_TRUE(eventually([&] { return count(program->log(), "The keyboard focus is back from the menu") > 0; }))
            << program->log();
    }
    ASSERT_TRUE(eventually([&] { return menuBarText().find("Hide Sidebar") != std::string::npos; }))
        << menuBarText() << program->log();
    keyboard.press({XK_Control_L}, XK_h);
    ASSERT_TRUE(eventually([&] {
        return program->log().find("Find field took the keyboard focus") != std::string::npos;
    })) << program->log();
    keyboard.type("zzz");
    ASSERT_TRUE(eventually([&] { return program->log().find("Find counter shows “No results”") != std::string::npos; }))
        << program->log();
    // The program tells the bar's width and the width it needs each time either changes.
    static const std::regex width(R"(Find bar is (\d+) px wide and needs (\d+) px)");
    auto layouts = [&] {
        const auto log = program->log();
        std::vector<std::pair<int, int>> widths;
        for (std::sregex_iterator it(log.begin(), log.end(), width), end; it != end; ++it)
            widths.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]));
        return widths;
    };
    ASSERT_TRUE(eventually([&] {
        const auto widths = layouts();
        return (!widths.empty() && widths.back().first >= widths.back().second) || !program->running();
    })) << program->log();
    for (const auto& [shown, needed] : layouts()) EXPECT_GE(shown, needed) << program->log();
    keyboard.press({}, XK_Escape);
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

INSTANTIATE_TEST_SUITE_P(Desktops, FindAndFocusEndToEndTest, ::testing::Values(Desktop::bare, Desktop::openbox),
                         desktopName);

} // namespace

} // namespace findAndFocusEndToEndTests
