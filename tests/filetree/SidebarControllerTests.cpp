/*
 * Drives a real controller and disk loader over temporary folders, with recording fakes for Git
 * status, the wikilink index and the directory watcher. Rooting a folder starts a load that
 * finishes later on the main loop, so the fixture waits for its result before a test goes on. The
 * tests then change the disk, tell the controller or its tree about it, and compare the rows, the
 * URL index and two revision counters with a snapshot taken beforehand. The fake watcher watches
 * nothing, so a test that needs a file system report delivers it by hand.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>
#include <map>

#include "filetree/LiveFileTreeLoader.h"
#include "filetree/SidebarController.h"
#include "filetree/SidebarFileTree.h"
#include "model/SidebarPersistence.h"
#include "platform/Observation.h"
#include "SidebarControllerTestSupport.h"
#include "TestSupport.h"

namespace sidebarControllerTests {

using namespace penvarro;
using filetree::GitStatusSource;
using filetree::LiveFileTreeLoader;
using filetree::SidebarController;
using filetree::SidebarFileTree;
using model::FileNode;
using model::SortCriterion;
using model::SortDirection;
using model::SortPreference;
using platform::FileURL;
namespace fs = std::filesystem;

namespace {

// Records acquire and release in order and keeps use counts, like the registry does.
class RecordingGitStatus : public GitStatusSource {
public:
    // Has no status for any file. The listener list and the refresh count are public so that a
    // test can publish a change itself and see how often the controller asked for a refresh.
    class Service : public GitStatusSource::Service {
    public:
        explicit Service(FileURL folder) : folder_(std::move(folder)) {}
        const FileURL& locationDirectory() const override { return folder_; }
        std::uint64_t addStatusChangeListener(std::function<void(const model::GitStatusChange&)> listener) override {
            return listeners.add(std::move(listener));
        }
        void removeStatusChangeListener(std::uint64_t token) override { listeners.remove(token); }
        void refreshAfterFileSystemChange() override { ++refreshes; }
        std::optional<model::GitFileStatus> status(const FileURL&, bool) const override { return std::nullopt; }
        platform::ListenerList<model::GitStatusChange> listeners;
        int refreshes = 0;

    private:
        FileURL folder_;
    };

    // A service is made when the count for its path is zero and shared after that: two acquires of
    // one folder return the same object and leave the count at 2. Taking the new use before giving
    // up the old one therefore keeps the service alive.
    std::shared_ptr<GitStatusSource::Service> acquire(const FileURL& folder) override {
        log.push_back("acquire " + folder.lastPathComponent());
        auto& entry = services[folder.path()];
        if (entry.second == 0) entry.first = std::make_shared<Service>(folder);
        ++entry.second;
        return entry.first;
    }
    // Each release must match an earlier acquire. The service is dropped, and a stop counted, just
    // when the count comes back to zero; the map entry stays and a later acquire fills it again.
    void release(const FileURL& folder) override {
        log.push_back("release " + folder.lastPathComponent());
        auto& entry = services[folder.path()];
        if (--entry.second == 0) {
            entry.first.reset();
            ++stops;
        }
    }
    // The log holds last path components, which keeps the expected sequences short, while the map
    // goes by full path. Two folders of the same name would look alike in the log but still have
    // separate counts.
    std::vector<std::string> log;
    std::map<std::string, std::pair<std::shared_ptr<Service>, int>> services;
    int stops = 0;
};

// Keeps each root it is given, including an empty one, so that a test can look at the latest and
// at the order.
class RecordingWikilinks : public filetree::WikilinkIndexing {
public:
    void setRoot(std::optional<FileURL> root) override { roots.push_back(root); }
    void rescan() override { ++rescans; }
    void clear() override { ++clears; }
    std::vector<std::optional<FileURL>> roots;
    int rescans = 0;
    int clears = 0;
};

// Does no watching of its own. Tests call the inherited onDirectoryChanged directly, which makes
// the moment and the paths of a report exact. The start count also serves the fixture as the sign
// that a load is complete.
class RecordingWatcher : public platform::DirectoryWatching {
public:
    void start(const std::optional<FileURL>& directory) override {
        watched = directory;
        ++starts;
    }
    void stop() override {
        watched.reset();
        ++stops;
    }
    std::optional<FileURL> watched;
    int starts = 0;
    int stops = 0;
};

class SidebarControllerTest : public ::testing::Test {
protected:
    SidebarControllerTest() {
        // Both settings are written before the controller is made, so it begins with them and does
        // not meet them as a change that calls for a reload.
        settings.setShowHiddenFiles(false);
        settings.setShowUnopenableFiles(true);
        controller = SidebarController::make({watcher, loader, git, wikilinks, &defaults, &settings});
    }
    // Queued loads and revalidations end here, not in the next test.
    void TearDown() override { filetree::tearDownAndDrain(controller); }

    FileURL folder(const std::string& relative) const { return FileURL(dir / relative, true); }
    // Roots the tree and waits until the load has installed it. The watch starts once the tree is in
    // place; the tree's counter is no sign of it, since a changed sort order or an earlier look at the
    // disk moves it before the load is done.
    void root(const std::string& relative) {
        // The count is compared with its earlier value because the URL alone proves nothing when
        // the same folder is rooted twice: the tree already shows it before the second load has
        // run.
        const int startsBefore = watcher->starts;
        controller->setTreeRoot(folder(relative), std::nullopt);
        ASSERT_TRUE(test::runMainLoopUntil([&] {
            return watcher->starts > startsBefore && controller->fileTreeRoot() &&
                   controller->fileTreeRoot()->url() == folder(relative);
        }));
    }
    // Looks in the tree's URL index, not on disk. Null means that the tree does not list the
    // entry, which is also the case for a file inside a folder that has not been read.
    FileNode::Ptr node(const std::string& relative) const {
        auto found = controller->tree().urlNodeIndex.find(FileURL(dir / relative));
        return found == controller->tree().urlNodeIndex.end() ? nullptr : found->second;
    }
    // Opens the folder first and then blocks until its load is over. The result is that of
    // loadChildren: true if something was read, false if there was nothing to do or the reading
    // failed. A node missing from the index fails the test and also gives false.
    bool expand(const std::string& relative) {
        auto target = node(relative);
        EXPECT_TRUE(target) << relative;
        if (!target) return false;
        target->isExpanded = true;
        return platform::runBlocking(controller->loadChildren(target));
    }
    // Lists the direct children in the order of the rows. An unread folder gives the same empty
    // list as an empty one, so tests that care about the difference look at children itself.
    static std::vector<std::string> names(const FileNode::Ptr& node) {
        std::vector<std::string> result;
        if (node && node->children)
            for (const auto& child : *node->children) result.push_back(child->url().lastPathComponent());
        return result;
    }
    struct Counters {
        std::uint64_t content;
        std::uint64_t tree;
    };
    // Copies both values, so a snapshot taken before an operation stays fixed while the tree's own
    // counters move on.
    Counters counters() const {
        return {controller->tree().outlineContentRevision(), controller->tree().treeVersion()};
    }

    // The order of these members matters: defaults needs the directory, settings needs defaults,
    // and the controller is given pointers to both. Members are destroyed in reverse, so the
    // controller reference goes first and the directory last.
    test::TempDir dir;
    platform::Defaults defaults{dir / "defaults.json"};
    model::SidebarSettings settings{defaults};
    std::shared_ptr<RecordingWatcher> watcher = std::make_shared<RecordingWatcher>();
    std::shared_ptr<LiveFileTreeLoader> loader = std::make_shared<LiveFileTreeLoader>();
    std::shared_ptr<RecordingGitStatus> git = std::make_shared<RecordingGitStatus>();
    std::shared_ptr<RecordingWikilinks> wikilinks = std::make_shared<RecordingWikilinks>();
    std::shared_ptr<SidebarController> controller;
};

using SidebarControllerRooting = SidebarControllerTest;
using SidebarControllerMutations = SidebarControllerTest;

TEST_F(SidebarControllerRooting, TwoQuickRootsInstallOnlyTheSecond) {
    dir.write("a/one.md", "x");
    dir.write("b/two.md", "x");
    fs::create_directories(dir / "out");
    // Called directly and not through root(), so the main loop gets no turn between the two
    // requests and the first is already superseded when the second arrives.
    controller->setTreeRoot(folder("a"), std::nullopt);
    root("b");
    // The tree of b is in place by now. The extra time lets a late result for a turn up, which
    // would then show as a wrong root or as a cache entry.
    test::runMainLoopFor(std::chrono::milliseconds(50));
    EXPECT_EQ(controller->fileTreeRoot()->url(), folder("b"));
    EXPECT_EQ(names(controller->fileTreeRoot()), std::vector<std::string>{"two.md"});
    EXPECT_FALSE(controller->tree().fileTreeCache.lookup(model::FileTreeCache::key(folder("a"))))
        << "a dropped result is not cached";
    EXPECT_EQ(watcher->watched, folder("b"));
    EXPECT_TRUE(controller->fileTreeRoot()->isExpanded);
    EXPECT_TRUE(node("b/two.md"));
    EXPECT_EQ(wikilinks->roots.back(), folder("b"));
}

TEST_F(SidebarControllerRooting, CachedRootShowsAtOnceAndIsReplacedOnlyByAChangedReading) {
    dir.write("a/one.md", "x");
    dir.write("b/two.md", "x");
    root("a");
    root("b");
    auto before = counters();
    // No waiting here: the cached tree has to be in place when setTreeRoot returns. Showing it
    // moves the tree counter by one and leaves the content counter alone, as the checks below
    // require before the main loop runs again.
    controller->setTreeRoot(folder("a"), std::nullopt);
    ASSERT_TRUE(controller->fileTreeRoot());
    EXPECT_EQ(controller->fileTreeRoot()->url(), folder("a"));
    EXPECT_EQ(controller->tree().treeVersion(), before.tree + 1);
    EXPECT_EQ(controller->tree().outlineContentRevision(), before.content);
    EXPECT_TRUE(node("a/one.md")) << "the index is rebuilt for the cached tree";

    // A revalidation that reads the folder as cached keeps the cached tree (and the rows made of
    // it); one that reads a change installs the fresh reading.
    const auto cached = controller->fileTreeRoot();
    // This second snapshot is taken after the cached tree was shown, so the step of one that
    // showing it caused is not mistaken for the work of the revalidation.
    const auto shown = counters();
    // Runs one revalidation to its end with the current load generation, so that its reading
    // counts as the latest and the outcome depends on what is on disk alone.
    auto revalidate = [&] {
        platform::runBlocking(internals(controller)
                                  .revalidateCachedTree(folder("a"), cached, internals(controller).treeLoadGeneration(),
                                                        model::FileTreeCache::key(folder("a")), std::nullopt));
    };
    revalidate();
    EXPECT_EQ(controller->fileTreeRoot(), cached);
    EXPECT_EQ(counters().tree, shown.tree);
    EXPECT_EQ(counters().content, shown.content);
    // The cached listing has one.md and the disk now has two.md as well. The readings differ, so a
    // new root object is installed, both counters rise and the cache holds the new root in place
    // of the old.
    dir.write("a/two.md", "x");
    revalidate();
    EXPECT_NE(controller->fileTreeRoot(), cached);
    EXPECT_GT(counters().tree, shown.tree);
    EXPECT_GT(counters().content, shown.content);
    EXPECT_TRUE(node("a/two.md"));
    EXPECT_EQ(controller->tree().fileTreeCache.lookup(model::FileTreeCache::key(folder("a"))),
              controller->fileTreeRoot());
}

TEST_F(SidebarControllerRooting, RootNotifiesOnlyWhenItsURLDiffers) {
    int notified = 0;
    auto track = [&] {
        // A registration is spent by its first notice, which is why track runs again after the
        // first change. Storing the second node for folder a leaves the new registration unspent,
        // so it still reports b. The total is 2; had the first registration stayed active, b would
        // have been counted twice and made it 3.
        platform::withObservationTracking([&] { (void)controller->fileTreeRoot(); }, [&] { ++notified; });
    };
    auto a = FileNode::make(folder("a"), true, false, model::FileOpenability::textEditor);
    auto again = FileNode::make(folder("a"), true, false, model::FileOpenability::textEditor);
    auto b = FileNode::make(folder("b"), true, false, model::FileOpenability::textEditor);
    track();
    controller->tree().setFileTreeRoot(a);
    EXPECT_EQ(notified, 1);
    track();
    controller->tree().setFileTreeRoot(again);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(controller->fileTreeRoot(), again) << "stored silently";
    controller->tree().setFileTreeRoot(b);
    EXPECT_EQ(notified, 2);

    // Pins notify by id alone.
    model::PinnedLocation pin{model::UUID::random(), "Notes", {}, "/n", 0};
    controller->setSelectedPin(pin);
    int pinNotified = 0;
    platform::withObservationTracking([&] { (void)controller->selectedPin(); }, [&] { ++pinNotified; });
    // The copy keeps its id and differs in name alone. The new name must still be stored although
    // nobody is told, and the same registration then reports the change to no pin.
    auto renamed = pin;
    renamed.name = "Renamed";
    controller->setSelectedPin(renamed);
    EXPECT_EQ(pinNotified, 0);
    EXPECT_EQ(controller->selectedPin()->name, "Renamed");
    controller->setSelectedPin(std::nullopt);
    EXPECT_EQ(pinNotified, 1);
}

TEST_F(SidebarControllerRooting, GitServiceIsAcquiredBeforeTheOldOneIsReleased) {
    dir.write("a/one.md", "x");
    dir.write("b/two.md", "x");
    root("a");
    root("a");
    EXPECT_EQ(git->stops, 0) << "rooting again at the same folder keeps its service";
    root("b");
    // Rooting a twice takes its count to 1, then 2, then back to 1, so nothing stops. Moving to b
    // acquires b first and then brings a to zero, the single stop. Releasing first on the second
    // rooting would have stopped the service of a and started another.
    EXPECT_EQ(git->log, (std::vector<std::string>{"acquire a", "acquire a", "release a", "acquire b", "release a"}));
    EXPECT_EQ(git->stops, 1);

    // Published status goes to the tree's views as it is, and moves none of the tree's counters.
    auto before = counters();
    std::vector<model::GitStatusChange> told;
    const auto token = controller->addGitStatusListener(
        [&](const model::GitStatusChange& change) { told.push_back(change); });
    // The cast holds because the service came from this fixture's fake, which makes no other kind.
    auto service = std::static_pointer_cast<RecordingGitStatus::Service>(controller->gitStatusService());
    model::GitStatusChange change;
    change.files.emplace((dir.path() / "b" / "two.md").string(), model::GitFileStatus::modified);
    service->listeners.tell(change);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].files, change.files);
    EXPECT_EQ(controller->tree().outlineContentRevision(), before.content);
    EXPECT_EQ(controller->tree().treeVersion(), before.tree);
    controller->removeGitStatusListener(token);

    controller->clearTree();
    EXPECT_EQ(git->log.back(), "release b");
    EXPECT_FALSE(controller->gitStatusService());
    EXPECT_FALSE(watcher->watched);
    EXPECT_FALSE(controller->fileTreeRoot());

    // Rooted once more so that tearDown has a service to release and a watch to stop. The
    // fixture's TearDown calls tearDown again after this test, so the controller has to bear a
    // second call.
    root("a");
    int stopsBefore = watcher->stops;
    controller->tearDown();
    EXPECT_EQ(git->log.back(), "release a");
    EXPECT_EQ(watcher->stops, stopsBefore + 1);
    EXPECT_EQ(wikilinks->clears, 1);
    EXPECT_EQ(controller->tree().fileTreeCache.count(), 0u);
}

// The cases run in order on one tree and build on each other. Removing b.md needs t/sub to have
// been opened by the first case, and the case without a root comes last because it drops the tree.
TEST_F(SidebarControllerRooting, CountersMoveAsEachOperationRequires) {
    dir.write("t/a.md", "x");
    dir.write("t/sub/b.md", "x");
    dir.write("t/sub/c.md", "x");
    root("t");
    struct Case {
        // The two numbers are exact steps, not lower limits: an operation that bumps a counter
        // twice fails just as one that forgets it.
        const char* name;
        std::function<void()> run;
        int content;
        int tree;
        std::optional<std::vector<std::string>> changed; // none: reload everything
    };
    const std::string t = (dir / "t").string();
    // Where the tree counter does not move, the expected set is the one left by the case before.
    // Tags outside the tree still show t/sub from the removal, and the empty commit still shows
    // a.md from the tag refresh.
    const Case cases[] = {
        {"expand", [&] { expand("t/sub"); }, 1, 1, std::vector<std::string>{t + "/sub"}},
        {"create",
         [&] {
             dir.write("t/new.md", "x");
             controller->tree().handleFileCreated(FileURL(dir / "t/new.md"), false);
         },
         1, 1, std::vector<std::string>{t}},
        {"remove", [&] { controller->tree().handleFileRemoved(FileURL(dir / "t/sub/b.md")); }, 1, 1,
         std::vector<std::string>{t + "/sub"}},
        {"tags outside the tree", [&] { controller->refreshFileTags({FileURL(dir / "elsewhere.md")}); }, 1, 0,
         std::vector<std::string>{t + "/sub"}},
        {"tags of a node", [&] { controller->refreshFileTags({FileURL(dir / "t/a.md")}); }, 1, 1,
         std::vector<std::string>{t + "/a.md"}},
        {"empty commit", [&] { controller->tree().commitTreeChange({}); }, 0, 0, std::vector<std::string>{t + "/a.md"}},
        {"no root", [&] { controller->setTreeRoot(std::nullopt, std::nullopt); }, 1, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        auto before = counters();
        c.run();
        EXPECT_EQ(controller->tree().outlineContentRevision() - before.content, static_cast<std::uint64_t>(c.content))
            << c.name;
        EXPECT_EQ(controller->tree().treeVersion() - before.tree, static_cast<std::uint64_t>(c.tree)) << c.name;
        // Without a set there is nothing to compare, and reading through the empty optional
        // further down would be invalid.
        if (!c.changed) {
            EXPECT_FALSE(controller->tree().lastChangedNodeURLs) << c.name;
            continue;
        }
        ASSERT_TRUE(controller->tree().lastChangedNodeURLs) << c.name;
        SidebarController::URLSet expected;
        for (const auto& path : *c.changed) expected.insert(FileURL(path));
        EXPECT_EQ(*controller->tree().lastChangedNodeURLs, expected) << c.name;
    }
}

TEST_F(SidebarControllerRooting, SortAndOpenFoldersArePersistedPerRoot) {
    dir.write("t/a.md", "x");
    dir.write("t/b.md", "x");
    dir.write("t/sub/c.md", "x");
    dir.write("t/sub/d.md", "x");
    root("t");
    EXPECT_EQ(names(controller->fileTreeRoot()), (std::vector<std::string>{"sub", "a.md", "b.md"}));

    // Expanding records the open folders; the next rooting opens them again.
    ASSERT_TRUE(expand("t/sub"));
    controller->setDirectoryExpanded();
    const auto key = model::SidebarPersistence::expandedDirsKey(folder("t"));
    // Either way of storing the list is accepted; the test cares that something is kept under this
    // root's key, not about its format.
    EXPECT_TRUE(defaults.objectForKey(key) || defaults.dataForKey(key));
    EXPECT_TRUE(controller->tree().pendingExpandedURLs.count(FileURL(dir / "t/sub")));

    // With the last field false, folders are sorted among the files. In descending order sub comes
    // before b.md and a.md by its name, so the folder is still on top in the rows expected below.
    SortPreference byNameDescending{SortCriterion::name, SortDirection::descending, false};
    // Taken before the change, because the new order arrives with a reload on the main loop. A
    // counter above this value is the sign that the reload has been installed.
    auto version = controller->tree().treeVersion();
    controller->setSortPreference(byNameDescending);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller->tree().treeVersion() > version; }));
    EXPECT_EQ(names(controller->fileTreeRoot()), (std::vector<std::string>{"sub", "b.md", "a.md"}));
    EXPECT_EQ(model::SidebarPersistence::loadSortPreference(folder("t"), defaults), byNameDescending);
    EXPECT_TRUE(node("t/sub")->isExpanded) << "open folders survive the reload";

    // The same preference again does nothing.
    version = controller->tree().treeVersion();
    controller->setSortPreference(byNameDescending);
    // A reload would come later on the main loop, so an unchanged counter means something only
    // after the loop has had time to run.
    test::runMainLoopFor(std::chrono::milliseconds(20));
    EXPECT_EQ(controller->tree().treeVersion(), version);

    // Closing every folder removes the stored list.
    node("t/sub")->isExpanded = false;
    controller->setDirectoryExpanded();
    EXPECT_FALSE(defaults.objectForKey(key));
    EXPECT_FALSE(defaults.dataForKey(key));
    EXPECT_TRUE(controller->tree().pendingExpandedURLs.empty());
}

TEST_F(SidebarControllerRooting, SettingsChangeEmptiesTheCacheAndReloads) {
    dir.write("t/a.md", "x");
    dir.write("t/.hidden.md", "x");
    root("t");
    EXPECT_EQ(names(controller->fileTreeRoot()), std::vector<std::string>{"a.md"});
    auto version = controller->tree().treeVersion();
    // Nothing roots the folder again after this line. The controller has to notice the change
    // itself and read t anew, which takes the rows from one to two.
    settings.setShowHiddenFiles(true);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return names(controller->fileTreeRoot()).size() == 2; }));
    EXPECT_GT(controller->tree().treeVersion(), version);
}

TEST_F(SidebarControllerRooting, FileSystemReportsRefreshTheTouchedFolders) {
    // Without a tree the report still reaches the index, Git and the window.
    int hooks = 0;
    controller->onFileSystemChange = [&] { ++hooks; };
    // No folder has been rooted yet. The rescan and the hook are checked straight after the call,
    // so both have to happen before the report returns.
    watcher->onDirectoryChanged({FileURL(dir / "x.md")});
    EXPECT_EQ(wikilinks->rescans, 1);
    EXPECT_EQ(hooks, 1);

    dir.write("t/a.md", "x");
    dir.write("t/sub/b.md", "x");
    dir.write("t/sub/c.md", "x");
    root("t");
    ASSERT_TRUE(expand("t/sub"));
    auto service = std::static_pointer_cast<RecordingGitStatus::Service>(controller->gitStatusService());
    dir.write("t/sub/new.md", "x");
    auto version = controller->tree().treeVersion();
    // The report names a file, but the refresh works on folders: new.md lies in the loaded t/sub,
    // so that folder is read again and is the one entry in the changed set, without its parent t.
    watcher->onDirectoryChanged({FileURL(dir / "t/sub/new.md")});
    EXPECT_EQ(service->refreshes, 1);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller->tree().treeVersion() > version; }));
    EXPECT_EQ(names(node("t/sub")), (std::vector<std::string>{"b.md", "c.md", "new.md"}));
    EXPECT_EQ(*controller->tree().lastChangedNodeURLs, SidebarController::URLSet{FileURL(dir / "t/sub")});

    // Paths outside the tree start nothing.
    version = controller->tree().treeVersion();
    watcher->onDirectoryChanged({FileURL(dir / "elsewhere/y.md")});
    test::runMainLoopFor(std::chrono::milliseconds(30));
    EXPECT_EQ(controller->tree().treeVersion(), version);
}

// That root() returns without a failure is part of the test: the load has to end and the watch has
// to start even where there is no folder to list. The children stay absent instead of becoming an
// empty list.
TEST_F(SidebarControllerRooting, MissingOrPlainFileRootGivesAnExpandedRootWithoutRows) {
    dir.write("file.md", "x");
    for (const auto& target : {std::string("missing"), std::string("file.md")}) {
        root(target);
        EXPECT_TRUE(controller->fileTreeRoot()->isExpanded) << target;
        EXPECT_FALSE(controller->fileTreeRoot()->children) << target;
    }
}

TEST_F(SidebarControllerMutations, InsertKeepsEachSortOrder) {
    dir.write("t/b.md", "x");
    dir.write("t/d.md", "x");
    dir.write("t/f.md", "x");
    dir.write("t/zdir/x.md", "x");
    dir.write("t/zdir/y.md", "x");
    struct Case {
        SortPreference preference;
        std::vector<std::string> expected;
    };
    // The last field puts folders first: when true, zdir leads in both directions, and when false
    // it is sorted by name and ends up after f.md. Under the extension order zdir leads because it
    // has no extension, and the files, which share one, follow by name.
    const Case cases[] = {
        {{SortCriterion::name, SortDirection::ascending, true}, {"zdir", "b.md", "c.md", "d.md", "f.md"}},
        {{SortCriterion::name, SortDirection::descending, true}, {"zdir", "f.md", "d.md", "c.md", "b.md"}},
        {{SortCriterion::name, SortDirection::ascending, false}, {"b.md", "c.md", "d.md", "f.md", "zdir"}},
        // A new entry counts as made just now: newest first puts it on top.
        {{SortCriterion::dateModified, SortDirection::descending, false}, {"c.md", "zdir", "f.md", "d.md", "b.md"}},
        {{SortCriterion::extension, SortDirection::ascending, false}, {"zdir", "b.md", "c.md", "d.md", "f.md"}},
    };
    // Gives b.md, d.md, f.md and zdir the times 1000, 2000, 3000 and 4000, so newest first reads
    // zdir, f, d, b below the new c.md. The folder is stamped after its files were written, and
    // creating c.md later touches the time of t, not of zdir.
    long stamp = 1000;
    for (const char* name : {"t/b.md", "t/d.md", "t/f.md", "t/zdir"}) {
        struct timespec times[2] = {{stamp, 0}, {stamp, 0}};
        ::utimensat(AT_FDCWD, (dir / name).c_str(), times, 0);
        stamp += 1000;
    }
    for (const auto& c : cases) {
        // Takes away the file made by the previous round. In the first round there is none, and
        // remove then just returns false.
        fs::remove(dir / "t/c.md");
        // The preference is stored before the folder is rooted, since rooting reads it. Emptying
        // the cache makes that load start from the disk and not from the tree of the round before,
        // which was sorted otherwise and lists c.md.
        model::SidebarPersistence::saveSortPreference(c.preference, folder("t"), defaults);
        controller->tree().fileTreeCache.removeAll();
        root("t");
        // Written after the load, so the listing cannot contain it and the row has to come from
        // the insertion.
        dir.write("t/c.md", "x");
        EXPECT_TRUE(controller->handleFileCreated(FileURL(dir / "t/c.md"), false));
        EXPECT_EQ(names(controller->fileTreeRoot()), c.expected) << rawValue(c.preference.criterion);
        EXPECT_FALSE(controller->handleFileCreated(FileURL(dir / "t/c.md"), false)) << "never listed twice";
        // Its dates come from a look at the disk in the background; the place stays.
        EXPECT_TRUE(test::runMainLoopUntil([&] {
            auto made = node("t/c.md");
            return made && made->cachedModificationDate.has_value();
        }));
        // Checked a second time because the dates read from disk could move the row, above all in
        // the order by modification date.
        EXPECT_EQ(names(controller->fileTreeRoot()), c.expected) << rawValue(c.preference.criterion);
    }
}

TEST_F(SidebarControllerMutations, RemovedNodesGoBackWhereTheyWere) {
    dir.write("t/a.md", "x");
    dir.write("t/b.md", "x");
    dir.write("t/c.md", "x");
    root("t");
    auto removed = controller->tree().handleFileRemoved(FileURL(dir / "t/b.md"));
    ASSERT_TRUE(removed);
    // The list was a, b, c, so b.md stood at index 1. The record carries this index and the
    // parent's URL, which is what putting it back relies on.
    EXPECT_EQ(removed->originalIndex, 1u);
    EXPECT_EQ(removed->parentURL, folder("t"));
    EXPECT_FALSE(node("t/b.md"));
    EXPECT_TRUE(controller->tree().restoreRemovedNode(*removed));
    EXPECT_EQ(names(controller->fileTreeRoot()), (std::vector<std::string>{"a.md", "b.md", "c.md"}));
    EXPECT_TRUE(node("t/b.md"));
    EXPECT_FALSE(controller->tree().restoreRemovedNode(*removed)) << "already back";

    // An index beyond the end appends.
    auto c = controller->tree().handleFileRemoved(FileURL(dir / "t/c.md"));
    // With c.md (index 2) and a.md (index 0) gone, just b.md is left. Restoring c.md at index 2 in
    // a list of one goes beyond the end, so it is appended; a.md stays out.
    auto a = controller->tree().handleFileRemoved(FileURL(dir / "t/a.md"));
    ASSERT_TRUE(c && a);
    EXPECT_TRUE(controller->tree().restoreRemovedNode(*c));
    EXPECT_EQ(names(controller->fileTreeRoot()), (std::vector<std::string>{"b.md", "c.md"}));

    // The root itself is not in any loaded folder.
    EXPECT_FALSE(controller->tree().handleFileRemoved(folder("t")));
}

TEST_F(SidebarControllerMutations, RestoringIntoAnUnreadFolderReadsItOnExpand) {
    dir.write("t/sub/a.md", "x");
    dir.write("t/sub/b.md", "x");
    dir.write("t/other.md", "x");
    root("t");
    ASSERT_TRUE(expand("t/sub"));
    auto removed = controller->tree().handleFileRemoved(FileURL(dir / "t/sub/a.md"));
    ASSERT_TRUE(removed);
    // The folder is read afresh elsewhere and its children dropped.
    node("t/sub")->children.reset();
    node("t/sub")->isExpanded = false;
    // Counts as a success although no row is inserted: the folder is opened and marked, and the
    // load below finds a.md on disk next to b.md.
    EXPECT_TRUE(controller->tree().restoreRemovedNode(*removed));
    auto sub = node("t/sub");
    EXPECT_FALSE(sub->children) << "no one-entry list for a folder that was never read";
    EXPECT_TRUE(sub->needsReload);
    EXPECT_TRUE(sub->isExpanded);
    EXPECT_TRUE(platform::runBlocking(controller->loadChildren(sub)));
    EXPECT_EQ(names(sub), (std::vector<std::string>{"a.md", "b.md"}));
    EXPECT_FALSE(platform::runBlocking(controller->loadChildren(sub))) << "loaded and not marked: nothing to do";
}

TEST_F(SidebarControllerMutations, MovingAFolderRekeysItsSubtree) {
    dir.write("t/old/a.md", "x");
    dir.write("t/old/b.md", "x");
    dir.write("t/other.md", "x");
    root("t");
    ASSERT_TRUE(expand("t/old"));
    ASSERT_TRUE(node("t/old/a.md"));
    fs::rename(dir / "t/old", dir / "t/renamed");
    auto before = counters();
    EXPECT_TRUE(controller->handleFileMoved(FileURL(dir / "t/old"), FileURL(dir / "t/renamed")));
    EXPECT_EQ(controller->tree().treeVersion(), before.tree + 1);
    EXPECT_EQ(*controller->tree().lastChangedNodeURLs, SidebarController::URLSet{folder("t")});
    EXPECT_FALSE(node("t/old"));
    // The keys of everything below the folder have to go along with its own. A leftover entry
    // would let a lookup return a node for a path that no longer exists.
    EXPECT_FALSE(node("t/old/a.md"));
    auto renamed = node("t/renamed");
    ASSERT_TRUE(renamed);
    EXPECT_TRUE(renamed->isDirectory());
    // The old node was open with two rows, but the moved one starts collapsed and unread, so its
    // children are read under their new paths when it is next opened.
    EXPECT_FALSE(renamed->children);
    EXPECT_FALSE(renamed->isExpanded);

    // Same place or both outside the tree: nothing moves.
    before = counters();
    // The "./" makes the two spellings differ as text while they name the same file, so paths have
    // to be compared in normalised form.
    EXPECT_FALSE(controller->handleFileMoved(FileURL(dir / "t/other.md"), FileURL(dir / "t/./other.md")));
    EXPECT_FALSE(controller->handleFileMoved(FileURL(dir / "x/1.md"), FileURL(dir / "y/2.md")));
    EXPECT_EQ(controller->tree().treeVersion(), before.tree);
    EXPECT_EQ(controller->tree().outlineContentRevision(), before.content);

    // Into a folder that was never read: it leaves, and the folder is marked for reading.
    fs::rename(dir / "t/other.md", dir / "t/renamed/other.md");
    EXPECT_TRUE(controller->handleFileMoved(FileURL(dir / "t/other.md"), FileURL(dir / "t/renamed/other.md")));
    // This is the node fetched before the second move, so the marks were set on the existing
    // object and not on a replacement. Both folders are in the changed set: t lost a row and
    // renamed has to be read.
    EXPECT_TRUE(renamed->needsReload);
    EXPECT_TRUE(renamed->isExpanded);
    EXPECT_EQ(*controller->tree().lastChangedNodeURLs, (SidebarController::URLSet{folder("t"), folder("t/renamed")}));
}

TEST_F(SidebarControllerMutations, CreatedEntriesOutsideLoadedFoldersChangeLittle) {
    dir.write("t/sub/a.md", "x");
    dir.write("t/sub/b.md", "x");
    dir.write("t/c.md", "x");
    root("t");
    auto before = counters();
    EXPECT_FALSE(controller->tree().handleFileCreated(FileURL(dir / "elsewhere/x.md"), false));
    EXPECT_EQ(controller->tree().treeVersion(), before.tree);
    // An unread folder is marked, and the result says nothing was inserted.
    dir.write("t/sub/new.md", "x");
    EXPECT_FALSE(controller->tree().handleFileCreated(FileURL(dir / "t/sub/new.md"), false));
    EXPECT_TRUE(node("t/sub")->needsReload);
    // The snapshot is from before both calls: the path outside added nothing, and marking the
    // unread folder is the one step. A false result therefore does not mean that the tree is
    // unchanged.
    EXPECT_EQ(controller->tree().treeVersion(), before.tree + 1);
    // A folder that cannot be examined takes the caller's flag.
    EXPECT_TRUE(controller->tree().handleFileCreated(FileURL(dir / "t/ghost"), true));
    EXPECT_TRUE(node("t/ghost")->isDirectory());
}

TEST_F(SidebarControllerMutations, TagRefreshUpdatesNodesAndTheRoot) {
    dir.write("t/a.md", "x");
    root("t");
    ASSERT_EQ(::setxattr((dir / "t/a.md").c_str(), "user.xdg.tags", "Red", 3, 0), 0);
    ASSERT_EQ(::setxattr((dir / "t").c_str(), "user.xdg.tags", "Blue", 4, 0), 0);
    // The root is no child of a listed folder, yet its tags have to be refreshed too. Both URLs go
    // in one call and both end up in the changed set.
    controller->refreshFileTags({FileURL(dir / "t/a.md"), folder("t")});
    EXPECT_EQ(node("t/a.md")->fileTags.names(), std::vector<std::string>{"Red"});
    EXPECT_EQ(controller->fileTreeRoot()->fileTags.names(), std::vector<std::string>{"Blue"});
    EXPECT_EQ(*controller->tree().lastChangedNodeURLs,
              (SidebarController::URLSet{FileURL(dir / "t/a.md"), folder("t")}));
}

TEST_F(SidebarControllerMutations, ExpandingAChainHeadLoadsItsTail) {
    dir.write("t/x.md", "x");
    dir.write("t/head/mid/tail/a.md", "x");
    dir.write("t/head/mid/tail/b.md", "x");
    dir.write("t/head2/only/c.md", "x");
    dir.write("t/head2/only/d.md", "x");
    root("t");
    // head was not pre-read (t holds several entries): the expand reads head, whose listing
    // pre-reads the chain below it.
    EXPECT_TRUE(expand("t/head"));
    EXPECT_EQ(names(node("t/head/mid/tail")), (std::vector<std::string>{"a.md", "b.md"}));
    EXPECT_FALSE(expand("t/head")) << "the chain's end is loaded";
    // Just the tail is marked, while the load is asked of head. Whether there is work to do is
    // decided at the end of the chain, so the mark is found and e.md joins the two files.
    node("t/head/mid/tail")->needsReload = true;
    dir.write("t/head/mid/tail/e.md", "x");
    EXPECT_TRUE(expand("t/head")) << "a marked tail is read again";
    EXPECT_EQ(names(node("t/head/mid/tail")).size(), 3u);
    // A failed load returns false and leaves the mark cleared.
    EXPECT_TRUE(expand("t/head2"));
    auto only = node("t/head2/only");
    // The folder is deleted behind the tree's back, so the reading fails. The mark is cleared all
    // the same and the two old rows stay, which means that the same load is not tried again on
    // account of that mark.
    fs::remove_all(dir / "t/head2");
    only->needsReload = true;
    EXPECT_FALSE(platform::runBlocking(controller->loadChildren(node("t/head2"))));
    EXPECT_FALSE(only->needsReload);
    EXPECT_EQ(only->children->size(), 2u);
}

TEST_F(SidebarControllerMutations, DeepestLoadedDirectoryAndReloadMarks) {
    dir.write("t/a/b/c.md", "x");
    dir.write("t/a/d.md", "x");
    dir.write("t/e.md", "x");
    root("t");
    // One cache serves all the lookups below. It is keyed by node address, so its entries hold
    // good just as long as those nodes live; rootNode keeps the tree alive through the test.
    std::unordered_map<const FileNode*, std::string> cache;
    auto rootNode = controller->fileTreeRoot();
    const std::string inside = (dir / "t/a/b/c.md").string();
    EXPECT_EQ(SidebarFileTree::deepestLoadedDirectory(inside, rootNode, cache), rootNode) << "a is not read";
    ASSERT_TRUE(expand("t/a"));
    // The path runs through a and b. After the expand a is read and b is not, so the search ends
    // at a. A path outside the tree gives null, and so does a search that starts at a file.
    EXPECT_EQ(SidebarFileTree::deepestLoadedDirectory(inside, rootNode, cache), node("t/a"));
    EXPECT_FALSE(SidebarFileTree::deepestLoadedDirectory((dir / "elsewhere").string(), rootNode, cache));
    EXPECT_FALSE(SidebarFileTree::deepestLoadedDirectory(inside, node("t/e.md"), cache));

    // Folder a is loaded but closed, so it is marked and will be read when next opened. Folder b
    // has no rows that could be out of date and needs no mark.
    node("t/a")->isExpanded = false;
    SidebarFileTree::markCollapsedFoldersForReload(rootNode);
    EXPECT_TRUE(node("t/a")->needsReload);
    EXPECT_FALSE(rootNode->needsReload) << "expanded folders are walked, not marked";
    EXPECT_FALSE(node("t/a/b")->needsReload) << "never read";
}

} // namespace

} // namespace sidebarControllerTests
