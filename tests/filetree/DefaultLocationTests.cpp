/*
 * Checks which folder a LocationStore offers as its default location, when it creates and pins
 * that folder, and what it leaves alone. The fixture gives the store its own defaults file in a
 * temporary folder and collects telemetry in a list, so a test can compare the pins in memory, the
 * stored bytes and the events sent. Events are delivered through the main loop, so a test runs the
 * loop before it reads or clears that list.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "filetree/LocationStore.h"
#include "platform/TelemetryCapture.h"

namespace defaultLocationTests {

using namespace penvarro;
using filetree::LocationStore;
using model::PinnedLocation;
using platform::FileURL;
using test::runMainLoopFor;
using test::runMainLoopUntil;
using test::TempDir;
namespace fs = std::filesystem;

namespace {

// The member order matters: dir comes first because the defaults file and the documents path are
// built from it, and it is destroyed last.
struct DefaultLocationTests : ::testing::Test {
    TempDir dir;
    platform::Defaults defaults{dir / "defaults.json"};
    std::vector<std::pair<std::string, platform::TelemetryProperties>> events;
    // Just a path at this point; nothing creates the folder, so its presence later shows that the
    // store made it.
    std::optional<std::string> documents = (dir / "Documents Folder").string();

    void SetUp() override {
        // The sink holds a pointer to this fixture, so it has to be replaced before the fixture is
        // destroyed.
        platform::setTelemetrySink([this](const std::string& event, const platform::TelemetryProperties& properties) {
            events.emplace_back(event, properties);
        });
    }
    void TearDown() override {
        // Lets events still queued arrive while the list exists; the sink is emptied after that.
        runMainLoopFor(std::chrono::milliseconds(10));
        platform::setTelemetrySink({});
    }

    std::shared_ptr<LocationStore> makeStore() {
        LocationStore::Options o;
        o.defaults = &defaults;
        o.watchFolders = false;
        // Looks at the member when called, so a test can change documents after the store is made.
        o.documentsFolder = [this] { return documents; };
        return LocationStore::create(std::move(o));
    }

    // Decodes what was written to the defaults instead of asking the store, so it shows whether a
    // change was persisted. A key that was never written gives an empty list.
    std::vector<PinnedLocation> storedPins() {
        auto bytes = defaults.dataForKey(LocationStore::defaultsKey);
        if (!bytes) return {};
        return PinnedLocation::decodeList(std::string(bytes->begin(), bytes->end()));
    }

    std::vector<std::string> eventNames() {
        std::vector<std::string> names;
        for (const auto& e : events) names.push_back(e.first);
        return names;
    }
};

// Sets an environment variable for the scope of one test.
struct ScopedEnv {
    std::string name;
    // Stays empty when the variable was not set, which lets the destructor tell "remove it again"
    // from "put back an empty value".
    std::optional<std::string> old;
    ScopedEnv(std::string n, const std::string& value) : name(std::move(n)) {
        if (const char* v = std::getenv(name.c_str())) old = v;
        setenv(name.c_str(), value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old) {
            setenv(name.c_str(), old->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
};

} // namespace

TEST_F(DefaultLocationTests, WithPinsAnswersTheFirstAndChangesNothing) {
    auto store = makeStore();
    fs::create_directories(dir / "A");
    fs::create_directories(dir / "B");
    store->addPinnedLocations(store->makePinnedLocations({FileURL(dir / "A", true), FileURL(dir / "B", true)}));
    // The events of adding the two pins must land before the clear, or they would be counted
    // against the call under test.
    runMainLoopFor(std::chrono::milliseconds(10));
    events.clear();
    auto written = defaults.dataForKey(LocationStore::defaultsKey);

    auto pin = store->createDefaultLocationIfNeeded();
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->name, "A");
    EXPECT_EQ(store->pinnedLocations().size(), 2u);
    EXPECT_FALSE(fs::exists(dir / "Documents Folder"));
    EXPECT_EQ(defaults.dataForKey(LocationStore::defaultsKey), written);
    runMainLoopFor(std::chrono::milliseconds(10));
    EXPECT_TRUE(events.empty());
}

TEST_F(DefaultLocationTests, WithoutPinsMakesAndPinsPenvarroInDocuments) {
    struct Case {
        const char* name;
        bool documentsKnown;
    };
    for (const Case& c : {Case{"documents folder known", true}, Case{"documents folder unset", false}}) {
        SCOPED_TRACE(c.name);
        TempDir home;
        // When no documents folder is known the expected path lies under HOME, so HOME points at
        // this case's own temporary folder. It is declared after home and so restored before that
        // folder is removed.
        ScopedEnv env("HOME", home.path().string());
        platform::Defaults caseDefaults(home / "defaults.json");
        documents = c.documentsKnown ? std::optional<std::string>((home / "Docs").string()) : std::nullopt;
        LocationStore::Options o;
        o.defaults = &caseDefaults;
        o.watchFolders = false;
        o.documentsFolder = [this] { return documents; };
        auto store = LocationStore::create(std::move(o));
        // The list is shared by both cases: without this the second would start with the first
        // one's event and find two where it expects one.
        events.clear();

        const fs::path expected = c.documentsKnown ? home / "Docs" / "Penvarro" : home / "Documents" / "Penvarro";
        EXPECT_EQ(store->defaultLocationFolder().path(), expected.string());
        auto pin = store->createDefaultLocationIfNeeded();
        ASSERT_TRUE(pin);
        EXPECT_TRUE(fs::is_directory(expected));
        EXPECT_EQ(pin->name, "Penvarro");
        EXPECT_EQ(pin->sortOrder, 0);
        EXPECT_EQ(pin->lastKnownPath, expected.string());
        ASSERT_EQ(store->pinnedLocations().size(), 1u);
        EXPECT_EQ(store->pinnedLocations()[0].id, pin->id);
        EXPECT_TRUE(store->presenters().count(pin->id));
        auto bytes = caseDefaults.dataForKey(LocationStore::defaultsKey);
        ASSERT_TRUE(bytes);
        auto stored = PinnedLocation::decodeList(std::string(bytes->begin(), bytes->end()));
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0].lastKnownPath, expected.string());

        ASSERT_TRUE(runMainLoopUntil([&] { return !events.empty(); }));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].first, "location.default_created");
        EXPECT_EQ(events[0].second, (platform::TelemetryProperties{{"pin_count", std::int64_t{1}}}));

        // A second call finds the pin.
        auto again = store->createDefaultLocationIfNeeded();
        ASSERT_TRUE(again);
        EXPECT_EQ(again->id, pin->id);
        EXPECT_EQ(store->pinnedLocations().size(), 1u);
    }
}

TEST_F(DefaultLocationTests, TheNextRefreshNamesThePinAfterItsFolder) {
    auto store = makeStore();
    // A folder passed in is used as it is, but the new pin is still called Penvarro until a
    // refresh reads the folder's own name.
    auto pin = store->createDefaultLocationIfNeeded(FileURL(dir / "Documents", true));
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->name, "Penvarro");
    store->refreshBookmarks(store->pinnedLocations());
    // The refresh finishes on the main loop, so neither the pins in memory nor the stored ones are
    // read before it reports its end.
    ASSERT_TRUE(runMainLoopUntil([&] { return !store->isRefreshingBookmarks(); }));
    EXPECT_EQ(store->pinnedLocations()[0].name, "Documents");
    EXPECT_EQ(storedPins()[0].name, "Documents");
}

TEST_F(DefaultLocationTests, AFolderThatCannotBeMadeIsNotPinned) {
    std::ofstream(dir / "a file") << "x";
    documents = (dir / "a file").string(); // "Penvarro" would have to go inside a file
    auto store = makeStore();
    EXPECT_FALSE(store->createDefaultLocationIfNeeded());
    EXPECT_TRUE(store->pinnedLocations().empty());
    EXPECT_TRUE(store->presenters().empty());
    EXPECT_FALSE(defaults.dataForKey(LocationStore::defaultsKey));
    // Gives an event sent by mistake the time to show up; checking at once would pass without
    // proving anything.
    runMainLoopFor(std::chrono::milliseconds(10));
    EXPECT_TRUE(events.empty());
}

TEST_F(DefaultLocationTests, AnIsolatedRunKeepsOffTheUsersDocuments) {
    // No documentsFolder is set here, unlike in makeStore, so the store's own choice of folder is
    // what gets tested.
    LocationStore::Options o;
    o.defaults = &defaults;
    o.watchFolders = false;
    auto store = LocationStore::create(std::move(o));
    // Test binaries run with PENVARRO_HOME set.
    EXPECT_EQ(store->defaultLocationFolder().path(), (test::testHome() / "Documents" / "Penvarro").string());
}

} // namespace defaultLocationTests
