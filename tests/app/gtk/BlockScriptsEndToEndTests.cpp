// The scripts of a note's HTML blocks through the built program: they run in the editor's web
// process, so what they can make it hold is bounded (canvases, the title), and a page they end
// comes back with the text the program holds, their scripts held off and a bar that says why.

#include <dirent.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "AppEndToEndSupport.h"

namespace blockScriptsEndToEndTests {

namespace {

// The stalls logged after the first line holding `from`.
std::vector<LoggedStall> stallsAfter(const std::string& log, const std::string& from) {
    const auto start = log.find(from);
    return start == std::string::npos ? std::vector<LoggedStall>{} : stallsLogged(log.substr(start));
}

struct BlockScriptsTest : AppEndToEndTest {
    // Saves with Ctrl+S until `file` holds `text`.
    bool savedAs(Program& program, const fs::path& file, const std::string& text) {
        for (int attempt = 0; attempt < 6 && program.running() && readText(file) != text; ++attempt) {
            keyboard.press({XK_Control_L}, XK_s);
            eventually([&] { return readText(file) == text || !program.running(); }, 10s);
        }
        return readText(file) == text;
    }

    // The longest main-loop turn after `from` was logged, and whether it counts: on a busy
    // machine a long turn says more of the machine than of the program (as the stall check at
    // the end of every test has it).
    void expectNoStallAfter(Program& program, const std::string& from) {
        long longest = 0;
        for (const auto& stall : stallsAfter(program.log(), from)) {
            std::printf("[stalls] after \"%s\": %s\n", from.c_str(), stall.text.c_str());
            longest = std::max(longest, stall.ms);
        }
        busiest = std::max(busiest, loadPerCore());
        if (busiest > quietLoadPerCore) {
            std::printf("[stalls] not checked: the machine is busy (load %.2f a core)\n", busiest);
            return;
        }
        EXPECT_LE(longest, stallLimitMs) << "the program held its main loop after \"" << from << "\"";
    }
};

} // namespace

// A block script that makes a canvas of 16384 × 16384 pixels every 300 ms and keeps them all: the
// canvases it gets are bounded, so the web process never comes near its limit, the whole process
// tree stays small and the program's main loop keeps turning.
TEST_F(BlockScriptsTest, ABlockDrawingHugeCanvasesIsBounded) {
    const auto note = file("canvas.md",
                           "# Canvases\n\n"
                           "<div><script>const kept = []; let drawn = 0; setInterval(() => {"
                           " const c = document.createElement('canvas'); c.width = 16384; c.height = 16384;"
                           " const g = c.getContext('2d'); g.fillStyle = '#3a6'; g.fillRect(0, 0, c.width, c.height);"
                           " kept.push(c); document.querySelector('p').textContent = 'drawn ' + (++drawn); }, 300);"
                           "</script><p>drawing</p></div>\n\nThe text after it.\n");
    auto program = launch({note.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const auto shown = program->log().size();
    // Fifty canvases' worth: some 50 GiB had they been made as asked.
    std::this_thread::sleep_for(15s);
    ASSERT_TRUE(program->running()) << program->log();
    EXPECT_EQ(program->log().find("Web process ended", shown), std::string::npos) << program->log();
    const long peak = processTreePeakKilobytes(program->pid());
    RecordProperty("peakKilobytes", static_cast<int>(peak));
    std::printf("peak resident memory of the program and its processes: %ld kB\n", peak);
    EXPECT_LT(peak, 1536 * 1024) << "peak resident memory of the program and its processes, in kB";
    // The text still takes what is typed.
    keyboard.press({XK_Control_L}, XK_End);
    keyboard.type("typed");
    EXPECT_TRUE(savedAs(*program, note, readText(note) + "typed")) << readText(note) << program->log();
    expectNoStallAfter(*program, "Editor took the keyboard focus");
    quitAndExpectCleanExit(*program);
}

// A block script that sets a title of 50 million characters: the frame keeps 1024 of them, and
// neither the page nor the program's main loop stops for it.
TEST_F(BlockScriptsTest, ABlockSettingAHugeTitleStallsNothing) {
    const std::string text = "# Title\n\n"
                             "<div><script>setTimeout(() => { document.title = 'x'.repeat(5e7);"
                             " document.querySelector('p').textContent = 'set'; }, 500);</script><p>setting</p>"
                             "</div>\n\nThe text after it.\n";
    const auto note = file("title.md", text);
    auto program = launch({note.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    std::this_thread::sleep_for(3s);
    keyboard.press({XK_Control_L}, XK_End);
    keyboard.type("typed");
    EXPECT_TRUE(savedAs(*program, note, text + "typed")) << readText(note) << program->log();
    EXPECT_EQ(program->log().find("Web process ended"), std::string::npos) << program->log();
    expectNoStallAfter(*program, "Editor took the keyboard focus");
    quitAndExpectCleanExit(*program);
}

// The note's web process killed outright while the note is open (its page holds typed text the
// file does not have yet): the note comes back with the text the program holds, the scripts of
// its HTML blocks held off, and the bar says why; what is typed next goes into the text.
TEST_F(BlockScriptsTest, AKilledWebProcessBringsTheNoteBackWithItsBlockScriptsHeldOff) {
    const std::string text = "# Killed\n\n<div><script>document.querySelector('p').textContent = 'ran';</script>"
                             "<p>block</p></div>\n\nThe text after it.\n";
    const auto note = file("killed.md", text);
    auto program = launch({note.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    keyboard.press({XK_Control_L}, XK_End);
    keyboard.type("before");
    // The program holds it once the unsaved-text journal has it.
    ASSERT_TRUE(eventually([&] {
        std::error_code ec;
        for (const auto& item : fs::directory_iterator(home / "state" / "unsaved", ec))
            if (readText(item.path()).find("before") != std::string::npos) return true;
        return false;
    })) << program->log();
    // The note's web process: the first the program started (its spare editors' come after, and
    // one killed while WebKit still starts it ends the program).
    const auto webProcesses = processesNamedBelow(program->pid(), "WebKitWebProcess");
    ASSERT_FALSE(webProcesses.empty()) << program->log();
    ::kill(webProcesses.front(), SIGKILL);
    ASSERT_TRUE(program->logs("Recovering from web process crash")) << program->log();
    ASSERT_TRUE(program->logs("The bar above the text says: The scripts of this note's HTML blocks are held off: "
                              "the editor's page ended while they ran"))
        << program->log();
    ASSERT_TRUE(editorFocused(*program, 2)) << program->log();
    keyboard.press({XK_Control_L}, XK_End);
    keyboard.type(" after");
    EXPECT_TRUE(savedAs(*program, note, text + "before after")) << readText(note) << program->log();
    EXPECT_TRUE(program->running()) << program->log();
    quitAndExpectCleanExit(*program);
}

} // namespace blockScriptsEndToEndTests
