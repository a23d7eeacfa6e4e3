// The built program keeping what the user typed: text kept from a killed run comes back in one
// window whatever else lies in the journal's folder, Revert to Saved puts the saved text back
// without saving first, keys typed after a tab switch reach the shown document, and quitting
// while git runs and a huge folder is read ends cleanly.

#include "AppEndToEndSupport.h"

#include <sys/stat.h>

namespace appKeptTextEndToEndTests {

namespace {

fs::path journalFolder(const fs::path& home) {
    return home / "state" / "unsaved";
}

bool journalHolds(const fs::path& home, const std::string& text) {
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(journalFolder(home), ec)) {
        if (item.path().extension() == ".entry" && readText(item.path()).find(text) != std::string::npos) return true;
    }
    return false;
}

struct AppKeptTextTest : AppEndToEndTest {
    void kill(Program& program) {
        ::kill(program.pid(), SIGKILL);
        ASSERT_TRUE(program.waitForExit());
    }
    // Leaves text typed into `path` in the journal, as a run killed after typing does.
    void leaveTypedText(const fs::path& path, const std::string& typed) {
        auto program = launch({path.string()});
        ASSERT_TRUE(editorFocused(*program)) << program->log();
        keyboard.type(typed);
        ASSERT_TRUE(eventually([&] { return journalHolds(home, typed); })) << program->log();
        ASSERT_NO_FATAL_FAILURE(kill(*program));
        // No session: the start-up alone decides which windows open.
        fs::remove(sessionFile());
    }
};

TEST_F(AppKeptTextTest, KeptTextComesBackInOneWindowWhateverElseLiesInTheJournal) {
    const auto notes = file("a.md", "# Notes\n");
    ASSERT_NO_FATAL_FAILURE(leaveTypedText(notes, "typed before the crash"));
    // A pipe named like an entry (nothing would ever be written into it) and an entry whose
    // write was cut short by the kill.
    ASSERT_EQ(::mkfifo((journalFolder(home) / "file-0000.entry").c_str(), 0600), 0);
    std::ofstream(journalFolder(home) / ".file-0123456789abcdef0123456789abcdef.Ab12Cd") << "penvarro-unsaved-text 1\n";

    auto program = launch({});
    ASSERT_TRUE(program->logs("Restored unsaved text of a.md")) << program->log();
    // The user is told once that something could not be read, over the window.
    ASSERT_TRUE(program->logs("Told that unreadable unsaved text was kept aside")) << program->log();
    Window main = 0;
    ASSERT_TRUE(eventually([&] {
        auto windows = keyboard.windowsOf(program->pid());
        for (auto window : windows) {
            if (keyboard.title(window).find("a.md") != std::string::npos) main = window;
        }
        return main != 0 && windows.size() == 2;
    })) << program->log();
    ASSERT_NO_FATAL_FAILURE(dismissQuitSaveAlert(*program, main));
    // One window: no empty one beside the text's.
    EXPECT_EQ(keyboard.windowsOf(program->pid()).size(), 1u) << program->log();
    EXPECT_EQ(count(program->log(), "Told that unreadable unsaved text was kept aside"), 1u);
    EXPECT_TRUE(fs::exists(journalFolder(home) / "unreadable" / "file-0000.entry")) << "kept, never deleted";
    EXPECT_FALSE(fs::exists(journalFolder(home) / ".file-0123456789abcdef0123456789abcdef.Ab12Cd"));
    EXPECT_EQ(readText(notes), "# Notes\n");
    ASSERT_NO_FATAL_FAILURE(kill(*program));
}

TEST_F(AppKeptTextTest, RevertToSavedSavesNothingFirstAndPutsTheSavedTextBack) {
    const auto notes = file("a.md", "# Notes\n");
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const auto main = keyboard.windowsOf(program->pid());
    ASSERT_EQ(main.size(), 1u);
    keyboard.type("thrown away");
    // Every key has reached the document once its kept text holds them all; a key still on its
    // way when the saved text comes back would land in it.
    ASSERT_TRUE(eventually([&] { return journalHolds(home, "thrown away") || !program->running(); })) << program->log();
    ASSERT_TRUE(eventually([&] { return actionEnabled("revertToSaved") == true || !program->running(); }))
        << program->log();
    ASSERT_TRUE(activateAction("revertToSaved"));
    // "Revert" is the question's default button.
    ASSERT_NO_FATAL_FAILURE(dismissQuitSaveAlert(*program, main.front()));
    ASSERT_TRUE(eventually([&] { return actionEnabled("revertToSaved") == false || !program->running(); }))
        << program->log();
    EXPECT_EQ(program->log().find("Saving the document"), std::string::npos)
        << "the question took the keyboard, which saved nothing\n"
        << program->log();
    EXPECT_EQ(readText(notes), "# Notes\n");

    // The editor holds the saved text again: what is typed now is all that changes. (Nothing
    // gives the window the keyboard back when the question closes: no window manager runs.)
    ASSERT_TRUE(eventually([&] {
        return count(program->log(), "[EditorView] Loaded: a.md") >= 2 || !program->running();
    })) << program->log();
    keyboard.focus(main.front());
    ASSERT_TRUE(eventually([&] { return keyboard.hasFocus(main.front()); }));
    keyboard.press({XK_Control_L}, XK_End);
    keyboard.type("kept");
    keyboard.press({XK_Control_L}, XK_s);
    EXPECT_TRUE(eventually([&] { return readText(notes) == "# Notes\nkept"; })) << readText(notes);
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

TEST_F(AppKeptTextTest, KeysTypedAfterATabSwitchReachTheShownDocument) {
    const auto a = file("a.md", "a\n");
    const auto b = file("b.md", "b\n");
    const auto c = file("c.md", "c\n");
    fs::create_directories(sessionFile().parent_path());
    const nlohmann::json session = {
        {"version", 1},
        {"groups",
         nlohmann::json::array({{{"pages", {"file://" + a.string(), "file://" + b.string(), "file://" + c.string()}},
                                 {"selectedPage", 0},
                                 {"width", 900},
                                 {"height", 700}}})}};
    std::ofstream(sessionFile()) << session.dump(2);
    auto program = launch({});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    // Every tab shows its text first: keys typed into a tab still reading its file are refused
    // by design (what is read would replace them).
    for (const auto& name : {"a.md", "b.md", "c.md"})
        ASSERT_TRUE(program->logs(std::string("[EditorView] Loaded: ") + name)) << program->log();
    struct Step {
        std::vector<KeySym> modifiers;
        KeySym key;
        fs::path shown;
        std::string typed;
    };
    const std::vector<Step> steps = {
        {{XK_Control_L}, XK_Page_Down, b, "zz"},
        {{XK_Control_L}, XK_Tab, c, "yy"},
        {{XK_Control_L}, XK_Page_Up, b, "xx"},
    };
    const auto windows = keyboard.windowsOf(program->pid());
    ASSERT_EQ(windows.size(), 1u) << program->log();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.shown.filename().string());
        const std::string before = readText(step.shown);
        keyboard.press(step.modifiers, step.key);
        // The window names the tab it shows once the switch is made; the keys typed next come
        // after it.
        ASSERT_TRUE(eventually([&] {
            return keyboard.title(windows.front()).find(step.shown.filename().string()) != std::string::npos ||
                   !program->running();
        })) << keyboard.title(windows.front())
            << "\n"
            << program->log();
        keyboard.press({XK_Control_L}, XK_End);
        keyboard.type(step.typed);
        keyboard.press({XK_Control_L}, XK_s);
        EXPECT_TRUE(eventually([&] { return readText(step.shown) == before + step.typed; }, 60s))
            << readText(step.shown) << "\n"
            << program->log();
    }
    EXPECT_EQ(readText(a), "a\n") << "no key reached the tab that was left";
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

TEST_F(AppKeptTextTest, QuittingWhileGitRunsAndAHugeFolderIsReadEndsCleanlyEveryTime) {
    // A repository of 100,000 untracked files: reading the folder and asking git for its status
    // both take a while.
    const auto big = dir / "big";
    fs::create_directories(big);
    for (int i = 0; i < 100000; ++i) {
        const auto name = big / ("f" + std::to_string(i) + ".md");
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    ASSERT_EQ(std::system(("git init -q '" + big.string() + "' >/dev/null 2>&1").c_str()), 0);
    std::vector<double> quitSeconds;
    int crashes = 0;
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        auto program = launch({big.string()});
        // The folder's window is there and its reads are under way.
        ASSERT_TRUE(eventually([&] { return !keyboard.windowsOf(program->pid()).empty() || !program->running(); }))
            << program->log();
        ASSERT_TRUE(program->running()) << program->log();
        // The program answers for its actions.
        ASSERT_TRUE(eventually([&] { return actionEnabled("quit") == true || !program->running(); })) << program->log();
        const auto asked = std::chrono::steady_clock::now();
        ASSERT_TRUE(activateAction("quit"));
        ASSERT_TRUE(program->waitForExit()) << program->log();
        quitSeconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
        if (!program->exitedCleanly()) {
            ++crashes;
            ADD_FAILURE() << program->exitDescription() << "\n" << program->log();
        }
    }
    EXPECT_EQ(crashes, 0);
    // For the record (the quit's own figures are measured in bench/): how long each quit took.
    std::string times;
    for (double seconds : quitSeconds) times += std::to_string(seconds).substr(0, 5) + " ";
    std::printf("quit times (s): %s\n", times.c_str());
}

} // namespace

} // namespace appKeptTextEndToEndTests
