// Hostile state planted where the program keeps its own data, and a hostile release feed,
// through the built program: a version store whose rows name files outside it, links or a pipe
// shows and reverts to none of them and holds up no save and no quit; a feed offering a version
// of any length gets no dialog offering it; the user's own command links survive the launch.

#include <sqlite3.h>

#include "AppEndToEndSupport.h"

#include "../LocalHTTPServer.h"

namespace storeAndUpdaterEndToEndTests {

namespace {

struct StoreAndUpdaterEndToEndTest : AppEndToEndTest {
    // The program's version store under its home, as the program lays it out.
    fs::path storeFolder() const { return home / "data" / "versions"; }
    fs::path contentFolder() const { return storeFolder() / "content"; }

    // Makes the store's folders and index (the program's own schema) and opens the index.
    sqlite3* openIndex() {
        fs::create_directories(contentFolder());
        fs::permissions(storeFolder(), fs::perms::owner_all);
        fs::permissions(contentFolder(), fs::perms::owner_all);
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open((storeFolder() / "index.sqlite").c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db,
                               "CREATE TABLE IF NOT EXISTS versions (id INTEGER PRIMARY KEY, item BLOB NOT NULL,"
                               " identifier BLOB NOT NULL UNIQUE, date INTEGER, size INTEGER NOT NULL,"
                               " content TEXT NOT NULL UNIQUE);"
                               "CREATE INDEX IF NOT EXISTS versions_item ON versions(item);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        return db;
    }

    // A row saying that `content` holds a version of `item`, `minutesAgo` old.
    static void plantRow(sqlite3* db, const fs::path& item, const std::string& identifier, int minutesAgo,
                         const std::string& content, std::size_t size) {
        const auto date = std::chrono::system_clock::now() - std::chrono::minutes(minutesAgo);
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(date.time_since_epoch()).count();
        sqlite3_stmt* insert = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db,
                                     "INSERT INTO versions (item, identifier, date, size, content) "
                                     "VALUES (?, ?, ?, ?, ?)",
                                     -1, &insert, nullptr),
                  SQLITE_OK);
        const std::string key = item.string();
        sqlite3_bind_blob(insert, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(insert, 2, identifier.data(), static_cast<int>(identifier.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 3, micros);
        sqlite3_bind_int64(insert, 4, static_cast<sqlite3_int64>(size));
        sqlite3_bind_text(insert, 5, content.data(), static_cast<int>(content.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE) << sqlite3_errmsg(db);
        sqlite3_finalize(insert);
    }
};

// Rows naming the user's private file by a path out of the store, by its absolute path, by a
// symbolic link and by a hard link in content/, and a file of another user there, all newer than
// the one real version: Browse All Versions compares with the real version, Revert puts only its
// text into the document, and the private text is never shown.
TEST_F(StoreAndUpdaterEndToEndTest, PlantedVersionRowsNamingOtherFilesAreNeverShownOrReverted) {
    const std::string secretText = "the user's private key\n";
    const auto secret = home / "secret.txt";
    std::ofstream(secret) << secretText;
    const std::string current = "# Notes\n\nnow\n";
    const std::string kept = "# Notes\n\nthe stored version\n";
    const auto notes = file("notes.md", current);

    sqlite3* db = openIndex();
    const std::string own(32, 'a'), link(32, 'b'), hardLink(32, 'd'), foreign(32, 'e');
    std::ofstream(contentFolder() / own, std::ios::binary) << kept;
    fs::permissions(contentFolder() / own, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(secret, contentFolder() / link);
    fs::create_hard_link(secret, contentFolder() / hardLink);
    std::ofstream(contentFolder() / foreign, std::ios::binary) << "another user's private key\n";
    // Only root can give a file away; elsewhere that row is left out.
    const bool foreignPlanted = ::chown((contentFolder() / foreign).c_str(), 65534, 65534) == 0;
    plantRow(db, notes, "own", 60, own, kept.size());
    plantRow(db, notes, "out of the store", 4, "../../../secret.txt", secretText.size());
    plantRow(db, notes, "absolute", 3, secret.string(), secretText.size());
    plantRow(db, notes, "link", 2, link, secretText.size());
    plantRow(db, notes, "hard link", 1, hardLink, secretText.size());
    if (foreignPlanted) plantRow(db, notes, "foreign", 1, foreign, 28);
    sqlite3_close(db);

    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    ASSERT_TRUE(eventually([&] { return actionEnabled("browseVersions") == true; })) << program->log();
    ASSERT_TRUE(activateAction("browseVersions"));
    ASSERT_TRUE(program->logs("[VersionCompare] Comparing notes.md with its version of ")) << program->log();
    ASSERT_TRUE(program->logs("[ModuleDiff] Compare session: ready")) << program->log();
    // Tab waits until the picker is on screen with the keyboard.
    ASSERT_TRUE(eventually([&] {
        const auto log = program->log();
        const auto picker = log.find("[VersionCompare] Chip shows picker",
                                     log.find("[ModuleDiff] Compare session: ready"));
        return picker != std::string::npos &&
               log.find("[VersionCompare] Chip's picker has the keyboard", picker) != std::string::npos;
    })) << program->log();
    EXPECT_GE(count(program->log(), "Skipped a stored version whose content is not a file of the store"),
              foreignPlanted ? 5u : 4u);

    // Revert (Tab, Return from the picker), then save: the document holds the stored version.
    keyboard.press({}, XK_Tab);
    keyboard.press({}, XK_Return);
    ASSERT_TRUE(program->logs("[VersionCompare] Reverted notes.md to its version of ")) << program->log();
    keyboard.press({XK_Control_L}, XK_s);
    ASSERT_TRUE(eventually([&] { return readText(notes) != current; })) << program->log();
    EXPECT_EQ(readText(notes), kept);
    EXPECT_EQ(program->log().find("private key"), std::string::npos);
    EXPECT_EQ(readText(secret), secretText);
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

// A pipe in content/ as the newest version of an empty file (so its size matches): Ctrl+S and
// the quit's own save both write the file instead of waiting on the pipe for ever.
TEST_F(StoreAndUpdaterEndToEndTest, APipeAsTheNewestVersionHoldsUpNeitherSaveNorQuit) {
    const auto empty = file("empty.md", "");
    sqlite3* db = openIndex();
    const std::string pipe(32, 'c');
    ASSERT_EQ(::mkfifo((contentFolder() / pipe).c_str(), 0600), 0);
    plantRow(db, empty, "pipe", 1, pipe, 0);
    sqlite3_close(db);

    auto program = launch({empty.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    keyboard.type("saved");
    keyboard.press({XK_Control_L}, XK_s);
    ASSERT_TRUE(eventually([&] { return readText(empty) == "saved"; })) << program->log();
    keyboard.type(" and quit");
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
    EXPECT_EQ(readText(empty), "saved and quit");
    EXPECT_EQ(fs::symlink_status(contentFolder() / pipe).type(), fs::file_type::fifo) << "the pipe was left alone";
}

// A feed offering a version of 60,001 characters (a dialog wider than any screen): the check
// says the feed could not be read, and nothing offers that version.
TEST_F(StoreAndUpdaterEndToEndTest, AFeedOfferingAnEndlessVersionIsABadFeed) {
    penvarro::test::LocalHTTPServer server;
    std::string version = "1";
    for (int part = 0; part < 30'000; ++part) version += ".1";
    ASSERT_EQ(version.size(), 60'001u);
    server.respond(200, R"({"version": ")" + version + R"(", "url": "https://penvarro.example/releases/x"})");
    const auto notes = file("notes.md", "# Notes\n");
    auto program = launch({notes.string()}, {{"PENVARRO_UPDATE_FEED_URL", server.url("/feed.json")}});
    ASSERT_TRUE(eventuallyServing([&] {
        return count(program->log(), "Editor took the keyboard focus") >= 1 || !program->running();
    })) << program->log();
    ASSERT_TRUE(eventually([&] { return keyboard.windowsOf(program->pid()).size() == 1; })) << program->log();
    const Window main = keyboard.windowsOf(program->pid()).front();

    ASSERT_TRUE(activateAction("checkForUpdates"));
    ASSERT_TRUE(eventuallyServing([&] {
        return count(program->log(), "Update check failed: The release feed's answer could not be read.") >= 1 ||
               !program->running();
    })) << program->log();
    Window dialog = 0;
    ASSERT_TRUE(eventually([&] {
        for (auto window : keyboard.windowsOf(program->pid())) {
            if (window != main && keyboard.hasFocus(window)) dialog = window;
        }
        return dialog != 0;
    })) << program->log();
    keyboard.press({}, XK_Return);
    ASSERT_TRUE(eventually([&] { return keyboard.windowsOf(program->pid()).size() == 1; })) << program->log();
    const auto log = program->log();
    EXPECT_EQ(log.find("Offering version"), std::string::npos);
    EXPECT_EQ(log.find("Gentle reminder"), std::string::npos);
    keyboard.focus(main);
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

// A command link the user made stays as it is at every launch, whatever it points at: a script of
// their own, their build tree's companion, another installed copy, this program's own companion.
// A link the launch makes is the program's, and recorded as such where it keeps its state.
TEST_F(StoreAndUpdaterEndToEndTest, TheLaunchLeavesTheUsersOwnCommandLinksAlone) {
    const auto link = home / ".local" / "bin" / "penvarro";
    fs::create_directories(link.parent_path());
    auto made = [&](const std::string& name) {
        const auto path = dir / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "#!/bin/sh\n";
        return path;
    };
    struct Case {
        const char* name;
        fs::path destination;
        const char* checked;
    };
    const std::vector<Case> cases = {
        {"a script of their own", made("my-penvarro"), "outdated"},
        {"their build tree's companion", made("src/penvarro/build/tools/penvarro/penvarro"), "outdated"},
        {"another installed copy", made("opt/penvarro/lib/penvarro/bin/penvarro"), "outdated"},
        {"this program's companion", PENVARRO_COMPANION_PATH, "installed"},
    };
    const auto notes = file("notes.md", "# Notes\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(link);
        fs::create_symlink(c.destination, link);
        struct stat before {};
        ASSERT_EQ(::lstat(link.c_str(), &before), 0);
        auto program = launch({notes.string()});
        ASSERT_TRUE(editorFocused(*program)) << program->log();
        ASSERT_TRUE(program->logs(std::string("[CLIInstall] link checked: ") + c.checked)) << program->log();
        if (std::string(c.checked) == "outdated") {
            ASSERT_TRUE(program->logs("[CLIInstall] silent install skipped: not the program's own link, left alone"))
                << program->log();
        }
        ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
        EXPECT_EQ(program->log().find("silent install succeeded"), std::string::npos) << program->log();
        EXPECT_EQ(fs::read_symlink(link), c.destination);
        struct stat after {};
        ASSERT_EQ(::lstat(link.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the link was made anew";
    }

    fs::remove(link);
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    ASSERT_TRUE(program->logs("[CLIInstall] silent install succeeded")) << program->log();
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
    EXPECT_EQ(fs::read_symlink(link), fs::path(PENVARRO_COMPANION_PATH));
    const auto record = readText(home / "state" / "command-link");
    EXPECT_NE(record.find(PENVARRO_COMPANION_PATH), std::string::npos) << record;
}

} // namespace

} // namespace storeAndUpdaterEndToEndTests
