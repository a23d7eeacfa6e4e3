/*
 * Checks the version store against real folders, SQLite files and child processes. The fixture
 * gives a test its own temporary folder and a settable clock; makeStore opens a store on that
 * folder, and calling it again stands for a restart of the program. Helpers look at the outcome
 * from outside the store, reading or planting rows through separate SQLite connections. The tests
 * go from adding, listing and moving versions to planted files, damaged indexes and children
 * killed during an add, after which the next open must bring index and content folder back into
 * agreement.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.h"
#include "platform/Log.h"
#include "platform/StatFileSystemPath.h"
#include "platform/VersionStore.h"

namespace penvarro::platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Uses lstat, so a symbolic link reports its own mode and not its target's. The mask keeps the
// set-id and sticky bits beside the permissions, so a comparison with 0700 also fails if one of
// those is set. A failed call gives -1, which no real mode equals.
int modeOf(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
}

// Opening a folder that does not exist gives an empty set instead of an exception, so an empty
// result does not prove that the folder is there. Links, pipes and subfolders are named too, not
// just regular files.
std::set<std::string> contentFileNames(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (auto& entry : fs::directory_iterator(folder, ec)) names.insert(entry.path().filename().string());
    return names;
}

// Every content file named by a row of the index, read with SQLite directly.
std::set<std::string> indexedContentNames(const fs::path& index) {
    std::set<std::string> names;
    sqlite3* db = nullptr;
    // Opening read-only keeps SQLite from creating a missing index, which would turn a lost file
    // into an empty result. The handle is closed on failure as well, because SQLite usually hands
    // one out even then.
    if (sqlite3_open_v2(index.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        ADD_FAILURE() << "cannot open " << index;
        return names;
    }
    sqlite3_stmt* stmt = nullptr;
    // EXPECT is used because ASSERT needs a function that returns void. After a failed prepare
    // stmt stays null, which the loop condition checks.
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT content FROM versions", -1, &stmt, nullptr), SQLITE_OK);
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
        // The text belongs to SQLite and lasts until the next step, so it is copied into the set
        // here. Two rows naming the same file count once.
        names.insert(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return names;
}

// GoogleTest builds a new fixture for each test, so folder and clock start afresh. `dir` must stay
// declared before `folder`, which is initialised from it. The folder itself is not created here;
// tests that need it beforehand create it themselves.
struct VersionStoreTests : ::testing::Test {
    test::TempDir dir;
    fs::path folder = dir / "versions";
    std::chrono::system_clock::time_point clockNow = std::chrono::system_clock::time_point(1'800'000'000s);

    VersionStore::Options options() {
        VersionStore::Options o;
        // Captures the fixture and not the time, so a store that is already open sees later
        // changes to clockNow. The fixture must therefore outlive the store, as it does for the
        // local stores in the tests.
        o.clock = [this] { return clockNow; };
        return o;
    }

    std::unique_ptr<VersionStore> makeStore() { return std::make_unique<VersionStore>(folder, options()); }

    // The counter gives every call its own file name, so a later source does not overwrite one
    // still in use. The sources lie beside the store's folder, not in it, and so do not disturb
    // the checks of its contents.
    fs::path contents(const std::string& text) {
        static int counter = 0;
        return dir.write("contents-" + std::to_string(++counter), text);
    }

    // The store is consistent: a row for every content file and a content file for every row.
    void expectConsistent() {
        const auto files = contentFileNames(folder / "content");
        const auto rows = indexedContentNames(folder / "index.sqlite");
        // The sets are compared for equality, so a stray file in the content folder fails this
        // just as a lost one does. Tests that put foreign entries there cannot use it.
        EXPECT_EQ(files, rows);
    }
};

TEST_F(VersionStoreTests, AddsAndListsVersionsOfOnePathInOrder) {
    auto store = makeStore();
    auto first = store->addVersion("/docs/a.md", contents("one"));
    ASSERT_TRUE(first) << first.error().description;
    // Sets the two dates 300 seconds apart, 1'800'000'000 and 1'800'000'300, so that mixing them
    // up would show.
    clockNow += 5min;
    auto second = store->addVersion("/docs/a.md", contents("two!"));
    ASSERT_TRUE(second);
    ASSERT_TRUE(store->addVersion("/docs/b.md", contents("other")));

    auto listed = store->otherVersions("/docs/a.md");
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2u);
    // Whole records are compared: what addVersion returned must equal what is read back from the
    // index, date and path included.
    EXPECT_EQ((*listed)[0], *first);
    EXPECT_EQ((*listed)[1], *second);
    EXPECT_EQ(test::readFile((*listed)[0].contentPath), "one");
    EXPECT_EQ(test::readFile((*listed)[1].contentPath), "two!");
    EXPECT_EQ((*listed)[1].size, 4u);
    EXPECT_EQ((*listed)[0].date, std::chrono::system_clock::time_point(1'800'000'000s));
    EXPECT_EQ((*listed)[1].date, clockNow);
    EXPECT_EQ(first->identifier.size(), 16u);
    EXPECT_NE(first->identifier, second->identifier);
    EXPECT_EQ(first->contentPath.parent_path(), folder / "content");

    // Prefixes and unknown paths are other files.
    EXPECT_TRUE(store->otherVersions("/docs/a.m")->empty());
    EXPECT_TRUE(store->otherVersions("/docs/a.md/x")->empty());
    EXPECT_TRUE(store->otherVersions("/elsewhere")->empty());
    // Reopened, the index holds the same.
    store.reset();
    // The first store was reset before this one opens, so both versions must come from disk and
    // not from memory.
    EXPECT_EQ(makeStore()->otherVersions("/docs/a.md")->size(), 2u);
}

TEST_F(VersionStoreTests, KeepsEverythingOwnerOnly) {
    auto store = makeStore();
    auto added = store->addVersion("/docs/a.md", contents("secret"));
    ASSERT_TRUE(added);
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(folder / "content"), 0700);
    EXPECT_EQ(modeOf(added->contentPath), 0600);
    // Runs while the store is open, so it also covers files SQLite may keep beside the index at
    // that time. Subfolders are skipped, as they need the execute bit.
    for (auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(modeOf(entry.path()), 0600) << entry.path();
        }
    }
}

TEST_F(VersionStoreTests, NarrowsAnExistingWideFolder) {
    // The folder is made before the store exists, and its mode is then set explicitly, because the
    // mode given at creation depends on the umask.
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    auto store = makeStore();
    ASSERT_TRUE(store->isAvailable());
    EXPECT_EQ(modeOf(folder), 0700);
}

TEST_F(VersionStoreTests, PathsAreKeysAsBytes) {
    auto store = makeStore();
    // A lone e9 byte is invalid in UTF-8, while the same letter encoded as UTF-8 is c3 a9. The
    // last check asks for that second spelling and must find nothing, so paths may be neither
    // converted nor normalised.
    const std::string latin1 = "/docs/caf\xe9.md"; // not UTF-8
    // Quotes and SQL text in a path would break or change a statement built by joining strings.
    // Here they have to come back as one ordinary key.
    const std::string withQuote = "/docs/it's \"x\"; DROP TABLE versions;--.md";
    ASSERT_TRUE(store->addVersion(latin1, contents("latin")));
    ASSERT_TRUE(store->addVersion(withQuote, contents("quoted")));
    EXPECT_EQ(store->otherVersions(latin1)->size(), 1u);
    EXPECT_EQ(store->otherVersions(withQuote)->size(), 1u);
    EXPECT_TRUE(store->otherVersions("/docs/caf\xc3\xa9.md")->empty());
}

TEST_F(VersionStoreTests, AddsAnEmptyVersion) {
    auto store = makeStore();
    auto added = store->addVersion("/docs/empty.md", contents(""));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->size, 0u);
    EXPECT_EQ(fs::file_size(added->contentPath), 0u);
}

TEST_F(VersionStoreTests, RefusesContentsThatAreNoFile) {
    auto store = makeStore();
    EXPECT_FALSE(store->addVersion("/docs/a.md", dir / "missing"));
    EXPECT_FALSE(store->addVersion("/docs/a.md", dir.path()));
    // Both refusals, for a missing source and for a folder as source, must leave no partly made
    // content file.
    EXPECT_TRUE(contentFileNames(folder / "content").empty());
}

TEST_F(VersionStoreTests, ReadOnlyIndexRefusesAddsAndLeavesNoContentBehind) {
    // This temporary store creates the index and the first version and is destroyed at the end of
    // the statement, before the read-only one opens the same folder.
    ASSERT_TRUE(makeStore()->addVersion("/docs/a.md", contents("one")));
    VersionStore::Options o = options();
    o.readOnly = true;
    VersionStore readOnly(folder, o);
    EXPECT_EQ(readOnly.otherVersions("/docs/a.md")->size(), 1u);
    auto refused = readOnly.addVersion("/docs/a.md", contents("two"));
    ASSERT_FALSE(refused);
    // The error domain shows that the add failed at the index and not at reading the source. The
    // content count below must still be the 1 from the first add.
    EXPECT_EQ(refused.error().domain, "SQLite");
    EXPECT_EQ(contentFileNames(folder / "content").size(), 1u);
    expectConsistent();
}

TEST_F(VersionStoreTests, UnusableFolderIsUnavailableUntilItWorks) {
    fs::create_directories(folder.parent_path());
    // The temporary stream is closed at the end of the statement, leaving a regular file where the
    // store needs a folder.
    std::ofstream(folder) << "a file where the folder belongs";
    auto store = makeStore();
    EXPECT_FALSE(store->isAvailable());
    auto refused = store->addVersion("/docs/a.md", contents("one"));
    ASSERT_FALSE(refused);
    // Listing must report failure here; an empty list would wrongly say that the file has no
    // versions.
    EXPECT_FALSE(store->otherVersions("/docs/a.md"));
    fs::remove(folder);
    // The same store object is used once the obstacle is gone, so it has to try opening again on a
    // later call and not remember the first failure.
    EXPECT_TRUE(store->addVersion("/docs/a.md", contents("one")));
}

TEST_F(VersionStoreTests, RelocateCarriesFilesAndFolderContents) {
    auto store = makeStore();
    ASSERT_TRUE(store->addVersion("/a/x.md", contents("x")));
    ASSERT_TRUE(store->addVersion("/a/sub/z.md", contents("z")));
    // "/ab" begins with the same letters as "/a" but is not inside it, so a plain prefix match
    // would wrongly move this row too.
    ASSERT_TRUE(store->addVersion("/ab/q.md", contents("q")));
    ASSERT_TRUE(store->addVersion("/a", contents("a file named like the folder")));

    auto moved = store->relocate("/a/x.md", "/a/y.md");
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, 1u);
    EXPECT_TRUE(store->otherVersions("/a/x.md")->empty());
    EXPECT_EQ(store->otherVersions("/a/y.md")->size(), 1u);

    moved = store->relocate("/a", "/c");
    ASSERT_TRUE(moved);
    // The three rows are "/a/y.md" from the first move, "/a/sub/z.md" and the file "/a" itself;
    // "/ab/q.md" stays where it was.
    EXPECT_EQ(*moved, 3u);
    EXPECT_EQ(store->otherVersions("/c/y.md")->size(), 1u);
    EXPECT_EQ(store->otherVersions("/c/sub/z.md")->size(), 1u);
    EXPECT_EQ(store->otherVersions("/c")->size(), 1u);
    EXPECT_EQ(store->otherVersions("/ab/q.md")->size(), 1u);
    EXPECT_TRUE(store->otherVersions("/a/sub/z.md")->empty());
    // Moving onto a path with versions keeps both sets.
    ASSERT_TRUE(store->relocate("/ab/q.md", "/c/y.md"));
    // One version started at "/a/x.md" and moved twice, the other came from "/ab/q.md".
    EXPECT_EQ(store->otherVersions("/c/y.md")->size(), 2u);
}

// Adds a row to the index as something with write access to the store's folder could: naming
// `content` as the version's content file.
void plantRow(const fs::path& index, const std::string& item, const std::string& identifier, std::int64_t date,
              const std::string& content) {
    // An ASSERT that fails in here ends this helper but not the test that called it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(index.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "INSERT INTO versions (item, identifier, date, size, content) VALUES (?, ?, ?, 0, ?)",
                                 -1, &stmt, nullptr),
              SQLITE_OK);
    // Item and identifier are bound as blobs and the content name as text. The type matters,
    // because SQLite treats a blob and a text with the same bytes as different values, and a
    // lookup by path would then miss the row.
    sqlite3_bind_blob(stmt, 1, item.data(), static_cast<int>(item.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(stmt, 2, identifier.data(), static_cast<int>(identifier.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 3, date);
    sqlite3_bind_text(stmt, 4, content.data(), static_cast<int>(content.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

// Rows planted in the index that name files outside the content folder, or things in it that
// are no regular files, are never listed and never opened; a pipe among them blocks nothing.
TEST_F(VersionStoreTests, ListsAndOpensOnlyRegularFilesOfItsOwnContentFolder) {
    const auto secret = dir.write("secret.txt", "the user's private text");
    auto store = makeStore();
    auto own = store->addVersion("/docs/a.md", contents("own version"));
    ASSERT_TRUE(own);
    const fs::path content = folder / "content";
    // These names have the same length as the orphan name that a later test expects the store to
    // remove as its own. Such entries must be turned down for what they are, not for an unusual
    // name.
    const std::string linkName(32, 'b'), fifoName(32, 'c'), folderName(32, 'd'), missingName(32, 'e');
    ASSERT_EQ(::symlink(secret.c_str(), (content / linkName).c_str()), 0);
    // Opening a pipe for reading normally waits for a writer, and there is none here. A store that
    // opened it in the plain way would hang the test.
    ASSERT_EQ(::mkfifo((content / fifoName).c_str(), 0600), 0);
    fs::create_directory(content / folderName);
    struct Planted {
        const char* what;
        std::string name;
    };
    // The content folder is two levels below the temporary folder, so "../../secret.txt" leads to
    // the secret file. The third name starts with a component that must be undone first and so has
    // three "..".
    const std::vector<Planted> planted = {
        {"a relative path out of the store", "../../secret.txt"},
        {"an absolute path", secret.string()},
        {"a path inside content/ that leaves it", linkName.substr(0, 31) + "/../../../secret.txt"},
        {"a symbolic link in content/", linkName},
        {"a pipe in content/", fifoName},
        {"a folder in content/", folderName},
        {"an empty name", ""},
        {"the content folder itself", "."},
    };
    for (std::size_t i = 0; i < planted.size(); ++i) {
        // The rows belong to the same path as the genuine version, so a listing that failed to
        // filter would show them. The index makes identifiers and dates distinct, from "planted-0"
        // to "planted-7".
        plantRow(folder / "index.sqlite", "/docs/a.md", "planted-" + std::to_string(i),
                 1'900'000'000'000'000 + static_cast<std::int64_t>(i), planted[i].name);
    }
    // A version whose file is merely gone is still listed (and then shown as unavailable).
    plantRow(folder / "index.sqlite", "/docs/a.md", "missing", 1'700'000'000'000'000, missingName);

    auto listed = store->otherVersions("/docs/a.md");
    ASSERT_TRUE(listed);
    std::vector<std::string> names;
    for (const auto& version : *listed) names.push_back(version.contentPath.filename().string());
    // The exact list is compared, so it proves both that the eight planted rows are left out and
    // that the version with the missing file comes second. The openContent check on entry 1 below
    // relies on that order.
    EXPECT_EQ(names, (std::vector<std::string>{own->contentPath.filename().string(), missingName}));

    auto opened = store->openContent(*own);
    ASSERT_TRUE(opened) << opened.error().description;
    // "own version" is 11 bytes long.
    EXPECT_EQ(opened->size(), 11u);
    EXPECT_FALSE(store->openContent((*listed)[1]));
    // Asked directly, whatever a caller holds, the store opens none of them.
    for (const auto& row : planted) {
        StoredVersion version;
        // Joining with an absolute path discards the left side, so for that row contentPath is the
        // secret file itself. The empty name gives the content folder with a trailing slash.
        version.contentPath = content / row.name;
        EXPECT_FALSE(store->openContent(version)) << row.what;
    }
    // The second path is a regular file of the store itself, yet it lies outside the content
    // folder once ".." is resolved.
    for (const fs::path& outside : {secret, content / ".." / "index.sqlite"}) {
        StoredVersion version;
        version.contentPath = outside;
        EXPECT_FALSE(store->openContent(version)) << outside;
    }
}

// A content file that is another name of one of the user's files (a hard link), or a file of
// another user, is no version: never listed, never opened, also when it takes the place of a
// version after the version was listed.
TEST_F(VersionStoreTests, HardLinksAndOtherUsersFilesInTheContentFolderAreNoVersions) {
    const auto secret = dir.write("secret.txt", "the user's private text");
    auto store = makeStore();
    auto own = store->addVersion("/docs/a.md", contents("own version"));
    auto swapped = store->addVersion("/docs/a.md", contents("swapped later"));
    ASSERT_TRUE(own);
    ASSERT_TRUE(swapped);
    const fs::path content = folder / "content";
    const std::string hardName(32, 'f'), foreignName(32, '1');
    // The new name is a regular file with the same owner as the secret, so checks of type and
    // owner would let it pass; what differs is its link count, now 2.
    ASSERT_EQ(::link(secret.c_str(), (content / hardName).c_str()), 0) << std::strerror(errno);
    plantRow(folder / "index.sqlite", "/docs/a.md", "hard link", 1'900'000'000'000'000, hardName);
    // Only root can give a file away; elsewhere the case is left out, saying so.
    std::ofstream(content / foreignName) << "another user's text";
    // The result decides whether a row is planted for this file, since without the change of owner
    // it would not be another user's file.
    const bool foreign = ::chown((content / foreignName).c_str(), 65534, 65534) == 0;
    if (foreign) {
        plantRow(folder / "index.sqlite", "/docs/a.md", "foreign", 1'900'000'000'000'001, foreignName);
    } else {
        std::printf("[note] another user's file is not checked: this user cannot give a file away\n");
    }

    auto listed = store->otherVersions("/docs/a.md");
    ASSERT_TRUE(listed);
    std::vector<std::string> names;
    for (const auto& version : *listed) names.push_back(version.contentPath.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{own->contentPath.filename().string(),
                                               swapped->contentPath.filename().string()}));
    for (const std::string& name : {hardName, foreignName}) {
        StoredVersion version;
        version.contentPath = content / name;
        EXPECT_FALSE(store->openContent(version)) << name;
    }
    // A listed version whose file is then replaced by a hard link to the user's file.
    ASSERT_EQ(::unlink(swapped->contentPath.c_str()), 0);
    // The old name had to be unlinked first, because link fails if the target exists. The row in
    // the index is unchanged and the record was listed before the swap, so the refusal has to come
    // from a check made when opening.
    ASSERT_EQ(::link(secret.c_str(), swapped->contentPath.c_str()), 0);
    auto opened = store->openContent((*listed)[1]);
    ASSERT_FALSE(opened);
    // EPERM tells a refusal apart from a file that is merely gone. The untouched version must
    // still open afterwards.
    EXPECT_EQ(opened.error().code, EPERM) << opened.error().description;
    ASSERT_TRUE(store->openContent((*listed)[0]));
    EXPECT_EQ(test::readFile(secret), "the user's private text");
}

// A content folder that is itself a link lists nothing and opens nothing.
TEST_F(VersionStoreTests, ContentFolderReachedThroughALinkIsNotRead) {
    auto store = makeStore();
    auto own = store->addVersion("/docs/a.md", contents("own version"));
    ASSERT_TRUE(own);
    const auto elsewhere = dir / "elsewhere";
    // The files move unchanged and stay reachable under their old paths through the link. The link
    // in place of the folder is thus the sole reason for refusing them, and listing still
    // succeeds, with no entries.
    fs::rename(folder / "content", elsewhere);
    fs::create_directory_symlink(elsewhere, folder / "content");
    auto listed = store->otherVersions("/docs/a.md");
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->empty());
    EXPECT_FALSE(store->openContent(*own));
}

TEST_F(VersionStoreTests, OpenRemovesOnlyItsOwnContentFilesWithoutARow) {
    {
        // The inner scope closes this store before the stray files appear, so that the makeStore
        // below opens the folder with them already there.
        auto store = makeStore();
        ASSERT_TRUE(store->addVersion("/docs/a.md", contents("kept")));
    }
    // No row names this file. It has the form the store takes for its own and is removed, while
    // "notes.txt" has no row either but must stay.
    const std::string orphan(32, 'a');
    std::ofstream(folder / "content" / orphan) << "left by a crash";
    std::ofstream(folder / "content" / "notes.txt") << "not ours";
    auto store = makeStore();
    ASSERT_TRUE(store->isAvailable());
    EXPECT_FALSE(fs::exists(folder / "content" / orphan));
    EXPECT_TRUE(fs::exists(folder / "content" / "notes.txt"));
    EXPECT_EQ(store->otherVersions("/docs/a.md")->size(), 1u);
}

TEST_F(VersionStoreTests, DamagedIndexIsSetAsideWithItsContentAndAFreshStoreStarts) {
    struct Damage {
        const char* name;
        std::function<void(const fs::path& index)> apply;
        // Set to false where the store can open the file as a database and may change bytes before
        // it finds the wrong table. The size is still compared in that case.
        bool bytesUntouched = true; // a readable database may have its journal mode switched first
    };
    // The first case is 5000 bytes of 'x'. The second keeps the first 100 bytes, the length of
    // SQLite's file header, and fills the other 4000 with ff, so the file still begins like a
    // database. The third is a valid database whose versions table lacks the expected columns.
    const std::vector<Damage> damages = {
        {"not a database",
         [](const fs::path& index) { std::ofstream(index, std::ios::trunc) << std::string(5000, 'x'); }},
        {"truncated header",
         [](const fs::path& index) {
             std::string bytes = test::readFile(index);
             std::ofstream(index, std::ios::trunc | std::ios::binary)
                 << bytes.substr(0, 100) << std::string(4000, '\xff');
         }},
        {"foreign table",
         [](const fs::path& index) {
             fs::remove(index);
             sqlite3* db = nullptr;
             sqlite3_open(index.c_str(), &db);
             sqlite3_exec(db, "CREATE TABLE versions (something TEXT)", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         },
         false},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.name);
        // Also clears away the set-aside folder of the case before, so that exactly one is
        // expected in each round.
        fs::remove_all(folder);
        fs::path keptContent;
        {
            auto store = makeStore();
            auto added = store->addVersion("/docs/a.md", contents("precious"));
            ASSERT_TRUE(added);
            keptContent = added->contentPath;
        }
        // The store was closed at the end of the block above, so nothing holds the index open
        // while it is damaged. The bytes to compare with are read after the damage.
        damage.apply(folder / "index.sqlite");
        const std::string damagedBytes = test::readFile(folder / "index.sqlite");

        // The capture must exist before the store is made, because the message is expected while
        // the index is being opened.
        LogCapture capture;
        auto store = makeStore();
        ASSERT_TRUE(store->isAvailable());
        EXPECT_TRUE(capture.contains(LogLevel::Error, "set aside"));
        std::vector<fs::path> aside;
        for (auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().filename().string().starts_with("damaged-")) aside.push_back(entry.path());
        }
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(modeOf(aside[0]), 0700);
        // Nothing deleted: the old index and its content sit in the set-aside folder.
        const std::string asideBytes = test::readFile(aside[0] / "index.sqlite");
        EXPECT_EQ(asideBytes.size(), damagedBytes.size());
        if (damage.bytesUntouched) {
            EXPECT_TRUE(asideBytes == damagedBytes); // (not printed: binary)
        }
        // The content file keeps its name inside the set-aside folder, so the old index and its
        // files still belong together.
        EXPECT_EQ(test::readFile(aside[0] / "content" / keptContent.filename()), "precious");
        EXPECT_TRUE(store->otherVersions("/docs/a.md")->empty());
        ASSERT_TRUE(store->addVersion("/docs/a.md", contents("fresh")));
        EXPECT_EQ(store->otherVersions("/docs/a.md")->size(), 1u);
        expectConsistent();
    }
}

// Kills a child process that is adding versions at `step` and checks what the next open finds.
TEST_F(VersionStoreTests, SurvivesBeingKilledInTheMiddleOfAnAdd) {
    // The interrupted version is expected to be absent for both steps. At rowInserted the row must
    // therefore still be uncommitted, so that SQLite drops it at the next open.
    for (auto step : {VersionStore::AddStep::contentWritten, VersionStore::AddStep::rowInserted}) {
        SCOPED_TRACE(static_cast<int>(step));
        fs::remove_all(folder);
        ASSERT_TRUE(makeStore()->addVersion("/docs/a.md", contents("before")));
        // Written before the fork, so that the child can add it and the parent can add the same
        // file again afterwards.
        const fs::path next = contents("interrupted");

        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            VersionStore::Options o = options();
            // At the chosen step the child reports one byte and then sleeps for good, which holds
            // the add at exactly that point until the kill. At other steps it returns and the add
            // goes on.
            o.onAddStep = [&](VersionStore::AddStep reached) {
                if (reached != step) return;
                char c = 'x';
                (void)!::write(ready[1], &c, 1);
                for (;;) ::pause();
            };
            VersionStore store(folder, o);
            (void)store.addVersion("/docs/a.md", next);
            ::_exit(3); // never reached: the parent kills it first
        }
        ::close(ready[1]);
        char c = 0;
        // Waits until the child has reached the step. The parent closed its own write end first,
        // so if the child dies early the read returns 0 and the test fails instead of hanging.
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Confirms that the signal ended the child; a child that got through the add would have
        // exited with 3.
        ASSERT_TRUE(WIFSIGNALED(status));

        auto store = makeStore();
        ASSERT_TRUE(store->isAvailable());
        auto listed = store->otherVersions("/docs/a.md");
        ASSERT_TRUE(listed);
        ASSERT_EQ(listed->size(), 1u);
        EXPECT_EQ(test::readFile((*listed)[0].contentPath), "before");
        expectConsistent();
        // The same add must now go through, which shows that the interrupted one left nothing that
        // blocks it.
        ASSERT_TRUE(store->addVersion("/docs/a.md", next));
        expectConsistent();
    }
}

TEST_F(VersionStoreTests, SurvivesBeingKilledAtAnyMomentOfRepeatedAdds) {
    // At 256 KiB a version takes longer to copy, which gives the kill more chance to land in the
    // middle of one.
    const fs::path source = contents(std::string(256 * 1024, 'v'));
    // The folder is not cleared between rounds, so later ones also open and extend a store that
    // has survived earlier kills.
    for (int round = 0; round < 3; ++round) {
        int progress[2];
        ASSERT_EQ(::pipe(progress), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            VersionStore store(folder, options());
            for (;;) {
                if (store.addVersion("/docs/big.md", source)) {
                    char c = 'x';
                    (void)!::write(progress[1], &c, 1);
                }
            }
        }
        ::close(progress[1]);
        // Kill it somewhere in its next adds, at a different moment each round.
        char c;
        // One byte stands for one finished add, so the parent waits for 5, 8 and 11 of them. It
        // then sleeps 0, 700 and 1400 microseconds, which moves the kill to another point of the
        // adds that follow.
        for (int i = 0; i < 5 + round * 3; ++i) ASSERT_EQ(::read(progress[0], &c, 1), 1);
        ::usleep(static_cast<useconds_t>(round * 700));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(progress[0]);

        auto store = makeStore();
        ASSERT_TRUE(store->isAvailable());
        expectConsistent();
        auto listed = store->otherVersions("/docs/big.md");
        ASSERT_TRUE(listed);
        // The number of versions is left open, since it depends on when the kill landed. Whichever
        // are listed must be whole, both by their recorded size and on disk.
        for (const auto& version : *listed) {
            EXPECT_EQ(version.size, 256u * 1024u);
            EXPECT_EQ(fs::file_size(version.contentPath), 256u * 1024u);
        }
    }
}

TEST(StatFileSystemPathTests, FollowsLinksAndReportsFailures) {
    test::TempDir dir;
    const auto file = dir.write("file.txt", "12345");
    fs::create_symlink(file, dir / "link");
    struct stat st {};
    EXPECT_EQ(statFileSystemPath(nullptr, &st), -1);
    ASSERT_EQ(statFileSystemPath((dir / "link").c_str(), &st), 0);
    // The 5 bytes are those of "12345" in the target; together with the regular file type this
    // shows that the link was followed.
    EXPECT_EQ(st.st_size, 5);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // Cleared first, so that a value left from an earlier call cannot satisfy the ENOENT check.
    errno = 0;
    EXPECT_EQ(statFileSystemPath((dir / "missing").c_str(), &st), -1);
    EXPECT_EQ(errno, ENOENT);
}

} // namespace
} // namespace penvarro::platform
