// The editor's pointer input through the built program: clicks on links, and files dragged
// from the sidebar's tree into the text. Keys, clicks and drags go through XTest;
// the program tells what happened in its log, and the saved file is read back.

#include <dirent.h>

#include "SidebarEndToEndSupport.h"

namespace editorInputEndToEndTests {

namespace {

// A 1 × 1 PNG.
const std::string onePixelPNG("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00"
                              "\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49"
                              "\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xf0\x1f\x00\x05\x00\x01\xff\x89\x99\x3d\x1d"
                              "\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
                              70);

struct EditorInputEndToEndTest : SidebarEndToEndTest {
    // Types `text` as a quick typist does, a key every 10 ms.
    void typeAtOnce(const std::string& text) {
        for (char c : text) {
            keyboard.type(std::string(1, c));
            std::this_thread::sleep_for(10ms);
        }
    }
    // Ctrl+S until the file no longer holds `text`.
    bool savedLacks(Window window, const fs::path& file, const std::string& text) {
        for (int attempt = 0; attempt < 30; ++attempt) {
            if (!keyboard.hasFocus(window)) keyboard.focus(window);
            keyboard.press({XK_Control_L}, XK_s);
            if (eventually([&] { return readText(file).find(text) == std::string::npos; }, std::chrono::seconds(5)))
                return true;
        }
        return false;
    }
};

} // namespace

// A Markdown file and a text file dragged from the sidebar's tree into the text: each becomes a
// relative link to it where it was dropped (the press does not open it), and the file is saved
// with it.
TEST_F(EditorInputEndToEndTest, FilesDraggedFromTheSidebarTreeAreLinkedRelatively) {
    fs::create_directories(pinned);
    const auto notes = pinned / "notes.md";
    std::ofstream(notes) << "# Notes\n\n";
    std::ofstream(pinned / "Other [draft].md") << "# Other\n";
    std::ofstream(pinned / "todo list.txt") << "milk\n";
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const Window main = documentWindow(*program, "notes.md");
    keyboard.press({XK_Control_L}, XK_backslash);
    ASSERT_TRUE(logsAtLeast(*program, "Outline shows 3 rows", 1)) << program->log();
    const auto [left, top] = keyboard.origin(main);
    const auto [width, height] = keyboard.size(main);
    const std::pair<int, int> onText{left + width * 2 / 3, top + height / 2};

    const auto list = sidebarRow(*program, main, "todo list.txt");
    ASSERT_TRUE(list) << program->log();
    ASSERT_TRUE(dragIntoEditor(*program, *list, onText)) << program->log();
    ASSERT_TRUE(logsAtLeast(*program, "drop linked:", 1)) << program->log();
    EXPECT_TRUE(savedHolds(main, notes, "[todo list](todo%20list.txt)")) << readText(notes) << program->log();

    const auto other = sidebarRow(*program, main, "Other [draft].md");
    ASSERT_TRUE(other) << program->log();
    ASSERT_TRUE(dragIntoEditor(*program, *other, onText)) << program->log();
    ASSERT_TRUE(logsAtLeast(*program, "drop linked:", 2)) << program->log();
    EXPECT_TRUE(savedHolds(main, notes, "[Other \\[draft\\]](Other%20[draft].md)"))
        << readText(notes) << program->log();
    EXPECT_EQ(program->log().find("making the editor view for: todo list.txt"), std::string::npos) << "opened";
    EXPECT_EQ(count(program->log(), "gdk_drop_status"), 0u) << program->log();
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

// A file dropped right after a word is set apart from it by a space, as typing would.
TEST_F(EditorInputEndToEndTest, AFileDroppedAfterAWordIsLinkedApartFromIt) {
    fs::create_directories(pinned);
    const auto notes = pinned / "notes.md";
    std::ofstream(notes) << "## Links";
    std::ofstream(pinned / "idea.md") << "# Idea\n";
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const Window main = documentWindow(*program, "notes.md");
    keyboard.press({XK_Control_L}, XK_backslash);
    ASSERT_TRUE(logsAtLeast(*program, "Outline shows 2 rows", 1)) << program->log();
    const auto [left, top] = keyboard.origin(main);
    const auto [width, height] = keyboard.size(main);
    const auto row = sidebarRow(*program, main, "idea.md");
    ASSERT_TRUE(row) << program->log();
    // Below the one line of text: the drop's place is the end of the text, after "Links".
    ASSERT_TRUE(dragIntoEditor(*program, *row, {left + width * 2 / 3, top + height / 2})) << program->log();
    ASSERT_TRUE(logsAtLeast(*program, "drop linked:", 1)) << program->log();
    EXPECT_TRUE(savedHolds(main, notes, "[idea](idea.md)")) << readText(notes) << program->log();
    EXPECT_EQ(readText(notes), "## Links [idea](idea.md)") << program->log();
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

// The keyboard is in the text after a file was dropped there from the sidebar: the keys typed
// once the link is there follow it, and Ctrl+Z takes them back in the text.
TEST_F(EditorInputEndToEndTest, KeysTypedRightAfterADropGoToTheTextAndCtrlZUndoesThemThere) {
    fs::create_directories(pinned);
    const auto notes = pinned / "notes.md";
    std::ofstream(notes) << "# Notes\n\n";
    std::ofstream(pinned / "todo.txt") << "milk\n";
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const Window main = documentWindow(*program, "notes.md");
    keyboard.press({XK_Control_L}, XK_backslash);
    ASSERT_TRUE(logsAtLeast(*program, "Outline shows 2 rows", 1)) << program->log();
    const auto [left, top] = keyboard.origin(main);
    const auto [width, height] = keyboard.size(main);
    const auto row = sidebarRow(*program, main, "todo.txt");
    ASSERT_TRUE(row) << program->log();
    ASSERT_TRUE(dragIntoEditor(*program, *row, {left + width * 2 / 3, top + height / 2})) << program->log();
    ASSERT_TRUE(logsAtLeast(*program, "drop linked:", 1)) << program->log();
    typeAtOnce("more");
    EXPECT_TRUE(savedHolds(main, notes, "[todo](todo.txt)more")) << readText(notes) << program->log();
    EXPECT_EQ(readText(notes), "# Notes\n\n[todo](todo.txt)more") << program->log();
    keyboard.press({XK_Control_L}, XK_z);
    EXPECT_TRUE(savedLacks(main, notes, "more")) << readText(notes) << program->log();
    EXPECT_EQ(readText(notes).rfind("# Notes\n\n", 0), 0u) << readText(notes);
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

// A drop released while the page is held (its process stopped) still inserts the picture once;
// the page's late answers about the drag never reach the drop that has ended.
TEST_F(EditorInputEndToEndTest, ADropReleasedBeforeThePageAnsweredInsertsOnceAndEndsCleanly) {
    fs::create_directories(pinned);
    const auto notes = pinned / "notes.md";
    std::ofstream(notes) << "# Notes\n\n";
    std::ofstream(pinned / "picture.png", std::ios::binary) << onePixelPNG;
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const Window main = documentWindow(*program, "notes.md");
    keyboard.press({XK_Control_L}, XK_backslash);
    ASSERT_TRUE(logsAtLeast(*program, "Outline shows 2 rows", 1)) << program->log();
    const auto row = sidebarRow(*program, main, "picture.png");
    ASSERT_TRUE(row) << program->log();
    const auto [left, top] = keyboard.origin(main);
    const auto [width, height] = keyboard.size(main);

    const auto pages = webProcessesOf(program->pid());
    ASSERT_FALSE(pages.empty()) << program->log();
    for (pid_t page : pages) ::kill(page, SIGSTOP);
    const bool taken = dragIntoEditor(*program, *row, {left + width * 2 / 3, top + height / 2});
    // The release reached the program once it has answered the drop (ended with a copy).
    const bool dropped = logsAtLeast(*program, "[EditorView] The drop ends", 1);
    for (pid_t page : pages) ::kill(page, SIGCONT);
    ASSERT_TRUE(taken) << program->log();
    ASSERT_TRUE(dropped) << program->log();
    // The page answers in order: the drag's moves before the drop's place in the text, so every
    // late answer about the drag has come back once the picture is in.
    ASSERT_TRUE(logsAtLeast(*program, "drop saved:", 1)) << program->log();
    EXPECT_TRUE(savedHolds(main, notes, "picture.png)")) << readText(notes) << program->log();
    EXPECT_EQ(count(program->log(), "drop saved:"), 1u) << program->log();
    EXPECT_EQ(count(program->log(), "gdk_drop_status"), 0u) << program->log();
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

// The first click on a link after the sidebar's tree had the keyboard follows the link, as every
// later click does (the click also gives the editor the keyboard).
TEST_F(EditorInputEndToEndTest, TheFirstClickOnALinkAfterTheSidebarTreeFollowsIt) {
    fs::create_directories(pinned);
    std::string text = "Links:\n\n";
    for (int i = 1; i <= 6; ++i)
        text += "[A link to the other note, long enough to cover most of the line](other.md)\n\n";
    std::ofstream(pinned / "links.md") << text;
    std::ofstream(pinned / "other.md") << "# Other\n";
    const auto start = pinned / "start.md";
    std::ofstream(start) << "# Start\n";
    auto program = launch({start.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const Window main = documentWindow(*program, "start.md");
    keyboard.press({XK_Control_L}, XK_backslash);
    ASSERT_TRUE(logsAtLeast(*program, "Outline shows 3 rows", 1)) << program->log();

    // One click in the tree opens the note and leaves the keyboard there.
    const auto row = sidebarRow(*program, main, "links.md");
    ASSERT_TRUE(row) << program->log();
    keyboard.click(row->first, row->second);
    ASSERT_TRUE(logsAtLeast(*program, "[EditorView] Loading: links.md", 1)) << program->log();
    ASSERT_TRUE(logsAtLeast(*program, "Editor left the keyboard focus where the user put it", 1)) << program->log();
    const auto onLink = linkPixel(*program, main);
    ASSERT_TRUE(onLink) << program->log();

    const auto editorFocus = count(program->log(), "Editor took the keyboard focus");
    keyboard.click(onLink->first, onLink->second);
    ASSERT_TRUE(editorFocused(*program, editorFocus + 1)) << program->log();
    EXPECT_TRUE(eventually([&] {
        return keyboard.title(main).find("other.md") != std::string::npos || !program->running();
    })) << keyboard.title(main)
        << "\n"
        << program->log();
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

} // namespace editorInputEndToEndTests
