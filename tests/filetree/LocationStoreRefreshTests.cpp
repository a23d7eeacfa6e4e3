/*
 * Tests how a LocationStore keeps pinned folders in step with the disk. A test pins temporary
 * folders, then moves, deletes or retags them, or feeds the store made-up outcomes, and checks up
 * to three views that must agree: the pins in memory, the presenters keyed by pin id, and the list
 * saved in Defaults. Refreshes finish asynchronously, so the tests turn the main loop until a
 * condition holds before they assert. Resolver and mount check are injected through the options
 * where a test must control timing or results. Some tests also touch process-wide state, such as
 * the shared activity tracker and the breadcrumb sink, and put it back at the end.
 */
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

#include "TestSupport.h"
#include "filetree/LocationStore.h"
#include "model/DiagnosticsBreadcrumbs.h"
#include "platform/Bookmark.h"
#include "platform/ApplicationActivity.h"
#include "platform/NotificationCenter.h"
#include "platform/ObservationLoop.h"
#include "platform/Trash.h"

namespace locationStoreRefreshTests {

using namespace penvarro;
using filetree::LocationStore;
using model::PinnedLocation;
using platform::FileURL;
using test::runMainLoopFor;
using test::runMainLoopUntil;
using test::TempDir;
using Outcome = LocationStore::BookmarkRefreshOutcome;
namespace fs = std::filesystem;

namespace {

struct LocationStoreRefreshTests : ::testing::Test {
    TempDir dir;
    // Must stay declared after dir, because members are initialised in declaration order and this
    // path is built from dir.
    platform::Defaults defaults{dir / "defaults.json"};

    // The options carry a plain pointer to the fixture's defaults, so a store built from them must
    // not outlive the fixture. Folder watching is off unless asked for, which leaves explicit
    // calls to drive the store.
    LocationStore::Options options(bool watch = false) {
        LocationStore::Options o;
        o.defaults = &defaults;
        o.watchFolders = watch;
        return o;
    }

    fs::path folder(const std::string& name) {
        fs::create_directories(dir / name);
        return dir / name;
    }

    // A store holding pins of the given folders (made and added as the sidebar does).
    std::shared_ptr<LocationStore> storeWith(LocationStore::Options o, const std::vector<fs::path>& folders) {
        auto store = LocationStore::create(std::move(o));
        std::vector<FileURL> urls;
        for (const auto& f : folders) urls.emplace_back(f, true);
        store->addPinnedLocations(store->makePinnedLocations(urls));
        // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function
        // returning void.
        EXPECT_EQ(store->pinnedLocations().size(), folders.size());
        return store;
    }

    // The refreshing flag drops once the outcomes have been dealt with, so callers can read the
    // pins straight afterwards. A timeout here is fatal only to this helper: the calling test
    // records the failure and carries on.
    static void refreshAndWait(LocationStore& store) {
        store.refreshBookmarks(store.pinnedLocations());
        ASSERT_TRUE(runMainLoopUntil([&] { return !store.isRefreshingBookmarks(); }));
    }

