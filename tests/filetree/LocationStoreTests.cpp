/*
 * Drives LocationStore from outside and checks what it keeps in memory, what it writes to a
 * defaults file and what it reports through logs, telemetry and observation. Each test has a
 * temporary directory for the defaults file and the folders to pin. Text planted under a key goes
 * in before the store that is to load it, and a second store on the same defaults stands for a
 * relaunch. Telemetry arrives on a later main-loop turn, so tests run the loop before judging it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "TestSupport.h"
#include "filetree/LocationStore.h"
#include "platform/Bookmark.h"
#include "platform/Log.h"
#include "platform/Observation.h"
#include "platform/TelemetryCapture.h"

namespace locationStoreTests {

using namespace penvarro;
using filetree::LocationStore;
using model::PinnedLocation;
using platform::FileURL;
using test::runMainLoopFor;
using test::runMainLoopUntil;
using test::TempDir;
namespace fs = std::filesystem;

namespace {

LocationStore::Options storeOptions(platform::Defaults* defaults, std::shared_ptr<filetree::FolderPrompt> prompt) {
    LocationStore::Options options;
    options.defaults = defaults;
    options.folderPrompt = std::move(prompt);
    options.watchFolders = false;
    return options;
}

// Answers at once: completion runs inside chooseFolder, so a test can check the store as soon as
// promptToPinFolder returns. An empty answer plays the user cancelling.
struct FakePrompt : filetree::FolderPrompt {
    std::optional<FileURL> answer;
    std::string message;
    void chooseFolder(const std::string& text, std::function<void(std::optional<FileURL>)> completion) override {
        message = text;
        completion(answer);
    }
};

struct LocationStoreTests : ::testing::Test {
    TempDir dir;
    // Declared after dir because its path is built from dir; members are destroyed in reverse, so
    // defaults goes before the directory that holds its file.
    platform::Defaults defaults{dir / "defaults.json"};
    std::shared_ptr<FakePrompt> prompt = std::make_shared<FakePrompt>();
    std::vector<std::pair<std::string, platform::TelemetryProperties>> events;

    void SetUp() override {
        // The sink captures this and appends to events, so it must not outlive the fixture;
        // TearDown replaces it with an empty one.
        platform::setTelemetrySink([this](const std::string& event, const platform::TelemetryProperties& properties) {
            events.emplace_back(event, properties);
        });
    }
    void TearDown() override {
        // Telemetry goes out on a later main-loop turn: let this test's events reach its own sink.
        runMainLoopFor(std::chrono::milliseconds(10));
        platform::setTelemetrySink({});
    }

    std::shared_ptr<LocationStore> makeStore() { return LocationStore::create(storeOptions(&defaults, prompt)); }

    fs::path folder(const std::string& name) {
        fs::create_directories(dir / name);
        return dir / name;
    }

    // Builds a pin by hand, without makePinnedLocations, so a test can give it any sort order,
    // even a repeated one. folder() creates the directory first, because the bookmark is made from
    // an existing path.
    PinnedLocation pin(const std::string& name, std::int64_t sortOrder) {
        PinnedLocation p;
        p.id = model::UUID::random();
        p.name = name;
        p.lastKnownPath = folder(name).string();
        p.bookmarkData = *platform::Bookmark::create(p.lastKnownPath);
        p.sortOrder = sortOrder;
        return p;
    }

    void store(const std::string& key, const std::string& text) {
        defaults.set(key, platform::Defaults::Bytes(text.begin(), text.end()));
    }
    std::optional<std::string> stored(const std::string& key) {
        auto bytes = defaults.dataForKey(key);
        if (!bytes) return std::nullopt;
        return std::string(bytes->begin(), bytes->end());
    }
    static std::vector<std::string> names(const std::vector<PinnedLocation>& pins) {
        std::vector<std::string> result;
        for (const auto& p : pins) result.push_back(p.name);
        return result;
    }
};

} // namespace

TEST_F(LocationStoreTests, PersistenceRoundTripKeepsTheFiveKeysInOrder) {
    auto first = makeStore();
    first->addPinnedLocations(first->makePinnedLocations({FileURL(folder("A")), FileURL(folder("B"))}));
    auto text = stored(LocationStore::defaultsKey);
    ASSERT_TRUE(text);
    // ordered_json keeps keys in the order they were written; plain json would sort them by name
    // and hide a changed order.
    auto json = nlohmann::ordered_json::parse(*text);
    ASSERT_EQ(json.size(), 2u);
    std::vector<std::string> keys;
    for (auto it = json[0].begin(); it != json[0].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "bookmarkData", "lastKnownPath", "sortOrder"}));
    EXPECT_EQ(json[1]["sortOrder"], 1);

    auto second = makeStore();
    ASSERT_EQ(second->pinnedLocations().size(), 2u);
    EXPECT_EQ(second->pinnedLocations()[0].id, first->pinnedLocations()[0].id);
    EXPECT_EQ(second->pinnedLocations()[1].lastKnownPath, (dir / "B").string());
    EXPECT_EQ(second->pinnedLocations()[1].bookmarkData, first->pinnedLocations()[1].bookmarkData);
}

TEST_F(LocationStoreTests, LoadOrdersByStoredSortOrderStably) {
    // B and C tie on 2, so they keep their stored order and A, with 5, goes last: B, C, A.
    store(LocationStore::defaultsKey, PinnedLocation::encodeList({pin("A", 5), pin("B", 2), pin("C", 2)}));
    platform::LogCapture capture;
    auto s = makeStore();
    EXPECT_EQ(names(s->pinnedLocations()), (std::vector<std::string>{"B", "C", "A"}));
    EXPECT_TRUE(capture.contains("Loaded 3 pinned locations"));
    // There is one presenter per pin even though storeOptions turns watchFolders off.
    EXPECT_EQ(s->presenters().size(), 3u);
}

TEST_F(LocationStoreTests, LegacyEntriesAreMigratedByKind) {
    auto a = pin("A", 7), b = pin("B", 9), c = pin("C", 0), d = pin("D", 0);
    auto entry = [](const PinnedLocation& p, std::optional<nlohmann::json> kind) {
        auto json = nlohmann::json::parse(p.toJSON().dump());
        if (kind) json["kind"] = *kind;
        return json;
    };
    // Only the smartSearch entry is dropped: a missing kind and a number are kept just like a
    // folder. The survivors keep array order, not sort order (D has 0 and would otherwise lead A
    // with 7), and are renumbered 0, 1, 2.
    nlohmann::json legacy = nlohmann::json::array(
        {entry(a, "folder"), entry(b, std::nullopt), entry(c, "smartSearch"), entry(d, 42)});
    // Unreadable text under the current key must not block migration; the store still turns to the
    // legacy key and then overwrites the bad value.
    store(LocationStore::defaultsKey, "not json");
    store(LocationStore::legacyDefaultsKey, legacy.dump());
    platform::LogCapture capture;
    auto s = makeStore();
    EXPECT_EQ(names(s->pinnedLocations()), (std::vector<std::string>{"A", "B", "D"}));
    for (std::size_t i = 0; i < s->pinnedLocations().size(); ++i) {
        EXPECT_EQ(s->pinnedLocations()[i].sortOrder, static_cast<std::int64_t>(i));
    }
    EXPECT_FALSE(stored(LocationStore::legacyDefaultsKey));
    EXPECT_EQ(PinnedLocation::decodeList(*stored(LocationStore::defaultsKey)).size(), 3u);
    EXPECT_TRUE(capture.contains("Migrated 3 pinned locations from legacy format"));
}

TEST_F(LocationStoreTests, BadLegacyDataIsIgnoredAndKept) {
    // Three ways to be wrong: the top level is not an array, an entry lacks the pin's own fields,
    // an element is not an object. Unlike after a successful migration, the legacy text has to
    // survive.
    for (const std::string& bad : {std::string("{}"), std::string("[{\"kind\":\"folder\"}]"), std::string("[1]")}) {
        store(LocationStore::legacyDefaultsKey, bad);
        auto s = makeStore();
        EXPECT_TRUE(s->pinnedLocations().empty()) << bad;
        EXPECT_EQ(stored(LocationStore::legacyDefaultsKey), bad);
    }
}

TEST_F(LocationStoreTests, UndecodableDataStaysUntilTheNextPersist) {
    store(LocationStore::defaultsKey, "[{\"id\": 1}]");
    auto s = makeStore();
    EXPECT_TRUE(s->pinnedLocations().empty());
    EXPECT_EQ(stored(LocationStore::defaultsKey), "[{\"id\": 1}]");
    // Loading alone writes nothing; this add is the first persist, and it replaces the undecodable
    // text with a list of one.
    s->addPinnedLocations(s->makePinnedLocations({FileURL(folder("A"))}));
    EXPECT_EQ(PinnedLocation::decodeList(*stored(LocationStore::defaultsKey)).size(), 1u);
}

TEST_F(LocationStoreTests, MakePinnedLocationsSkipsFilesDuplicatesAndPinnedFolders) {
    auto s = makeStore();
    auto file = dir.write("file.md", "x");
    // Five inputs give two pins: the second spelling of A is a duplicate, file.md is not a folder
    // and missing does not exist. Numbers go to survivors only, so B gets 1, not 4.
    auto made = s->makePinnedLocations(
        {FileURL(folder("A")), FileURL(dir / "A/"), FileURL(file), FileURL(dir / "missing"), FileURL(folder("B"))});
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].sortOrder, 0);
    EXPECT_EQ(made[1].sortOrder, 1);
    EXPECT_EQ(made[0].name, "A");
    EXPECT_NE(made[0].id, made[1].id);
    EXPECT_TRUE(s->pinnedLocations().empty()) << "the store is not changed";
    s->addPinnedLocations({made[0]});
    // A is now in the store and gets skipped; C is numbered after the one stored pin, so it gets 1
    // rather than 0.
    auto again = s->makePinnedLocations({FileURL(dir / "A"), FileURL(folder("C"))});
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].name, "C");
    EXPECT_EQ(again[0].sortOrder, 1);
}

TEST_F(LocationStoreTests, AddAndUnpinPersistLogAndSendTelemetry) {
    auto s = makeStore();
    s->addPinnedLocations({});
    // Without this wait the check below would pass even if an event were still queued.
    runMainLoopFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(stored(LocationStore::defaultsKey));

    auto made = s->makePinnedLocations({FileURL(folder("A")), FileURL(folder("B"))});
    s->addPinnedLocations(made);
    ASSERT_TRUE(runMainLoopUntil([&] { return events.size() == 1; }));
    EXPECT_EQ(events[0].first, "location.pinned");
    EXPECT_EQ(events[0].second.at("added_count"), platform::TelemetryProperty(std::int64_t(2)));
    EXPECT_EQ(events[0].second.at("pin_count"), platform::TelemetryProperty(std::int64_t(2)));

    // Same name, path and bookmark as a real pin but a new id, which shows that unpin matches on
    // the id.
    PinnedLocation stranger = made[0];
    stranger.id = model::UUID::random();
    s->unpin(stranger);
    runMainLoopFor(std::chrono::milliseconds(20));
    EXPECT_EQ(events.size(), 1u) << "unpinning an unknown id does nothing";

    s->unpin(made[0]);
    ASSERT_TRUE(runMainLoopUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events[1].first, "location.unpinned");
    EXPECT_EQ(events[1].second.at("pin_count"), platform::TelemetryProperty(std::int64_t(1)));
    EXPECT_EQ(s->presenters().count(made[0].id), 0u);
    EXPECT_EQ(PinnedLocation::decodeList(*stored(LocationStore::defaultsKey)).size(), 1u);
}

// The target is an index into the list with the moved pin taken out: for 0→1, removing A leaves B,
// C, and inserting at 1 gives B, A, C. A target past the end is clamped, as 0→10 shows, while a
// source outside the list, 3 or -1, changes nothing.
TEST_F(LocationStoreTests, MovePinTable) {
    struct Case {
        std::int64_t from, to;
        std::vector<std::string> expected;
    } cases[] = {
        {0, 10, {"B", "C", "A"}}, {3, 0, {"A", "B", "C"}},  {1, 1, {"A", "B", "C"}},
        {2, 0, {"C", "A", "B"}},  {-1, 0, {"A", "B", "C"}}, {0, 1, {"B", "A", "C"}},
    };
    for (const auto& c : cases) {
        TempDir home;
        platform::Defaults local{home / "d.json"};
        store(LocationStore::defaultsKey, "");
        auto s = LocationStore::create(storeOptions(&local, prompt));
        s->addPinnedLocations(
            s->makePinnedLocations({FileURL(folder("A")), FileURL(folder("B")), FileURL(folder("C"))}));
        s->movePin(c.from, c.to);
        EXPECT_EQ(names(s->pinnedLocations()), c.expected) << c.from << "→" << c.to;
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(s->pinnedLocations()[i].sortOrder, std::int64_t(i));
    }
}

TEST_F(LocationStoreTests, ObserversHearOnlyRealChanges) {
    auto s = makeStore();
    s->addPinnedLocations(s->makePinnedLocations({FileURL(folder("A")), FileURL(folder("B"))}));
    int changes = 0;
    // Reading pinnedLocations inside the first function is what registers interest; the second
    // runs on a change to what was read.
    platform::withObservationTracking([&] { (void)s->pinnedLocations(); }, [&] { ++changes; });
    s->movePin(1, 5); // already last: same order
    runMainLoopFor(std::chrono::milliseconds(30));
    EXPECT_EQ(changes, 0);
    s->movePin(0, 1);
    EXPECT_TRUE(runMainLoopUntil([&] { return changes == 1; }));
}

TEST_F(LocationStoreTests, LookupsSideBySide) {
    auto s = makeStore();
    fs::create_directories(dir / "a/b/c");
    fs::create_directory_symlink(dir / "a/b", dir / "link-to-b");
    auto made = s->makePinnedLocations({FileURL(dir / "a"), FileURL(dir / "a/b")});
    s->addPinnedLocations(made);

    EXPECT_TRUE(s->isPinned(FileURL(dir / "a/b/")));
    EXPECT_TRUE(s->isPinned(FileURL(dir / "a/b"))) << "compared by standardised path";
    // isPinned asks for an exact match, not containment: a/b/c lies inside both pins and is still
    // not pinned.
    EXPECT_FALSE(s->isPinned(FileURL(dir / "a/b/c")));
    EXPECT_FALSE(s->isPinned(FileURL(dir / "link-to-b"))) << "isPinned does not resolve links";

    EXPECT_EQ(s->pinnedLocationWithID(made[1].id)->name, "b");
    EXPECT_FALSE(s->pinnedLocationWithID(model::UUID::random()));
}

TEST_F(LocationStoreTests, PromptToPinFolderPinsTheChosenFolder) {
    auto s = makeStore();
    s->promptToPinFolder();
    EXPECT_EQ(prompt->message, "Choose a folder to pin to the sidebar");
    EXPECT_TRUE(s->pinnedLocations().empty()) << "cancelled";
    prompt->answer = FileURL(folder("Chosen"));
    s->promptToPinFolder();
    ASSERT_EQ(s->pinnedLocations().size(), 1u);
    EXPECT_EQ(s->pinnedLocations()[0].name, "Chosen");
}

TEST_F(LocationStoreTests, PinFoundAgainAfterRenameWhileNotRunning) {
    {
        // The inner block ends this store before the rename, so the later one has only the saved
        // data to go by.
        auto s = makeStore();
        s->addPinnedLocations(s->makePinnedLocations({FileURL(folder("Notes"))}));
    }
    fs::rename(dir / "Notes", dir / "Renamed Notes");
    auto s = makeStore();
    ASSERT_EQ(s->pinnedLocations().size(), 1u);
    auto resolved = platform::resolveBookmark(s->pinnedLocations()[0].bookmarkData);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->url, (dir / "Renamed Notes").string());
}

TEST_F(LocationStoreTests, PinWhosePathIsNotUTF8KeepsItsBytesInTheBookmark) {
    // A lone 0xE9 would start a three-byte UTF-8 sequence, so at the end of the name it is
    // invalid. JSON text must be valid UTF-8, hence the replaced character in the name, while the
    // bookmark data still leads to the original bytes.
    auto path = folder("caf\xe9");
    {
        auto s = makeStore();
        s->addPinnedLocations(s->makePinnedLocations({FileURL(path)}));
        ASSERT_EQ(s->pinnedLocations().size(), 1u);
    }
    auto s = makeStore();
    ASSERT_EQ(s->pinnedLocations().size(), 1u);
    EXPECT_EQ(s->pinnedLocations()[0].name, "caf\xef\xbf\xbd") << "shown with U+FFFD";
    auto resolved = platform::resolveBookmark(s->pinnedLocations()[0].bookmarkData);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->url, path.string()) << "the bookmark still finds the real folder";
}

} // namespace locationStoreTests
