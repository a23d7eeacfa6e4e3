// The scripts of a note's HTML blocks through the built program: they run in the editor's web
// process, and a page they end comes back with the text the program holds, their scripts held
// off and a bar that says why.

#include <dirent.h>

#include <csignal>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "AppEndToEndSupport.h"

namespace blockScriptsEndToEndTests {

namespace {

// The processes below `pid` named `name` (as the system keeps it: 15 bytes).
std::vector<pid_t> processesNamedBelow(pid_t pid, const std::string& name) {
    std::map<pid_t, pid_t> parents;
    std::map<pid_t, std::string> names;
    if (DIR* proc = ::opendir("/proc")) {
        while (dirent* entry = ::readdir(proc)) {
            const pid_t child = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
            if (child <= 0) continue;
            std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            const auto open = text.find('('), close = text.rfind(')');
            if (open == std::string::npos || close == std::string::npos) continue;
            std::istringstream rest(text.substr(close + 2));
            char state = 0;
            pid_t parent = 0;
            rest >> state >> parent;
            parents[child] = parent;
            names[child] = text.substr(open + 1, close - open - 1);
        }
        ::closedir(proc);
    }
    std::vector<pid_t> found;
    for (const auto& [p, parent] : parents) {
        if (names[p] != name.substr(0, 15)) continue;
        for (pid_t up = parent; up > 1; up = parents.count(up) ? parents[up] : 0) {
            if (up == pid) {
                found.push_back(p);
                break;
            }
        }
    }
    return found;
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
};

} // namespace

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
    const auto webProcesses = processesNamedBelow(program->pid(), "WebKitWebProcess");
    ASSERT_FALSE(webProcesses.empty()) << program->log();
    // Every web process of the program: the note's among them.
    for (pid_t pid : webProcesses) ::kill(pid, SIGKILL);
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
