// What a user meets first, through the built program: a tab that showed an image, printing,
// pasting a picture, the main menu's Undo, link menus, the sidebar's clicks and drags, keys the
// toolkit keeps for itself, a folder given at launch, the window's width and an untouched new
// document. Keys and clicks go through XTest; the program tells what happened in its log.

#include <glib.h>
#include <poppler.h>

#include <regex>
#include <set>

#include "SidebarEndToEndSupport.h"
#include "PDFReadBack.h"
#include "../../editor/PictureFixtures.h"

namespace userPathsEndToEndTests {

namespace {

// A 1 × 1 PNG.
const std::string onePixelPNG("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00"
                              "\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63"
                              "\xf8\xcf\xc0\xf0\x1f\x00\x05\x00\x01\xff\x89\x99\x3d\x1d\x00\x00\x00\x00\x49\x45\x4e\x44"
                              "\xae\x42\x60\x82",
                              70);

struct UserPathsEndToEndTest : SidebarEndToEndTest {};

} // namespace

// A tab that showed an image, then its text file again (Back): its editor serves the menus again.
TEST_F(UserPathsEndToEndTest, ATabThatShowedAnImageGetsItsEditorBackForTheMenus) {
    const auto readme = file("README.md", "# Readme\n\nSome text.\n");
    std::ofstream(files / "shot.png", std::ios::binary) << onePixelPNG;
    auto program = launch({readme.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    ASSERT_TRUE(eventually([&] { return actionEnabled("printDocument") == true; })) << program->log();

    // The image from the sidebar's list of the file's folder.
    keyboard.press({XK_Control_L}, XK_backslash);
    ASSERT_TRUE(logsAtLeast(*program, ", 2 under the current location", 1)) << program->log();
    keyboard.press({}, XK_Escape);
    ASSERT_TRUE(logsAtLeast(*program, "Sidebar took the keyboard focus (root list)", 1)) << program->log();
    keyboard.press({}, XK_End);
    keyboard.press({}, XK_Return);
    ASSERT_TRUE(logsAtLeast(*program, "[ImageView] Showing shot.png", 1)) << program->log();
    ASSERT_TRUE(eventually([&] { return actionEnabled("printDocument") == false; })) << program->log();

    ASSERT_TRUE(activateAction("navigateBack")) << program->log();
    for (const char* action : {"printDocument", "exportPDF", "insertImage", "showFindReplace", "toggleFullWidth"}) {
        EXPECT_TRUE(eventually([&] { return actionEnabled(action) == true || !program->running(); }) &&
                    actionEnabled(action) == true)
            << action << "\n"
            << program->log();
    }
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

// Print: GTK's dialog, Print to File; the file holds the whole document as rendered, paged like
// the PDF export, without the Markdown's markup.
TEST_F(UserPathsEndToEndTest, PrintPrintsTheWholeRenderedDocument) {
    std::string text = "# Printed heading\n\nSee [[Other note]] and ![](missing.png) here.\n\n";
    for (int i = 1; i <= 80; ++i)
        text += "Paragraph " + std::to_string(i) + " of the printed document, long enough to wrap in the layout.\n\n";
    const auto notes = file("notes.md", text);
    // GTK's file printer writes into the desktop's documents folder.
    const auto printHome = dir / "print-home";
    const auto printFolder = printHome / "documents";
    fs::create_directories(printHome / "config");
    fs::create_directories(printFolder);
    std::ofstream(printHome / "config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"" << printFolder.string() << "\"\n";
    auto program = launch({notes.string()}, {{"HOME", printHome.string()},
                                             {"XDG_CONFIG_HOME", (printHome / "config").string()},
                                             {"GTK_PRINT_BACKENDS", "file"}});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const Window main = documentWindow(*program, "notes.md");
    ASSERT_NE(main, 0u) << program->log();
    ASSERT_TRUE(eventually([&] { return actionEnabled("printDocument") == true; })) << program->log();
    ASSERT_TRUE(activateAction("printDocument")) << program->log();

    Window dialog = 0;
    ASSERT_TRUE(eventually([&] {
        for (auto window : keyboard.windowsOf(program->pid()))
            if (window != main) dialog = window;
        return dialog != 0 || !program->running();
    })) << program->log();
    // "Print to File" chosen in the printer list (Down, Space) and Print (Alt+P), once the file
    // printer is listed.
    const auto printed = [&] {
        for (const auto& entry : fs::directory_iterator(printFolder))
            if (entry.path().extension() == ".pdf" && fs::file_size(entry.path()) > 0) return entry.path();
        return fs::path();
    };
    for (int attempt = 0; attempt < 60 && printed().empty(); ++attempt) {
        const auto windows = keyboard.windowsOf(program->pid());
        if (std::find(windows.begin(), windows.end(), dialog) != windows.end()) {
            keyboard.focus(dialog);
            keyboard.press({}, XK_Down);
            keyboard.press({}, XK_space);
            keyboard.press({XK_Alt_L}, XK_p);
        }
        eventually([&] { return !printed().empty(); }, std::chrono::seconds(3));
    }
    ASSERT_FALSE(printed().empty()) << program->log();
    ASSERT_TRUE(logsAtLeast(*program, "[Print] Printed", 1)) << program->log();
    PopplerDocument* doc = penvarro::test::openPDF(printed());
    ASSERT_NE(doc, nullptr);
    const int pages = poppler_document_get_n_pages(doc);
    EXPECT_GE(pages, 3) << "the whole document, not one page of the editor";
    std::string all;
    for (int i = 0; i < pages; ++i) all += penvarro::test::pdfPageText(doc, i);
    g_object_unref(doc);
    EXPECT_NE(all.find("Printed heading"), std::string::npos) << all.substr(0, 200);
    EXPECT_NE(all.find("Paragraph 80 of the printed"), std::string::npos);
    EXPECT_NE(all.find("Other note"), std::string::npos);
    EXPECT_EQ(all.find("[["), std::string::npos) << "rendered, not the markup";
    EXPECT_EQ(all.find("!["), std::string::npos);
    EXPECT_EQ(all.find("# Printed"), std::string::npos);

    keyboard.focus(main);
    ASSERT_TRUE(eventually([&] { return keyboard.hasFocus(main); })) << program->log();
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

// A PNG another program put on the clipboard: Ctrl+V stores it beside the document and inserts
// its reference.
TEST_F(UserPathsEndToEndTest, ImagePasteStoresThePictureAnotherProgramCopied) {
    const auto notes = file("notes.md", "# Notes\n\n");
    const auto picture = dir / "copied.png";
    std::ofstream(picture, std::ios::binary) << onePixelPNG;
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const Window main = documentWindow(*program, "notes.md");

    Program owner(PENVARRO_CLIPBOARD_OWNER, {"image/png", picture.string()}, {{"GDK_BACKEND", "x11"}},
                  dir / "clipboard-owner.log");
    ASSERT_TRUE(owner.logs("ready")) << owner.log();
    keyboard.focus(main);
    keyboard.press({XK_Control_L}, XK_End);
    ASSERT_TRUE(pastePicture(*program)) << program->log();
    ASSERT_TRUE(logsAtLeast(*program, "paste saved:", 1)) << program->log();
    ASSERT_TRUE(savedHolds(main, notes, "![](assets/Pasted-")) << readText(notes) << program->log();
    const auto assets = files / "assets";
    std::vector<fs::path> stored;
    for (const auto& entry : fs::directory_iterator(assets)) stored.push_back(entry.path());
    ASSERT_FALSE(stored.empty());
    for (const auto& one : stored) EXPECT_EQ(readText(one), onePixelPNG) << one;
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

namespace {

// The peak resident memory of process `pid` so far, in KiB (-1 when it cannot be read).
long peakKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

} // namespace

// A TIFF another program put on the clipboard is taken only as the pixels the decoder process made
// of it: one of 40 x 30 is stored as a PNG of that size, and one of 11000 x 11000 whose size tags
// come twice (the second time as 1 x 1) is refused without the program's memory growing.
TEST_F(UserPathsEndToEndTest, ATIFFPasteIsTakenOnlyAsTheDecodersPixels) {
    const std::string start = "# Notes\n\n";
    const auto notes = file("notes.md", start);
    struct Case {
        const char* name;
        std::string tiff;
        bool stored;
    };
    const Case cases[] = {
        {"hidden", penvarro::test::greyTIFF(11000, 11000, 0x40, std::pair{1u, 1u}), false},
        {"small", penvarro::test::greyTIFF(40, 30, 0x80), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto picture = dir / (std::string(c.name) + ".tiff");
        std::ofstream(picture, std::ios::binary) << c.tiff;
        Program owner(PENVARRO_CLIPBOARD_OWNER, {"image/tiff", picture.string()}, {{"GDK_BACKEND", "x11"}},
                      dir / (std::string(c.name) + "-clipboard-owner.log"));
        ASSERT_TRUE(owner.logs("ready")) << owner.log();
        auto program = launch({notes.string()});
        ASSERT_TRUE(editorFocused(*program)) << program->log();
        const Window main = documentWindow(*program, "notes.md");
        keyboard.focus(main);
        keyboard.press({XK_Control_L}, XK_End);
        const long before = peakKiB(program->pid());
        ASSERT_GT(before, 0);
        ASSERT_TRUE(pastePicture(*program)) << program->log();
        if (!c.stored) {
            ASSERT_TRUE(logsAtLeast(*program, "paste ignored: no image on the clipboard", 1)) << program->log();
            EXPECT_NE(program->log().find("paste: the clipboard's picture was not taken: "), std::string::npos);
            const long grown = peakKiB(program->pid()) - before;
            std::printf("[paste] the program's peak grew by %ld KiB\n", grown);
            EXPECT_LT(grown, 64 * 1024) << "the TIFF was decoded in the program's process";
            EXPECT_FALSE(fs::exists(files / "assets"));
            EXPECT_EQ(readText(notes), start);
        } else {
            ASSERT_TRUE(logsAtLeast(*program, "paste saved:", 1)) << program->log();
            ASSERT_TRUE(savedHolds(main, notes, "![](assets/Pasted-")) << readText(notes) << program->log();
            std::vector<fs::path> stored;
            for (const auto& entry : fs::directory_iterator(files / "assets")) stored.push_back(entry.path());
            ASSERT_EQ(stored.size(), 1u);
            const auto decoded = penvarro::test::decodedPicture(readText(stored.front()));
            ASSERT_TRUE(decoded);
            EXPECT_EQ(readText(stored.front()).substr(1, 3), "PNG");
            EXPECT_EQ(decoded->width, 40);
            EXPECT_EQ(decoded->height, 30);
            EXPECT_TRUE(penvarro::test::nearColour(decoded->middle, 0x808080)) << std::hex << decoded->middle;
        }
        ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
    }
}

// Edit ▸ Undo while the main menu holds the keyboard: the typing in the editor is undone.
TEST_F(UserPathsEndToEndTest, UndoFromTheOpenMainMenuUndoesTheTyping) {
    const auto notes = file("notes.md", "# Notes\n");
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const Window main = documentWindow(*program, "notes.md");
    keyboard.press({XK_Control_L}, XK_End);
    // One key: one step of the editor's undo (keys that reach a busy machine's page far apart
    // are steps of their own).
    keyboard.type("q");
    ASSERT_TRUE(savedHolds(main, notes, "Notes\nq")) << program->log();
    ASSERT_TRUE(eventually([&] { return actionEnabled("undo") == true; })) << program->log();

    keyboard.press({}, XK_F10);
    ASSERT_TRUE(logsAtLeast(*program, "A menu took the keyboard focus", 1)) << program->log();
    // Undo as the open menu offers it, then the menu closed.
    EXPECT_EQ(actionEnabled("undo"), std::optional<bool>(true));
    ASSERT_TRUE(activateAction("undo")) << program->log();
    // Quit saves the document as it is now.
    ASSERT_TRUE(activateAction("quit")) << program->log();
    ASSERT_TRUE(program->waitForExit()) << program->log();
    EXPECT_TRUE(program->exitedCleanly()) << program->exitDescription();
    EXPECT_EQ(readText(notes), "# Notes\n") << program->log();
}

// A right-click on a link opens the link's own menu and nothing else; elsewhere in the text the
// web view's menu opens.
TEST_F(UserPathsEndToEndTest, ARightClickOnALinkOpensOnlyTheLinksMenu) {
    // The caret's line shows its Markdown as written: the links start below it.
    std::string text = "Links:\n\n";
    for (int i = 1; i <= 6; ++i)
        text += "[A link long enough to cover most of the line, number " + std::to_string(i) +
                "](https://example.org/" + std::to_string(i) + ")\n\n";
    const auto notes = file("links.md", text);
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const Window main = documentWindow(*program, "links.md");
    const auto onLink = linkPixel(*program, main);
    ASSERT_TRUE(onLink) << program->log();

    keyboard.click(onLink->first, onLink->second, 3u);
    ASSERT_TRUE(logsAtLeast(*program, "[LinkMenu] The link's menu opens", 1)) << program->log();
    // The page tells of the click before the web view asks for its own menu, and of the typing
    // after it: once the typing has arrived, a menu of the web view's would have been asked for.
    keyboard.press({}, XK_Escape);
    ASSERT_TRUE(logsAtLeast(*program, "The keyboard focus is back from the menu", 1)) << program->log();
    keyboard.press({XK_Control_L}, XK_Home);
    keyboard.type("x");
    ASSERT_TRUE(eventually([&] { return actionEnabled("revertToSaved") == true || !program->running(); }))
        << program->log();
    EXPECT_EQ(count(program->log(), "The web view's context menu opens"), 0u) << program->log();
    EXPECT_EQ(count(program->log(), "[LinkMenu] The link's menu opens"), 1u);
    keyboard.focus(main);
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

// A picture dragged from the sidebar's tree into the editor: the press does not open it, the
// drop inserts it into the document.
TEST_F(UserPathsEndToEndTest, APictureDraggedFromTheSidebarTreeIntoTheEditorIsInserted) {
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
    const int toX = left + width * 2 / 3, toY = top + height / 2;
    // The release comes once the editor took the drag, as the pointer shows a user.
    ASSERT_TRUE(dragIntoEditor(*program, *row, {toX, toY})) << program->log();
    ASSERT_TRUE(logsAtLeast(*program, "drop saved:", 1)) << program->log();
    EXPECT_EQ(program->log().find("[ImageView] Showing picture.png"), std::string::npos) << "the press opened it";
    EXPECT_TRUE(savedHolds(main, notes, "picture.png)")) << readText(notes) << program->log();
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

// One click on a file in the tree opens it and leaves the keyboard in the tree (the arrows and
// Return act there); a double click gives the document the keyboard.
TEST_F(UserPathsEndToEndTest, OneClickInTheTreeKeepsTheKeyboardThereADoubleClickGivesItToTheDocument) {
    fs::create_directories(pinned);
    for (const char* name : {"a.md", "b.md", "c.md"}) std::ofstream(pinned / name) << "# " << name << "\n";
    auto program = launch({(pinned / "a.md").string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const Window main = documentWindow(*program, "a.md");
    keyboard.press({XK_Control_L}, XK_backslash);
    ASSERT_TRUE(logsAtLeast(*program, "Outline shows 3 rows", 1)) << program->log();
    const auto b = sidebarRow(*program, main, "b.md");
    ASSERT_TRUE(b) << program->log();
    keyboard.click(b->first, b->second);
    ASSERT_TRUE(logsAtLeast(*program, "[EditorView] Loading: b.md", 1)) << program->log();
    ASSERT_TRUE(logsAtLeast(*program, "Editor left the keyboard focus where the user put it", 1)) << program->log();
    EXPECT_EQ(count(program->log(), "Editor took the keyboard focus"), 1u) << program->log();

    // Down and Return go to the tree: c.md is renamed in place.
    keyboard.press({}, XK_Down);
    keyboard.press({}, XK_Return);
    keyboard.type("d");
    keyboard.press({}, XK_Return);
    ASSERT_TRUE(eventually([&] { return fs::exists(pinned / "d.md") && !fs::exists(pinned / "c.md"); }))
        << program->log();
    EXPECT_EQ(readText(pinned / "b.md"), "# b.md\n");

    // A double click on the renamed file: its text takes the keyboard.
    const auto d = sidebarRow(*program, main, "d.md");
    ASSERT_TRUE(d) << program->log();
    keyboard.click(d->first, d->second);
    keyboard.click(d->first, d->second);
    ASSERT_TRUE(logsAtLeast(*program, "[EditorView] Loading: d.md", 1)) << program->log();
    ASSERT_TRUE(logsAtLeast(*program, "Editor took the keyboard focus", 2)) << program->log();
    keyboard.press({XK_Control_L}, XK_End);
    keyboard.type("typed");
    EXPECT_TRUE(savedHolds(main, pinned / "d.md", "typed")) << program->log();
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

// The keys GTK keeps for its inspector: without the command they would run (no Git diff here)
// nothing opens.
TEST_F(UserPathsEndToEndTest, TheToolkitsInspectorKeysNeverOpenTheInspector) {
    const auto notes = file("notes.txt", "plain\n");
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const Window main = documentWindow(*program, "notes.txt");
    keyboard.press({XK_Control_L, XK_Shift_L}, XK_d);
    keyboard.press({XK_Control_L, XK_Shift_L}, XK_i);
    ASSERT_TRUE(logsAtLeast(*program, "has no command here: nothing to do", 2)) << program->log();
    // A key after them, handled in order: by then any window they opened is there.
    keyboard.press({XK_Control_L}, XK_backslash);
    ASSERT_TRUE(logsAtLeast(*program, "under the current location", 1)) << program->log();
    EXPECT_EQ(keyboard.windowsOf(program->pid()), std::vector<Window>{main});
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

// A folder given at launch: its tree shows in an open sidebar.
TEST_F(UserPathsEndToEndTest, AFolderGivenAtLaunchShowsItsTreeInAnOpenSidebar) {
    const auto notes = dir / "notes";
    fs::create_directories(notes);
    std::ofstream(notes / "a.md") << "# A\n";
    std::ofstream(notes / "b.md") << "# B\n";
    auto program = launch({notes.string()});
    EXPECT_TRUE(logsAtLeast(*program, "Outline shows 2 rows at the top of notes", 1)) << program->log();
    const auto windows = keyboard.windowsOf(program->pid());
    ASSERT_EQ(windows.size(), 1u);
    // The folder's files are the first rows the pointer meets: its tree is on show (the root list
    // begins with a section).
    EXPECT_EQ(sidebarRowsBecome(*program, windows.front(), {"0 a.md plain", "1 b.md plain"}),
              (std::vector<std::string>{"0 a.md plain", "1 b.md plain"}))
        << program->log();
    keyboard.focus(windows.front());
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

// The window keeps its width when the sidebar shows and when an HTML file adds its toolbar
// item: the content narrows instead.
TEST_F(UserPathsEndToEndTest, TheWindowKeepsItsWidthWhenTheSidebarAndAnHTMLFilesItemShow) {
    setDefaults({{"PenvarroDocumentWindowSize", "760x600"}});
    const auto notes = file("2024-05-17 Meeting notes of the week 01.md", "# Notes\n");
    file("page.html", "<!doctype html><p>page</p>");
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const Window main = documentWindow(*program, "Meeting notes");
    ASSERT_NE(main, 0u);
    const int width = keyboard.size(main).first;
    EXPECT_EQ(width, 760);

    keyboard.press({XK_Control_L}, XK_backslash);
    ASSERT_TRUE(logsAtLeast(*program, ", 2 under the current location", 1)) << program->log();
    // A row under the pointer is laid out: the window has its size for the sidebar by then.
    ASSERT_TRUE(sidebarRow(*program, main, "page.html")) << program->log();
    EXPECT_EQ(keyboard.size(main).first, width) << "the sidebar widened the window";

    keyboard.press({}, XK_Escape);
    ASSERT_TRUE(logsAtLeast(*program, "Sidebar took the keyboard focus (root list)", 1)) << program->log();
    keyboard.press({}, XK_End);
    keyboard.press({}, XK_Return);
    ASSERT_TRUE(logsAtLeast(*program, "[HTMLPreview] Loaded page.html", 1)) << program->log();
    ASSERT_TRUE(sidebarRow(*program, main, "2024-05-17 Meeting notes of the week 01.md")) << program->log();
    EXPECT_EQ(keyboard.size(main).first, width) << "the HTML file's toolbar item widened the window";
    keyboard.focus(main);
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

// A new document nobody typed into leaves nothing behind when its window closes; a file that was
// there before stays, however empty.
TEST_F(UserPathsEndToEndTest, AnUntouchedNewDocumentLeavesNothingBehindWhenClosed) {
    fs::create_directories(pinned);
    const auto a = pinned / "a.md";
    std::ofstream(a) << "";
    auto program = launch({a.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    keyboard.press({XK_Control_L}, XK_backslash);
    ASSERT_TRUE(logsAtLeast(*program, "Sidebar shows a pinned folder's tree", 1)) << program->log();
    keyboard.press({XK_Control_L}, XK_n);
    ASSERT_TRUE(eventually([&] { return fs::exists(pinned / "Untitled.md"); })) << program->log();
    ASSERT_TRUE(logsAtLeast(*program, "[EditorView] Loading: Untitled.md", 1)) << program->log();
    const Window window = documentWindow(*program, "Untitled");
    ASSERT_NE(window, 0u) << program->log();
    keyboard.focus(window);
    keyboard.press({XK_Control_L}, XK_w);
    EXPECT_TRUE(logsAtLeast(*program, "Removed the untouched new document", 1)) << program->log();
    EXPECT_FALSE(fs::exists(pinned / "Untitled.md"));
    EXPECT_TRUE(fs::exists(a)) << "an empty file of the user's stays";
    // The user's file is on show again, in the window that keeps the keyboard.
    const Window left = documentWindow(*program, "a.md");
    ASSERT_NE(left, 0u) << program->log();
    keyboard.focus(left);
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

// A wikilink completed from the list when the brackets were closed as "[[" was typed: the caret
// goes after the closing brackets, where the sentence goes on.
TEST_F(UserPathsEndToEndTest, AnAcceptedWikilinkCompletionLeavesTheCaretAfterTheLink) {
    fs::create_directories(pinned);
    const auto notes = pinned / "notes.md";
    std::ofstream(notes) << "# Notes\n\n";
    for (const char* name : {"note-001.md", "note-0011.md"}) std::ofstream(pinned / name) << "# " << name << "\n";
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const Window main = documentWindow(*program, "notes.md");
    keyboard.press({XK_Control_L}, XK_End);
    keyboard.type("see [[note-00");
    // The list opens once the page has the folder's names: until then a key typed again asks anew.
    bool listed = false;
    for (int attempt = 0; attempt < 20 && !listed; ++attempt) {
        keyboard.type("1");
        listed = eventually([&] { return count(program->log(), "Completion list shows 2 names") >= 1; },
                            std::chrono::seconds(3));
        if (!listed) keyboard.press({}, XK_BackSpace);
    }
    ASSERT_TRUE(listed) << program->log();
    // A list takes keys only a moment after it opened (a key typed on as it opens is the text's).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    keyboard.press({}, XK_Down);
    keyboard.press({}, XK_Return);
    keyboard.type(" done");
    ASSERT_TRUE(savedHolds(main, notes, " done")) << readText(notes) << program->log();
    const auto text = readText(notes);
    EXPECT_TRUE(text == "# Notes\n\nsee [[note-0011]] done" || text == "# Notes\n\nsee [[note-001]] done") << text;
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

namespace {

enum class Desktop { bare, openbox };

std::string desktopName(const ::testing::TestParamInfo<Desktop>& info) {
    return info.param == Desktop::openbox ? "UnderOpenbox" : "OnABareDisplay";
}

// A mapped window of process `pid` (framed by a window manager or not) that is transient for
// `parent`, other than `except`; 0 when there is none.
Window transientWindowOf(pid_t pid, Window parent, Window except) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    std::function<Window(Window, int)> search = [&](Window under, int depth) -> Window {
        Window root = 0, above = 0, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(display, under, &root, &above, &children, &n)) return 0;
        Window match = 0;
        for (unsigned i = 0; i < n && !match; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            bool ours = false;
            if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                   &after, &data) == Success &&
                data) {
                ours = items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
                XFree(data);
            }
            Window transientFor = 0;
            if (ours && children[i] != except && XGetTransientForHint(display, children[i], &transientFor) &&
                transientFor == parent) {
                match = children[i];
            } else if (depth > 0) {
                match = search(children[i], depth - 1);
            }
        }
        if (children) XFree(children);
        return match;
    };
    const Window found = search(DefaultRootWindow(display), 2);
    XCloseDisplay(display);
    return found;
}

struct UserPathsOnDesktopsTest : SidebarEndToEndTest, ::testing::WithParamInterface<Desktop> {
    std::unique_ptr<WindowManager> manager;

    void SetUp() override {
        SidebarEndToEndTest::SetUp();
        if (IsSkipped()) return;
        // No desktop portal answers on this bus: the choosers are GTK's own dialogs.
        bus = std::make_unique<SessionBus>(dir.path());
        ASSERT_FALSE(bus->address().empty());
        if (GetParam() != Desktop::openbox) return;
        manager = std::make_unique<WindowManager>(dir / "openbox");
        ASSERT_TRUE(manager->managing()) << "openbox did not start (scripts/setup installs it):\n" << manager->log();
    }
};

} // namespace

// File ▸ Open with a name typed into the chooser that names nothing: the window says the file
// could not be opened, and why, in an alert of its own; the document stays as it was.
TEST_P(UserPathsOnDesktopsTest, AFailedOpenIsSaidInTheWindow) {
    const auto notes = file("notes.md", "# Notes\n");
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const Window main = topLevelTitled(*program, "notes.md");
    ASSERT_NE(main, 0u) << program->log();
    ASSERT_TRUE(activateAction("openDocument")) << program->log();
    const Window chooser = topLevelTitled(*program, "Open");
    ASSERT_NE(chooser, 0u) << program->log();
    ASSERT_TRUE(eventually([&] {
        if (!keyboard.hasFocus(chooser)) keyboard.focus(chooser);
        return keyboard.hasFocus(chooser);
    })) << program->log();
    // A typed "/" opens the chooser's location field with it.
    const auto nowhere = files / "nowhere.md";
    typePath(keyboard, nowhere.string());
    keyboard.press({}, XK_Return);
    // A completion list open under the field may take a Return; then the next one chooses.
    const auto told = [&] { return count(program->log(), "The chosen nowhere.md cannot be opened: ") >= 1; };
    if (!eventually(told, std::chrono::seconds(20))) {
        keyboard.focus(chooser);
        keyboard.press({}, XK_Return);
    }
    ASSERT_TRUE(eventually(told)) << program->log();
    // The alert is the document window's, and has the keyboard; Return closes it.
    Window alert = 0;
    ASSERT_TRUE(eventually([&] {
        alert = transientWindowOf(program->pid(), main, chooser);
        return alert != 0 || !program->running();
    })) << program->log();
    ASSERT_TRUE(logsAtLeast(*program, "Alert took the keyboard", 1)) << program->log();
    ASSERT_TRUE(eventually([&] {
        if (!keyboard.hasFocus(alert)) keyboard.focus(alert);
        return keyboard.hasFocus(alert);
    })) << program->log();
    keyboard.press({}, XK_Return);
    ASSERT_TRUE(eventually([&] { return transientWindowOf(program->pid(), main, chooser) == 0; })) << program->log();
    EXPECT_FALSE(fs::exists(nowhere));
    EXPECT_EQ(count(program->log(), "[Route] Failed to open nowhere.md"), 0u) << "nothing was opened";
    keyboard.focus(main);
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

INSTANTIATE_TEST_SUITE_P(Desktops, UserPathsOnDesktopsTest, ::testing::Values(Desktop::bare, Desktop::openbox),
                         desktopName);

} // namespace userPathsEndToEndTests
