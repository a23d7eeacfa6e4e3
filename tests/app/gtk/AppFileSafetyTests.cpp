// The built program and files a save could damage or that other programs change: a file that is
// not text opens read-only and is never written, a file taken away is told and written again
// only by the user's Save, and Return in the "File Modified Externally" question keeps what the
// user typed.

#include "AppEndToEndSupport.h"

namespace appFileSafetyTests {

namespace {

using AppFileSafetyTest = AppEndToEndTest;

TEST_F(AppFileSafetyTest, AFileThatIsNotTextOpensReadOnlyAndIsNeverWritten) {
    const std::string bytes("\x7F"
                            "ELF\x02\x01\x01\x00\x00\r\x89\nline\n\xFF\n\x00\x10",
                            21);
    const auto data = file("data.txt", bytes);
    auto program = launch({data.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    ASSERT_TRUE(eventually([&] {
        return program->log().find("Opened data.txt read-only: it is not a text file") != std::string::npos;
    })) << program->log();
    keyboard.type("typed");
    keyboard.press({XK_Control_L}, XK_s);
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
    EXPECT_EQ(readText(data), bytes) << "not one byte changed";
}

struct AppFileTakenAwayTest : AppFileSafetyTest, ::testing::WithParamInterface<bool> {};

TEST_P(AppFileTakenAwayTest, IsToldAndOnlySaveWritesItAgain) {
    const bool renamed = GetParam();
    const auto notes = file("a.md", "# Notes\n");
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    keyboard.type("kept");
    if (renamed) {
        fs::rename(notes, files / "b.md");
    } else {
        fs::remove(notes);
    }
    ASSERT_TRUE(eventually([&] {
        return program->log().find(renamed ? "a.md is gone from its folder (renamed to b.md)"
                                           : "a.md is gone from its folder") != std::string::npos;
    })) << program->log();
    EXPECT_FALSE(fs::exists(notes)) << "nothing brings it back on its own";
    keyboard.press({XK_Control_L}, XK_s);
    EXPECT_TRUE(eventually([&] { return fs::exists(notes) && readText(notes).find("kept") != std::string::npos; }))
        << program->log();
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

INSTANTIATE_TEST_SUITE_P(DeletedOrRenamed, AppFileTakenAwayTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Renamed" : "Deleted");
                         });

TEST_F(AppFileSafetyTest, ReturnInTheQuestionAboutAnOutsideChangeKeepsTheTypedText) {
    const auto notes = file("a.md", "# Notes\n");
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const auto windows = keyboard.windowsOf(program->pid());
    ASSERT_EQ(windows.size(), 1u);
    keyboard.type("mine");
    // The document took the typed text once its unsaved-text entry holds it.
    ASSERT_TRUE(eventually([&] {
        std::error_code ec;
        for (const auto& item : fs::directory_iterator(home / "state" / "unsaved", ec)) {
            if (readText(item.path()).find("mine") != std::string::npos) return true;
        }
        return false;
    })) << program->log();
    // Another program writes the file while the typed text is unsaved.
    {
        std::ofstream(files / "a.md.tmp", std::ios::binary) << "theirs\n";
        fs::rename(files / "a.md.tmp", notes);
    }
    Window alert = 0;
    ASSERT_TRUE(eventually([&] {
        for (auto window : keyboard.windowsOf(program->pid())) {
            if (window != windows[0] && keyboard.hasFocus(window)) alert = window;
        }
        return alert != 0;
    })) << program->log();
    keyboard.press({}, XK_Return);
    ASSERT_TRUE(eventually([&] {
        return program->log().find("Keeping local changes over external modification: a.md") != std::string::npos;
    })) << program->log();
    // Without a window manager the keyboard does not go back to the window by itself.
    keyboard.focus(windows[0]);
    ASSERT_TRUE(eventually([&] { return keyboard.hasFocus(windows[0]); })) << program->log();
    keyboard.press({XK_Control_L}, XK_s);
    EXPECT_TRUE(eventually([&] { return readText(notes).find("mine") != std::string::npos; }))
        << readText(notes) << "\n"
        << program->log();
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

TEST_F(AppFileSafetyTest, CtrlSRightAfterTypingIntoA40MBDocumentSavesEveryKey) {
    std::string text;
    const std::string line = "A line of a large document, long enough to make forty megabytes quickly.\n";
    text.reserve(40 * 1024 * 1024 + line.size());
    while (text.size() < 40 * 1024 * 1024) text += line;
    const auto large = file("large.md", text);
    auto program = launch({large.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    // 50 keys at the start of the text, then Ctrl+S at once.
    keyboard.press({XK_Control_L}, XK_Home);
    const std::string typed(50, 'k');
    keyboard.type(typed);
    keyboard.press({XK_Control_L}, XK_s);
    // The first write is the one Ctrl+S made (the idle autosave waits 30 s): it has all 50.
    std::string saved;
    ASSERT_TRUE(eventually([&] {
        saved = readText(large);
        return saved != text;
    })) << program->log();
    EXPECT_TRUE(saved.starts_with(typed + "A line")) << saved.substr(0, 120);
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
    EXPECT_EQ(readText(large), typed + text);
}

} // namespace

} // namespace appFileSafetyTests
