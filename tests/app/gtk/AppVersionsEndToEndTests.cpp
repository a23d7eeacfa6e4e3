// Versions through the built program: File ▸ Browse All Versions… shows the document beside its
// stored version with the version chip, whose Revert is one edit the editor can undo and the
// document's usual save path writes.

#include <sqlite3.h>

#include <map>
#include <regex>
#include <sstream>

#include "AppEndToEndSupport.h"

namespace appVersionsEndToEndTests {

namespace {

struct AppVersionsEndToEndTest : AppEndToEndTest {};

// Saving a typed word stores the text it replaced as a version; the compare shows that version
// with the chip holding the keyboard; the chip's Revert (Tab, Return) puts the version's text
// into the document without writing the file; Ctrl+S saves it as any edit, Ctrl+Z takes it back.
TEST_F(AppVersionsEndToEndTest, BrowseAllVersionsShowsTheCompareAndRevertIsOneUndoableEdit) {
    const std::string original = "# Notes\n\nfirst draft\n";
    const auto notes = file("notes.md", original);
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    // Nothing stored yet: the items are off ("Compare with Version..." is hidden with its action).
    EXPECT_EQ(actionEnabled("browseVersions"), false);
    EXPECT_EQ(actionEnabled("compareWithVersion"), false);

    keyboard.type("typed ");
    keyboard.press({XK_Control_L}, XK_s);
    ASSERT_TRUE(eventually([&] { return readText(notes) != original; })) << program->log();
    const std::string edited = readText(notes);
    ASSERT_NE(edited.find("typed "), std::string::npos) << edited;
    ASSERT_TRUE(eventually([&] { return actionEnabled("browseVersions") == true; })) << program->log();
    EXPECT_EQ(actionEnabled("compareWithVersion"), true);

    ASSERT_TRUE(activateAction("browseVersions"));
    ASSERT_TRUE(program->logs("[VersionCompare] Comparing notes.md with its version of ")) << program->log();
    ASSERT_TRUE(program->logs("[VersionCompare] Chip shown for notes.md")) << program->log();
    // The chip shows its picker again once the page has computed the diff; Tab waits until the
    // picker is on screen with the keyboard, as a user sees it.
    ASSERT_TRUE(program->logs("[ModuleDiff] Compare session: ready")) << program->log();
    ASSERT_TRUE(eventually([&] {
        const auto log = program->log();
        const auto picker = log.find("[VersionCompare] Chip shows picker",
                                     log.find("[ModuleDiff] Compare session: ready"));
        return picker != std::string::npos &&
               log.find("[VersionCompare] Chip's picker has the keyboard", picker) != std::string::npos;
    })) << program->log();

    // From the picker to Revert; the document has no unsaved changes, so nothing is asked.
    keyboard.press({}, XK_Tab);
    keyboard.press({}, XK_Return);
    ASSERT_TRUE(program->logs("[VersionCompare] Reverted notes.md to its version of ")) << program->log();
    // Nothing writes the file behind the document's back.
    EXPECT_EQ(readText(notes), edited);

    keyboard.press({XK_Control_L}, XK_s);
    ASSERT_TRUE(eventually([&] { return readText(notes) == original; })) << readText(notes) << "\n" << program->log();

    keyboard.press({XK_Control_L}, XK_z);
    keyboard.press({XK_Control_L}, XK_s);
    ASSERT_TRUE(eventually([&] { return readText(notes) == edited; })) << readText(notes) << "\n" << program->log();
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

// What the chip's label read, each time it changed, in order.
std::vector<std::string> chipReadings(const std::string& log) {
    std::vector<std::string> readings;
    const std::string mark = "[VersionCompare] Chip reads \"";
    for (auto at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
        const auto start = at + mark.size();
        readings.push_back(log.substr(start, log.find('"', start) - start));
    }
    return readings;
}

// The chip's "now" or "N s ago" moves on while the chip shows: once the compare is ready and nothing
// else changes, the label tells a later age by itself, a second at a time.
TEST_F(AppVersionsEndToEndTest, TheChipsRelativeDateMovesOnWhileItShows) {
    const auto notes = file("notes.md", "# Notes\n\nfirst draft\n");
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    keyboard.type("typed ");
    keyboard.press({XK_Control_L}, XK_s);
    ASSERT_TRUE(eventually([&] { return actionEnabled("browseVersions") == true; })) << program->log();
    ASSERT_TRUE(activateAction("browseVersions"));
    ASSERT_TRUE(program->logs("[ModuleDiff] Compare session: ready")) << program->log();
    // Settled: the picker is back on screen with the keyboard, and nothing else is on its way.
    ASSERT_TRUE(eventually([&] {
        const auto log = program->log();
        const auto picker = log.find("[VersionCompare] Chip shows picker",
                                     log.find("[ModuleDiff] Compare session: ready"));
        return picker != std::string::npos &&
               log.find("[VersionCompare] Chip's picker has the keyboard", picker) != std::string::npos;
    })) << program->log();
    const auto settled = chipReadings(program->log());
    ASSERT_FALSE(settled.empty()) << program->log();
    // A version under a second old reads "now" (a quick machine settles within that second).
    ASSERT_TRUE(settled.back().ends_with(" s ago") || settled.back().ends_with(" now")) << settled.back();
    ASSERT_TRUE(eventually([&] { return chipReadings(program->log()).size() > settled.size() || !program->running(); }))
        << "the label stayed at \"" << settled.back() << "\"\n"
        << program->log();
    const auto later = chipReadings(program->log()).at(settled.size());
    EXPECT_TRUE(later.starts_with("Compare with ") && later.ends_with(" s ago")) << later;
    EXPECT_NE(later, settled.back());
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

// The stored versions of `item` in the program's store, oldest first, as their texts.
std::vector<std::string> storedTexts(const fs::path& storeFolder, const fs::path& item) {
    std::vector<std::string> texts;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((storeFolder / "index.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return texts;
    }
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT content FROM versions WHERE item = ? ORDER BY id", -1, &select, nullptr);
    const std::string key = item.string();
    sqlite3_bind_blob(select, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    while (select && sqlite3_step(select) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
        texts.push_back(readText(storeFolder / "content" / name));
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return texts;
}

// A save keeps the text it replaces; the typed word taken back, and the file then changed by
// another program, "Reload from Disk" keeps the unsaved text, which is that same text: the list
// holds it once, not as two identical rows.
TEST_F(AppVersionsEndToEndTest, KeepingTheNewestVersionsTextAgainAddsNoRow) {
    const std::string original = "# Notes\n\nfirst draft\n";
    const auto notes = file("notes.md", original);
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const auto windows = keyboard.windowsOf(program->pid());
    ASSERT_EQ(windows.size(), 1u);
    keyboard.type("x");
    keyboard.press({XK_Control_L}, XK_s);
    ASSERT_TRUE(eventually([&] { return readText(notes) == "x" + original; })) << program->log();
    ASSERT_TRUE(program->logs("appendVersion added for notes.md")) << program->log();
    keyboard.press({}, XK_BackSpace);
    // The document holds the unsaved text once its unsaved-text entry does.
    ASSERT_TRUE(eventually([&] {
        std::error_code ec;
        for (const auto& item : fs::directory_iterator(home / "state" / "unsaved", ec)) {
            if (readText(item.path()).find("first draft") != std::string::npos &&
                readText(item.path()).find("x#") == std::string::npos)
                return true;
        }
        return false;
    })) << program->log();
    {
        std::ofstream(files / "notes.md.tmp", std::ios::binary) << "theirs\n";
        fs::rename(files / "notes.md.tmp", notes);
    }
    Window alert = 0;
    ASSERT_TRUE(eventually([&] {
        for (auto window : keyboard.windowsOf(program->pid())) {
            if (window != windows[0] && keyboard.hasFocus(window)) alert = window;
        }
        return alert != 0;
    })) << program->log();
    // From "Keep My Changes" (the default) back to "Reload from Disk".
    keyboard.press({XK_Shift_L}, XK_Tab);
    keyboard.press({}, XK_Return);
    ASSERT_TRUE(program->logs("Reloaded after external modification: notes.md")) << program->log();
    EXPECT_EQ(storedTexts(home / "data" / "versions", notes), std::vector<std::string>{original});
    // Without a window manager the keyboard does not go back to the window by itself.
    keyboard.focus(windows[0]);
    ASSERT_TRUE(eventually([&] { return keyboard.hasFocus(windows[0]); })) << program->log();
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
    EXPECT_EQ(readText(notes), "theirs\n");
}

// The version list of a document saved three times within a minute or so: no two rows read
// alike, and rows of the same minute tell their seconds ("… 20:51:07").
TEST_F(AppVersionsEndToEndTest, VersionsOfTheSameMinuteTellTheirSecondsInTheList) {
    const auto notes = file("notes.md", "# Notes\n\nfirst draft\n");
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    for (std::size_t save = 1; save <= 3; ++save) {
        keyboard.type("x");
        keyboard.press({XK_Control_L}, XK_s);
        ASSERT_TRUE(eventually([&] { return count(program->log(), "appendVersion added for notes.md") >= save; }))
            << program->log();
        // A stored version's date has whole seconds: the next one is stored in a later second.
        std::this_thread::sleep_for(1100ms);
    }
    ASSERT_TRUE(eventually([&] { return actionEnabled("browseVersions") == true; })) << program->log();
    ASSERT_TRUE(activateAction("browseVersions"));
    const std::string mark = "[VersionCompare] Versions offered: ";
    ASSERT_TRUE(program->logs(mark)) << program->log();
    const auto log = program->log();
    const auto at = log.rfind(mark) + mark.size();
    std::vector<std::string> rows;
    std::istringstream list(log.substr(at, log.find('\n', at) - at));
    for (std::string row; std::getline(list, row, ';');) rows.push_back(row.substr(row.find_first_not_of(' ')));
    ASSERT_EQ(rows.size(), 3u) << log.substr(at, 400);
    // Each row: "<relative> — <date> <time>"; the minute it names, without the seconds.
    static const std::regex time(R"(( \d{1,2}:\d{2})(:\d{2})?( [AP]M)?$)");
    std::map<std::string, int> perMinute;
    for (const auto& row : rows) {
        std::smatch match;
        ASSERT_TRUE(std::regex_search(row, match, time)) << row;
        ++perMinute[row.substr(row.find("\u2014"), match.position(0) - row.find("\u2014")) + match.str(1)];
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (std::size_t j = i + 1; j < rows.size(); ++j) EXPECT_NE(rows[i], rows[j]) << "rows read alike";
        std::smatch match;
        std::regex_search(rows[i], match, time);
        const auto minute = rows[i].substr(rows[i].find("\u2014"), match.position(0) - rows[i].find("\u2014")) +
                            match.str(1);
        if (perMinute[minute] > 1) {
            EXPECT_TRUE(match[2].matched) << rows[i] << ": no seconds beside a row of its minute";
        }
    }
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

} // namespace

} // namespace appVersionsEndToEndTests
