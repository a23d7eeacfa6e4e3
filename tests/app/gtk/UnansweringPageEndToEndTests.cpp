// A note whose HTML block runs a script that never returns, through the built program: the
// pointer over the block sets the script off and the editor's web process stops answering. The
// window says so, Ctrl+S saves the text the program held before at once, and Ctrl+Q ends the
// program.

#include "AppEndToEndSupport.h"

namespace unansweringPageEndToEndTests {

namespace {

// The block's script loops for ever at the first pointer motion over it.
const std::string note = "# Notes\n"
                         "\n"
                         "<div><script>document.addEventListener(\"mousemove\", function () { for (;;) {} });"
                         "</script>Hover here</div>\n"
                         "\n";

struct UnansweringPageEndToEndTest : AppEndToEndTest {
    bool logsAtLeast(Program& program, const std::string& line, std::size_t times) {
        return eventually([&] { return count(program.log(), line) >= times || !program.running(); }) &&
               count(program.log(), line) >= times;
    }
};

} // namespace

TEST_F(UnansweringPageEndToEndTest, APageThatStopsAnsweringIsToldAndCtrlSSavesTheTextHeld) {
    const auto notes = file("notes.md", note);
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const Window window = mainWindow(*program);
    ASSERT_NE(window, 0u) << program->log();

    // Typed at the end while the page answers: the program holds it once the page reports it
    // (the text is written to the unsaved-text journal then). All of it, before the page is set
    // off: a key the web process took but had not handled when it hung is the page's, not ours.
    keyboard.press({XK_Control_L}, XK_End);
    keyboard.type("kept");
    ASSERT_TRUE(eventually([&] {
        std::error_code ec;
        for (const auto& item : fs::directory_iterator(home / "state" / "unsaved", ec))
            if (readText(item.path()).find("kept") != std::string::npos) return true;
        return false;
    })) << program->log();

    // The pointer across the text, over the block, then a key for the page (WebKit tells that a
    // web process took no input a moment after it was sent some; the program then calls the page
    // and takes it as hung once its web process has had the processor for long without an
    // answer), again until the block's script has run away: its frame shows after the text.
    const auto [left, top] = keyboard.origin(window);
    const auto [width, height] = keyboard.size(window);
    bool stopped = false;
    for (int attempt = 0; attempt < 30 && !stopped && program->running(); ++attempt) {
        // Slowly enough for each motion to be seen on its own (the toolkit merges quick ones).
        for (int y = top + 40; y < top + height - 10; y += 6) {
            keyboard.moveTo(left + width / 2, y);
            std::this_thread::sleep_for(30ms);
        }
        // The caret is at the end already: the key changes nothing in the text.
        keyboard.press({}, XK_End);
        stopped = eventually([&] { return count(program->log(), "Editor's page stopped answering") > 0; },
                             std::chrono::seconds(10));
    }
    ASSERT_TRUE(stopped) << program->log();
    // Keys the page no longer takes, then Ctrl+S.
    keyboard.type("lost");
    keyboard.press({XK_Control_L}, XK_s);
    ASSERT_TRUE(logsAtLeast(*program, "[EditorView] The editor page stopped answering", 1)) << program->log();
    // Ctrl+S ran without waiting for the page (an automatic save may have written the text
    // already while the page was being set off).
    ASSERT_TRUE(logsAtLeast(*program, "An editor page does not answer: its text is taken as the program holds it", 1))
        << program->log();
    ASSERT_TRUE(eventually([&] { return readText(notes) == note + "kept"; })) << readText(notes) << program->log();

    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
    EXPECT_EQ(readText(notes), note + "kept");
}

} // namespace unansweringPageEndToEndTests
