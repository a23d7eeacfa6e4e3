// The built program killed outright (SIGKILL, no chance to save or tidy up) after the user typed,
// then started again: what was typed comes back, the windows that were open come back, and the
// user's files are not written behind their back.

#include "AppEndToEndSupport.h"

namespace appCrashRecoveryTests {

namespace {

inline fs::path journalFolder(const fs::path& home) {
    return home / "state" / "unsaved";
}

// The unsaved-text entries the program keeps, read as text.
std::vector<std::string> journalEntries(const fs::path& home) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(journalFolder(home), ec)) {
        if (item.path().extension() == ".entry") out.push_back(readText(item.path()));
    }
    return out;
}

bool journalHolds(const fs::path& home, const std::string& text) {
    for (const auto& entry : journalEntries(home)) {
        if (entry.find(text) != std::string::npos) return true;
    }
    return false;
}

struct AppCrashRecoveryTest : AppEndToEndTest {
    void kill(Program& program) {
        ::kill(program.pid(), SIGKILL);
        ASSERT_TRUE(program.waitForExit());
    }
};

TEST_F(AppCrashRecoveryTest, TextTypedIntoAFileComesBackAfterAKillAndIsWrittenOnlyBySave) {
    const auto notes = file("a.md", "# Notes\n");
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    keyboard.type("typed before the crash");
    // The text rests, and is kept: the program then dies without a word.
    ASSERT_TRUE(eventually([&] { return journalHolds(home, "typed before the crash"); })) << program->log();
    ASSERT_TRUE(eventually([&] {
        return fs::exists(sessionFile()) && savedGroups() == std::vector<std::string>{"a.md*"};
    })) << program->log();
    ASSERT_NO_FATAL_FAILURE(kill(*program));
    EXPECT_EQ(readText(notes), "# Notes\n") << "the file is not written behind the user's back";

    // Started again without files: the window of a.md comes back with the text, edited.
    auto relaunched = launch({});
    ASSERT_TRUE(editorFocused(*relaunched)) << relaunched->log();
    EXPECT_TRUE(eventually([&] {
        return relaunched->log().find("Restored unsaved text of a.md") != std::string::npos;
    })) << relaunched->log();
    EXPECT_EQ(keyboard.windowsOf(relaunched->pid()).size(), 1u);
    EXPECT_EQ(readText(notes), "# Notes\n") << "nothing is written until the user saves";

    // Save writes the restored text, and the kept copy goes.
    keyboard.press({XK_Control_L}, XK_s);
    EXPECT_TRUE(eventually([&] { return readText(notes).find("typed before the crash") != std::string::npos; }))
        << readText(notes) << "\n"
        << relaunched->log();
    EXPECT_TRUE(eventually([&] { return journalEntries(home).empty(); })) << relaunched->log();
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*relaunched));
}

TEST_F(AppCrashRecoveryTest, AnUntitledDocumentsTextComesBackAfterAKill) {
    setDefaults({{"launchBehavior", "openNewDocument"}});
    auto program = launch({});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    keyboard.type("an untitled draft");
    ASSERT_TRUE(eventually([&] { return journalHolds(home, "an untitled draft"); })) << program->log();
    ASSERT_NO_FATAL_FAILURE(kill(*program));

    auto relaunched = launch({});
    ASSERT_TRUE(editorFocused(*relaunched)) << relaunched->log();
    EXPECT_TRUE(eventually([&] {
        return relaunched->log().find("Restored unsaved text of Untitled") != std::string::npos;
    })) << relaunched->log();
    // Still kept: nothing threw it away.
    EXPECT_TRUE(journalHolds(home, "an untitled draft"));
    kill(*relaunched);
}

} // namespace

} // namespace appCrashRecoveryTests