    // Decodes what was really saved instead of asking the store, so a change made only in memory
    // shows up as a mismatch. A key that was never written reads as an empty list.
    std::vector<PinnedLocation> storedPins() {
        auto bytes = defaults.dataForKey(LocationStore::defaultsKey);
        if (!bytes) return {};
        return PinnedLocation::decodeList(std::string(bytes->begin(), bytes->end()));
    }
};

} // namespace

TEST_F(LocationStoreRefreshTests, ClassifiesRealFolders) {
    enum class Expect { kept, followed, pruned };
    struct Case {
        const char* name;
        std::function<std::optional<fs::path>(const fs::path&)> act; // the folder's new place, if any
        // When true, the case installs a mountCheck that answers false for every path.
        bool volumeUnmounted = false;
        Expect expect;
    };
    const std::vector<Case> cases{
        {"alive", [](const fs::path&) { return std::nullopt; }, false, Expect::kept},
        {"renamed in place",
         [](const fs::path& f) {
             // The new name stays under the same parent, so both the path and the display name of
             // the pin have to change.
             auto to = f.parent_path() / "Renamed Folder";
             fs::rename(f, to);
             return std::optional<fs::path>(to);
         },
         false, Expect::followed},
        {"deleted",
         [](const fs::path& f) {
             fs::remove_all(f);
             return std::nullopt;
         },
         false, Expect::pruned},
        {"replaced by a file",
         [](const fs::path& f) {
             // Something still exists at the old path afterwards, so a bare existence check would
             // wrongly keep this pin.
             fs::remove_all(f);
             std::ofstream(f) << "x";
             return std::nullopt;
         },
         false, Expect::pruned},
        {"moved into the Trash",
         [](const fs::path& f) {
             auto trashed = platform::Trash::standard().trash(f.string());
             EXPECT_TRUE(trashed);
             return std::nullopt;
         },
         false, Expect::pruned},
        {"volume not mounted",
         [](const fs::path& f) {
             // Same disk change as in the deleted case. Only the mount check differs, and it turns
             // the expected result from pruned to kept: a folder on an absent volume may come
             // back.
             fs::remove_all(f);
             return std::nullopt;
         },
         true, Expect::kept},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own directory and defaults, so pins and saved bytes from one case
        // can't leak into the next.
        TempDir caseDir;
        platform::Defaults caseDefaults(caseDir / "defaults.json");
        auto o = options();
        o.defaults = &caseDefaults;
        if (c.volumeUnmounted) o.mountCheck = [](const std::string&) { return false; };
        fs::create_directories(caseDir / "Pinned");
        fs::create_directories(caseDir / "Other"); // a neighbour pin that stays alive
        auto store = storeWith(o, {caseDir / "Pinned", caseDir / "Other"});
        // Taken by value on purpose: the refresh may change the store's list, and the checks below
        // need the old ids, paths and bookmark data.
        const auto before = store->pinnedLocations();
        // The raw saved bytes, compared whole in the kept cases.
        const auto revisionBefore = caseDefaults.dataForKey(LocationStore::defaultsKey);

        auto moved = c.act(caseDir / "Pinned");
        refreshAndWait(*store);

        const auto& pins = store->pinnedLocations();
        auto stored = PinnedLocation::decodeList([&] {
            auto b = caseDefaults.dataForKey(LocationStore::defaultsKey);
            return std::string(b->begin(), b->end());
        }());
        // Pins keep the order they were added in, so index 0 is Pinned and index 1 is Other, until
        // pruning moves Other to the front.
        switch (c.expect) {
        case Expect::kept:
            ASSERT_EQ(pins.size(), 2u);
            EXPECT_EQ(pins[0].lastKnownPath, before[0].lastKnownPath);
            EXPECT_EQ(pins[0].name, "Pinned");
            EXPECT_EQ(pins[0].bookmarkData, before[0].bookmarkData);
            // Nothing changed: nothing written.
            EXPECT_EQ(caseDefaults.dataForKey(LocationStore::defaultsKey), revisionBefore);
            break;
        case Expect::followed: {
            ASSERT_EQ(pins.size(), 2u);
            // The id must survive a move, because presenters and lookups are keyed by it.
            EXPECT_EQ(pins[0].id, before[0].id);
            EXPECT_EQ(pins[0].lastKnownPath, moved->string());
            EXPECT_EQ(pins[0].name, "Renamed Folder");
            EXPECT_NE(pins[0].bookmarkData, before[0].bookmarkData);
            // The renewed data resolves without a search.
            auto resolved = platform::Bookmark::resolve(pins[0].bookmarkData);
            ASSERT_TRUE(resolved);
            EXPECT_FALSE(resolved->isStale);
            EXPECT_EQ(resolved->path, moved->string());
            ASSERT_EQ(stored.size(), 2u);
            EXPECT_EQ(stored[0].lastKnownPath, moved->string());
            EXPECT_EQ(stored[0].name, "Renamed Folder");
            break;
        }
        case Expect::pruned:
            ASSERT_EQ(pins.size(), 1u);
            EXPECT_EQ(pins[0].name, "Other");
            EXPECT_EQ(store->presenters().size(), 1u);
            EXPECT_FALSE(store->presenters().count(before[0].id));
            ASSERT_EQ(stored.size(), 1u);
            EXPECT_EQ(stored[0].name, "Other");
            break;
        }
    }
}

// The folder exists and its bookmark is freshly made, yet it counts as gone purely because of
// where it lies. The pin is built by hand since classifyBookmark needs no store.
TEST_F(LocationStoreRefreshTests, AFolderInsideTheTrashIsGone) {
    auto trashFiles = fs::path(platform::Trash::standard().homeTrash()) / "files" / "Kept In Trash";
    fs::create_directories(trashFiles);
    PinnedLocation pin;
    pin.id = model::UUID::random();
    pin.name = "Kept In Trash";
    pin.lastKnownPath = trashFiles.string();
    pin.bookmarkData = *platform::Bookmark::create(pin.lastKnownPath);
    EXPECT_EQ(LocationStore::classifyBookmark(pin).kind, Outcome::Kind::gone);

    // Unreadable data is not a deleted folder.
    pin.bookmarkData = {1, 2, 3};
    EXPECT_EQ(LocationStore::classifyBookmark(pin).kind, Outcome::Kind::undetermined);
    // Created under the home trash and not in the fixture's directory, so it has to be removed by
    // hand.
    fs::remove_all(trashFiles);
}

TEST_F(LocationStoreRefreshTests, OnlyTheLatestRefreshApplies) {
    // The first resolver call waits for the test; the later ones answer at once.
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> opened = gate->get_future().share();
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto returned = std::make_shared<std::atomic<int>>(0);
    auto o = options();
    o.bookmarkRefreshResolver = [opened, calls, returned](const std::vector<PinnedLocation>& pins) {
        // Each call keeps its own number in a local, because the second call raises the shared
        // counter while the first is still waiting.
        int call = ++*calls;
        std::vector<Outcome> outcomes;
        if (call == 1) opened.wait();
        for (const auto& pin : pins) {
            // The two calls give opposite answers so that the winner is visible: if the late first
            // result were applied, both pins would vanish, while undetermined leaves them alone.
            outcomes.push_back(call == 1 ? Outcome::gone(pin.id) : Outcome::undetermined(pin.id));
        }
        ++*returned;
        return outcomes;
    };
    auto store = storeWith(o, {folder("A"), folder("B")});

    const auto generation = store->bookmarkRefreshGeneration();
    store->refreshBookmarks(store->pinnedLocations()); // call 1: would prune everything
    // The full refresh must have entered the resolver before the re-check starts, or the re-check
    // could become call 1 and block on the gate.
    ASSERT_TRUE(runMainLoopUntil([&] { return calls->load() == 1; }));
    // A one-pin re-check supersedes the full refresh.
    store->recheckPinnedLocation(store->pinnedLocations()[0].id);
    EXPECT_EQ(store->bookmarkRefreshGeneration(), generation + 2);
    // Call 1 is still held at the gate here, so the flag must follow the newest refresh and not
    // wait for the abandoned one.
    ASSERT_TRUE(runMainLoopUntil([&] { return !store->isRefreshingBookmarks(); }));
    gate->set_value();
    // The counter rises just before the resolver returns, so reaching 2 does not yet mean the
    // store has received the old result. The extra loop time below covers that gap.
    ASSERT_TRUE(runMainLoopUntil([&] { return returned->load() == 2; }));
    runMainLoopFor(std::chrono::milliseconds(50)); // let the abandoned refresh come back

    EXPECT_EQ(store->pinnedLocations().size(), 2u);
    EXPECT_EQ(store->presenters().size(), 2u);

    // A re-check of a pin that does not exist starts nothing.
    store->recheckPinnedLocation(model::UUID::random());
    EXPECT_EQ(store->bookmarkRefreshGeneration(), generation + 2);
    EXPECT_FALSE(store->isRefreshingBookmarks());
}

TEST_F(LocationStoreRefreshTests, ActivationRefreshesEveryPin) {
    auto o = options();
    o.bookmarkRefreshResolver = [](const std::vector<PinnedLocation>& pins) {
        std::vector<Outcome> outcomes;
        for (const auto& pin : pins) outcomes.push_back(Outcome::undetermined(pin.id));
        return outcomes;
    };
    auto store = storeWith(o, {folder("A"), folder("B")});
    const auto generation = store->bookmarkRefreshGeneration();

    // Focus moving between our own windows is not an activation; coming back from elsewhere is.
    auto& activity = platform::ApplicationActivity::shared();
    // Only the addresses matter: they stand in as the identities of two windows.
    int w1 = 0, w2 = 0;
    activity.windowDidBecomeActive(&w1);
    ASSERT_TRUE(runMainLoopUntil([&] { return store->bookmarkRefreshGeneration() == generation + 1; }));
    // No loop turn may come between this resign and the next activation. With time in between, the
    // app counts as inactive, as the isActive check further down shows, and the second window
    // would trigger another refresh.
    activity.windowDidResignActive(&w1);
    activity.windowDidBecomeActive(&w2);
    runMainLoopFor(std::chrono::milliseconds(20));
    EXPECT_EQ(store->bookmarkRefreshGeneration(), generation + 1);
    activity.windowDidResignActive(&w2);
    runMainLoopFor(std::chrono::milliseconds(20));
    EXPECT_FALSE(activity.isActive());
    activity.windowDidBecomeActive(&w1);
    ASSERT_TRUE(runMainLoopUntil([&] { return store->bookmarkRefreshGeneration() == generation + 2; }));
    // The tracker is shared by the whole process, so it is left inactive for whichever test runs
    // next.
    activity.windowDidResignActive(&w1);
    runMainLoopFor(std::chrono::milliseconds(20));
}

TEST_F(LocationStoreRefreshTests, ApplyingOutcomes) {
    auto store = storeWith(options(), {folder("A"), folder("B"), folder("C")});
    auto pins = store->pinnedLocations();
    int notified = 0;
    // The first closure reads the pin list, which makes that list the thing observed; the second
    // counts the changes reported.
    auto loop = platform::ObservationLoop::make([&] { (void)store->pinnedLocations(); }, [&] { ++notified; });

    // Same place, not stale: nothing changes.
    std::vector<Outcome> same;
    for (const auto& pin : pins) same.push_back(Outcome::alive(pin.id, {pin.lastKnownPath, false, false}));
    EXPECT_FALSE(store->applyBookmarkRefreshOutcomes(same));
    EXPECT_FALSE(store->applyBookmarkRefreshOutcomes({Outcome::undetermined(pins[0].id)}));
    // Outcomes of pins that went away meanwhile are dropped.
    EXPECT_FALSE(store->applyBookmarkRefreshOutcomes({Outcome::gone(model::UUID::random())}));
    // Notifications may arrive on a later loop turn, so a zero count means little until the loop
    // has run.
    runMainLoopFor(std::chrono::milliseconds(5));
    EXPECT_EQ(notified, 0);

    // Moved elsewhere: followed, the presenter replaced, observers told (the row shows the name).
    fs::rename(dir / "B", dir / "B2");
    auto oldPresenter = store->presenters().at(pins[1].id);
    EXPECT_TRUE(
        store->applyBookmarkRefreshOutcomes({Outcome::alive(pins[1].id, {(dir / "B2").string(), true, false})}));
    EXPECT_EQ(store->pinnedLocations()[1].name, "B2");
    EXPECT_EQ(store->pinnedLocations()[1].lastKnownPath, (dir / "B2").string());
    EXPECT_NE(store->presenters().at(pins[1].id), oldPresenter);
    EXPECT_EQ(store->presenters().at(pins[1].id)->presentedItemURL().path(), (dir / "B2").string());
    ASSERT_TRUE(runMainLoopUntil([&] { return notified >= 1; }));
    loop->setIsActive(false);
}

// Presenters watch the pinned folders; what they see reaches the store.
TEST_F(LocationStoreRefreshTests, PresenterNoticesDriveTheStore) {
    auto o = options(true);
    o.fileTagDebounceDelay = std::chrono::milliseconds(20);
    auto store = storeWith(o, {folder("Deleted"), folder("Moved"), folder("Tagged")});
    const auto pins = store->pinnedLocations();

    // Deleted: the pin goes at once and the list is written.
    fs::remove(dir / "Deleted");
    ASSERT_TRUE(runMainLoopUntil([&] { return store->pinnedLocations().size() == 2; }));
    EXPECT_FALSE(store->pinnedLocationWithID(pins[0].id));
    EXPECT_FALSE(store->presenters().count(pins[0].id));
    EXPECT_EQ(storedPins().size(), 2u);

    // Moved (renamed): the re-check follows it.
    fs::rename(dir / "Moved", dir / "Moved Again");
    ASSERT_TRUE(runMainLoopUntil([&] {
        auto pin = store->pinnedLocationWithID(pins[1].id);
        return pin && pin->lastKnownPath == (dir / "Moved Again").string();
    }));
    EXPECT_EQ(store->pinnedLocationWithID(pins[1].id)->name, "Moved Again");
    // Waited for separately, as the presenter may report its new place later than the pin does.
    ASSERT_TRUE(runMainLoopUntil([&] {
        return store->presenters().at(pins[1].id)->presentedItemURL().path() == (dir / "Moved Again").string();
    }));

    // Attributes changed: the folder's tags are read again.
    const auto tagged = (dir / "Tagged").string();
    // The length 8 covers the text "Red,Work" without its terminating zero. The comma splits it
    // into the two names expected below.
    if (::setxattr(tagged.c_str(), "user.xdg.tags", "Red,Work", 8, 0) != 0) {
        GTEST_SKIP() << "no user xattrs on this file system";
    }
    ASSERT_TRUE(runMainLoopUntil([&] {
        return store->fileTagsForPinnedLocation(FileURL(tagged, true)).names() ==
               std::vector<std::string>{"Red", "Work"};
    }));
    EXPECT_EQ(store->fileTagsForPinnedLocation(FileURL(tagged, true)).primaryLabelNumber(), 6);
}

// A slow refresh leaves one breadcrumb with its pin count and duration, and no path.
TEST_F(LocationStoreRefreshTests, ASlowRefreshLeavesABreadcrumb) {
    struct Sink : model::DiagnosticsBreadcrumbSink {
        std::vector<std::tuple<std::string, std::string, model::BreadcrumbData>> crumbs;
        void addBreadcrumb(const std::string& category, const std::string& message,
                           const model::BreadcrumbData& data) override {
            crumbs.emplace_back(category, message, data);
        }
    };
    auto sink = std::make_shared<Sink>();
    model::setDiagnosticsBreadcrumbSink(sink);
    auto o = options();
    o.bookmarkRefreshResolver = [](const std::vector<PinnedLocation>& pins) {
        // Sleeps a little longer than the 200 ms asserted below, leaving 10 ms of slack for
        // rounding in the measured duration.
        std::this_thread::sleep_for(std::chrono::milliseconds(210));
        std::vector<Outcome> outcomes;
        for (const auto& pin : pins) outcomes.push_back(Outcome::undetermined(pin.id));
        return outcomes;
    };
    auto store = storeWith(o, {folder("A"), folder("B")});
    refreshAndWait(*store);
    // The sink is global, so it is cleared before the assertions, any of which could leave the
    // test early.
    model::setDiagnosticsBreadcrumbSink(nullptr);

    std::vector<model::BreadcrumbData> refreshes;
    for (const auto& [category, message, data] : sink->crumbs) {
        if (category == "location.bookmarks" && message == "refresh_bookmarks") refreshes.push_back(data);
    }
    ASSERT_EQ(refreshes.size(), 1u);
    EXPECT_EQ(std::get<std::int64_t>(refreshes[0].at("pinCount")), 2);
    EXPECT_GE(std::get<std::int64_t>(refreshes[0].at("durationMS")), 200);
    // Both expected keys were found above, so a size of two rules out any further entry.
    EXPECT_EQ(refreshes[0].size(), 2u);
}

} // namespace locationStoreRefreshTests
