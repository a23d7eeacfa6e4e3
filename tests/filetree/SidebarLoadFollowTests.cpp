/*
 * Drives a SidebarController over real folders in a temporary directory and checks which tree it
 * shows, caches, re-reads or follows to. Folder reads go through the live loader inside a wrapper
 * that counts them and can hold re-reads at a gate, while the watcher and the wikilink index are
 * recorders that a test fires or inspects. The usual path is to write files, call the controller
 * or the watcher's callback, pump the main loop until the asynchronous work has landed, then
 * compare nodes, counters, pins and reveals. A tree must be loaded before its subfolders can be
 * expanded or reported on, and a controller must be drained before its test ends.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>

#include "filetree/LiveFileTreeLoader.h"
#include "filetree/SidebarController.h"
#include "filetree/SidebarFileTree.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/TemporaryDirectory.h"
#include "SidebarControllerTestSupport.h"
#include "TestSupport.h"

namespace sidebarLoadFollowTests {

using namespace penvarro;
using filetree::LiveFileTreeLoader;
using filetree::SidebarController;
using filetree::SidebarFileTree;
using model::FileNode;
using model::PinnedLocation;
using platform::FileURL;
namespace fs = std::filesystem;

namespace {

// Keeps a count of rescans, so a test can tell that a change report reached the index even when
// the tree itself had nothing to re-read.
class RecordingWikilinks : public filetree::WikilinkIndexing {
public:
    void setRoot(std::optional<FileURL> root) override { roots.push_back(root); }
    void rescan() override { ++rescans; }
    void clear() override {}
    std::vector<std::optional<FileURL>> roots;
    int rescans = 0;
};

// Does no watching of its own: a test plays the file system by calling onDirectoryChanged. The
// last started folder stays in watched until stop() empties it, which lets a test check that the
// watch follows the shown root.
class RecordingWatcher : public platform::DirectoryWatching {
public:
    void start(const std::optional<FileURL>& directory) override {
        watched = directory;
        ++starts;
    }
    void stop() override { watched.reset(); }
    std::optional<FileURL> watched;
    int starts = 0;
};

// The real loader behind a seam that counts reads per folder and can hold re-reads back.
class CountingLoader : public filetree::FileTreeLoading {
public:
    // The folder is taken by value because a coroutine may outlive the caller's statement; a
    // reference could dangle after the first suspension. The count is keyed by path, so reads of
    // different folders stay apart.
    platform::Task<filetree::FileTreeLoadResult> loadChildren(FileURL folder, model::SortPreference preference,
                                                              filetree::FileTreeLoadOptions options) override {
        ++loads[folder.path()];
        auto work = live.loadChildren(folder, preference, options);
        co_return co_await std::move(work);
    }
    platform::Task<std::optional<FileNode::Ptr>> refreshTree(FileURL folder, FileNode::Ptr previous,
                                                             model::SortPreference preference,
                                                             filetree::FileTreeLoadOptions options) override {
        ++refreshes[folder.path()];
        // Raised before the gate and lowered after the live read has returned, so running covers
        // held calls as well. Two re-reads waiting at the gate give running == 2, and a test can
        // wait for that number to know both have begun.
        ++running;
        maxRunning = std::max(maxRunning, running);
        // Read once, on entry. Clearing the flag later lets new calls through but does not free a
        // call that already waits; that takes gate.set().
        if (holdRefreshes) {
            // The waiting call keeps its own handle to the event in the coroutine frame. The tests
            // release it by setting the member, so a copy has to share its state with the
            // original.
            auto gate = this->gate;
            co_await gate.wait();
        }
        auto work = live.refreshTree(folder, previous, preference, options);
        auto result = co_await std::move(work);
        --running;
        co_return result;
    }
    // Sums over all folders. Looking a path up with refreshes[path] may insert a zero entry, which
    // leaves this total unchanged.
    int refreshCount() const {
        int total = 0;
        for (const auto& [path, count] : refreshes) total += count;
        return total;
    }

    LiveFileTreeLoader live;
    std::map<std::string, int> loads;
    std::map<std::string, int> refreshes;
    int running = 0;
    int maxRunning = 0;
    bool holdRefreshes = false;
    platform::AsyncEvent gate;
};

// Each call draws a new random id, so two pins on one folder are still two different pins. The
// folder need not exist, since just its path text is stored.
PinnedLocation makePin(const std::string& name, const fs::path& folder) {
    PinnedLocation pin;
    pin.id = model::UUID::random();
    pin.name = name;
    pin.lastKnownPath = folder.string();
    return pin;
}

// Gives each test its own folder, settings file, recorders and controller. The controller is made
// in the constructor body, after the members it is handed have been initialised.
class SidebarTest : public ::testing::Test {
protected:
    SidebarTest() {
        // Both settings are fixed before the controller exists, so it starts from known values; a
        // test that needs hidden files shown switches them on itself.
        settings.setShowHiddenFiles(false);
        settings.setShowUnopenableFiles(true);
        controller = makeController(watcher);
    }
    // Queued loads and revalidations end here, not in the next test.
    void TearDown() override { filetree::tearDownAndDrain(controller); }

    // Further controllers made here share the fixture's loader, index, defaults and settings, the
    // last two by plain pointer, so they must be finished before the fixture goes away. A test
    // that makes an extra controller has to drain it itself.
    std::shared_ptr<SidebarController> makeController(std::shared_ptr<platform::DirectoryWatching> directoryWatcher,
                                                      std::optional<std::vector<fs::path>> temporary = std::nullopt) {
        SidebarController::Dependencies dependencies{
            std::move(directoryWatcher), loader, nullptr, wikilinks, &defaults, &settings};
        // Unless a test passes its own list, the one temporary folder is "tmp" inside the test
        // directory. With the machine's list, a test directory lying below one of those folders
        // would not be followed at all. The choice depends on presence, so an empty list passed in
        // stays empty.
        dependencies.temporaryDirectories = temporary ? temporary : std::vector<fs::path>{dir / "tmp"};
        return SidebarController::make(std::move(dependencies));
    }

    FileURL folder(const std::string& relative) const { return FileURL(dir / relative, true); }
    FileURL file(const std::string& relative) const { return FileURL(dir / relative); }
    // Waits until the tree is installed at `relative`.
    bool settledAt(const std::string& relative) {
        // Needs loaded children as well as the right URL, so it cannot succeed for a folder that
        // could not be read; root() is the helper for that case.
        return test::runMainLoopUntil([&] {
            return controller->fileTreeRoot() && controller->fileTreeRoot()->url() == folder(relative) &&
                   controller->fileTreeRoot()->children.has_value();
        });
    }
    void root(const std::string& relative) {
        // The version is taken before the request, so the wait needs a tree installed after it.
        // Comparing the URL alone would pass at once when the same folder is already shown, as
        // happens when a case leaves "b" in place and the next one calls root("b") again.
        auto before = controller->tree().treeVersion();
        controller->setTreeRoot(folder(relative), std::nullopt);
        // A failed ASSERT returns from this helper, not from the test that called it, so the test
        // goes on to its own checks.
        ASSERT_TRUE(test::runMainLoopUntil([&] {
            return controller->tree().treeVersion() > before && controller->fileTreeRoot() &&
                   controller->fileTreeRoot()->url() == folder(relative);
        }));
    }
    FileNode::Ptr node(const std::string& relative) const {
        // Folders and files are both looked up by a URL without the directory flag. The index
        // knows loaded entries, so the result is null for anything below a folder that has not
        // been read yet.
        auto found = controller->tree().urlNodeIndex.find(FileURL(dir / relative));
        return found == controller->tree().urlNodeIndex.end() ? nullptr : found->second;
    }
    bool expand(const std::string& relative) {
        // The parent has to be loaded first, or there is no node to find: "r/alpha" comes before
        // "r/alpha/deep". The flag is set before the load, and the load runs to its end before
        // this returns.
        auto target = node(relative);
        EXPECT_TRUE(target) << relative;
        if (!target) return false;
        target->isExpanded = true;
        return platform::runBlocking(controller->loadChildren(target));
    }
    // Keeps the order of the children, so callers can check sorting too. A null node, a folder not
    // yet read and an empty folder all give an empty list.
    static std::vector<std::string> names(const FileNode::Ptr& node) {
        std::vector<std::string> result;
        if (node && node->children)
            for (const auto& child : *node->children) result.push_back(child->url().lastPathComponent());
        return result;
    }
    // Taken as a pair so that one comparison catches a move of either counter. Equal pairs before
    // and after a step mean that the step changed nothing in the outline.
    std::pair<std::uint64_t, std::uint64_t> counters() const {
        return {controller->tree().outlineContentRevision(), controller->tree().treeVersion()};
    }
    // Reports `paths` as the watcher would and waits for the refresh it starts to end.
    void report(const std::vector<std::string>& paths) {
        SidebarController::URLSet urls;
        for (const auto& path : paths) urls.insert(FileURL(dir / path));
        watcher->onDirectoryChanged(urls);
        // No task, or one that has finished, ends the wait, so a report that starts no refresh
        // returns at once. While re-reads are held at the gate this could not succeed, which is
        // why those tests call the watcher's callback directly.
        ASSERT_TRUE(test::runMainLoopUntil(
            [&] { return !internals(controller).refreshTask() || internals(controller).refreshTask()->isFinished(); }));
    }
    // Asks for the choice of folders alone, against the tree now shown, without starting a
    // refresh. Paths beginning with "/" are taken as they are, others are put below the test
    // directory, and the answers are made relative to it again.
    std::vector<std::string> refreshList(const std::vector<std::string>& paths) const {
        SidebarController::URLSet urls;
        for (const auto& path : paths) urls.insert(path.starts_with("/") ? FileURL(path) : FileURL(dir / path));
        std::vector<std::string> result;
        for (const auto& url : SidebarFileTree::directoriesToRefresh(urls, controller->fileTreeRoot()))
            result.push_back(fs::relative(url.fsPath(), dir.path()).string());
        return result;
    }

    // Declared first because the members after it build on its path. Members are destroyed in
    // reverse order, so the directory outlasts the settings and the controller.
    test::TempDir dir;
    platform::Defaults defaults{dir / "defaults.json"};
    model::SidebarSettings settings{defaults};
    std::shared_ptr<RecordingWatcher> watcher = std::make_shared<RecordingWatcher>();
    std::shared_ptr<CountingLoader> loader = std::make_shared<CountingLoader>();
    std::shared_ptr<RecordingWikilinks> wikilinks = std::make_shared<RecordingWikilinks>();
    std::shared_ptr<SidebarController> controller;
};

using SidebarLoadRefresh = SidebarTest;
using SidebarFollow = SidebarTest;
using SidebarEndToEnd = SidebarTest;

// --- Loading and refresh ---

TEST_F(SidebarLoadRefresh, ResultsAreDroppedByGenerationPinRootAndCancellation) {
    dir.write("a/one.md", "x");
    dir.write("b/two.md", "x");
    const auto pin = makePin("A", dir / "a");
    const std::string keyA = model::FileTreeCache::key(folder("a"));
    const std::string keyB = model::FileTreeCache::key(folder("b"));

    // The action is a function, not a prepared value, because the generation has to be read when
    // the case runs, after root("b") has been called for it.
    struct Case {
        const char* name;
        std::function<void()> run;
        bool cachedA; // a fresh tree of "a" ends up in the cache
        bool shownA;  // and is installed
    };
    // Generation and pin are checked with different results. A wrong generation, one lower or one
    // higher, drops the tree entirely: no cache entry, no install. A pin that is not the selected
    // one, here a pin while none is selected, or another root on screen still lets the fresh tree
    // into the cache but keeps it off the screen.
    std::vector<Case> cases = {
        {"initial load, current generation",
         [&] {
             platform::runBlocking(
                 internals(controller)
                     .loadInitialTree(folder("a"), internals(controller).treeLoadGeneration(), keyA, std::nullopt));
         },
         true, true},
        {"initial load, stale generation",
         [&] {
             platform::runBlocking(
                 internals(controller)
                     .loadInitialTree(folder("a"), internals(controller).treeLoadGeneration() - 1, keyA, std::nullopt));
         },
         false, false},
        {"initial load, another pin selected",
         [&] {
             platform::runBlocking(
                 internals(controller)
                     .loadInitialTree(folder("a"), internals(controller).treeLoadGeneration(), keyA, pin));
         },
         true, false},
        {"revalidation, another root shown",
         [&] {
             auto cached = FileNode::make(folder("a"), true, false, model::FileOpenability::textEditor);
             platform::runBlocking(internals(controller)
                                       .revalidateCachedTree(folder("a"), cached,
                                                             internals(controller).treeLoadGeneration(), keyA,
                                                             std::nullopt));
         },
         true, false},
        {"revalidation, stale generation",
         [&] {
             auto cached = FileNode::make(folder("a"), true, false, model::FileOpenability::textEditor);
             platform::runBlocking(internals(controller)
                                       .revalidateCachedTree(folder("a"), cached,
                                                             internals(controller).treeLoadGeneration() + 1, keyA,
                                                             std::nullopt));
         },
         false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller->tree().fileTreeCache.remove(keyB); // a fresh load, so no revalidation runs late
        root("b");
        // An earlier case may have cached "a". Removing it here makes the lookup below answer for
        // this case alone.
        controller->tree().fileTreeCache.remove(keyA);
        // Taken after root("b") has finished, so installing "b" does not count as a change made by
        // the case.
        auto before = counters();
        c.run();
        EXPECT_EQ(static_cast<bool>(controller->tree().fileTreeCache.lookup(keyA)), c.cachedA);
        EXPECT_EQ(controller->fileTreeRoot()->url(), c.shownA ? folder("a") : folder("b"));
        EXPECT_EQ(counters() != before, c.shownA);
        if (c.shownA) {
            EXPECT_EQ(watcher->watched, folder("a"));
            // A newly installed tree replaces everything, so it comes without a list of changed
            // folders, unlike a refresh, which names them.
            EXPECT_FALSE(controller->tree().lastChangedNodeURLs);
        }
    }

    // Refresh records: applied only with the current generation, uncancelled, with a root.
    controller->tree().fileTreeCache.remove(keyB);
    root("b");
    // Written after "b" was loaded: the shown tree has one entry while a fresh read finds two. The
    // size of the name list therefore tells whether the refresh was applied.
    dir.write("b/three.md", "x");
    const FileURL b = folder("b");
    struct RefreshCase {
        const char* name;
        std::function<std::uint64_t()> generation;
        bool cancel;
        bool applied;
    };
    // The applied case has to stay last. Once it has run, the shown tree holds two names, and a
    // rejected case after it would no longer find the single name it expects.
    std::vector<RefreshCase> refreshCases = {
        {"stale generation", [&] { return internals(controller).treeLoadGeneration() - 1; }, false, false},
        {"cancelled refresh", [&] { return internals(controller).treeLoadGeneration(); }, true, false},
        {"current and running", [&] { return internals(controller).treeLoadGeneration(); }, false, true},
    };
    for (const auto& c : refreshCases) {
        SCOPED_TRACE(c.name);
        // Reads through the live loader directly, so neither the counts nor the gate take part;
        // just the applying step is under test.
        auto fresh = platform::runBlocking(
            loader->live.refreshTree(b, controller->fileTreeRoot(), {}, internals(controller).loadOptions()));
        ASSERT_TRUE(fresh && *fresh);
        platform::CancellationToken token;
        // Cancelled before the results are handed over: a finished read with the right generation
        // must still be dropped.
        if (c.cancel) token.cancel();
        auto before = counters();
        internals(controller).applyRefreshResults({{b, *fresh}}, c.generation(), token);
        EXPECT_EQ(counters() != before, c.applied);
        EXPECT_EQ(names(controller->fileTreeRoot()).size(), c.applied ? 2u : 1u);
    }
}

TEST_F(SidebarLoadRefresh, TwoQuickRootsAndAPinRemovedDuringTheLoad) {
    dir.write("a/one.md", "x");
    dir.write("b/two.md", "x");
    dir.write("c/three.md", "x");
    // The main loop does not run between the two calls, so the second request overtakes the first
    // before its result can be installed.
    controller->setTreeRoot(folder("a"), std::nullopt);
    controller->setTreeRoot(folder("b"), std::nullopt);
    ASSERT_TRUE(settledAt("b"));
    // Gives the overtaken load of "a" time to land. Without this pause the checks below could pass
    // simply because it had not finished yet.
    test::runMainLoopFor(std::chrono::milliseconds(50));
    EXPECT_EQ(controller->fileTreeRoot()->url(), folder("b"));
    EXPECT_FALSE(controller->tree().fileTreeCache.lookup(model::FileTreeCache::key(folder("a"))));
    EXPECT_TRUE(controller->tree().fileTreeCache.lookup(model::FileTreeCache::key(folder("b"))));

    // The pin is unpinned while its tree loads: cached, never shown.
    const auto pin = makePin("C", dir / "c");
    // The pin is selected, its folder requested and the pin removed again before the main loop
    // runs. The load then ends with a current generation but a pin that is no longer selected, the
    // mix that caches a tree without showing it.
    controller->setSelectedPin(pin);
    controller->setTreeRoot(folder("c"), pin);
    controller->syncPinnedLocations({});
    EXPECT_FALSE(controller->selectedPin());
    // Waits on the cache, as nothing on screen will mark the end of this load.
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        return static_cast<bool>(controller->tree().fileTreeCache.lookup(model::FileTreeCache::key(folder("c"))));
    }));
    test::runMainLoopFor(std::chrono::milliseconds(30));
    EXPECT_EQ(controller->fileTreeRoot()->url(), folder("b"));
}

TEST_F(SidebarLoadRefresh, UnreadableRootIsShownExpandedAndWatched) {
    fs::create_directories(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::none);
    // Permission bits do not stop the superuser from reading, so the "locked" case has no meaning
    // there and is skipped in the loop.
    const bool canStillRead = ::access((dir / "locked").c_str(), R_OK) == 0; // running as root
    for (const std::string target : {"missing", "locked"}) {
        SCOPED_TRACE(target);
        if (target == "locked" && canStillRead) continue;
        // root() waits for the version and the URL, not for children, which stay unset for a
        // folder that cannot be read.
        root(target);
        EXPECT_TRUE(controller->fileTreeRoot()->isExpanded);
        EXPECT_FALSE(controller->fileTreeRoot()->children);
        EXPECT_EQ(watcher->watched, folder(target));
    }
    // Gives the owner access back so that the folder can be listed when it is cleaned up. A failed
    // wait inside root() does not skip this line.
    fs::permissions(dir / "locked", fs::perms::owner_all);
}

TEST_F(SidebarLoadRefresh, DirectoriesToRefreshTable) {
    for (const auto* name : {"r/top.md", "r/alpha/a.md", "r/alpha/deep/d.md", "r/beta/b.md", "r/gamma/g.md",
                             "r/omega/o.md", "r/longer-name/l.md", "r/unread/u.md"})
        dir.write(name, "x");
    // "r/unread" is left out of the expansions that follow, so its node exists but its children
    // were not read. That makes it the case where the search has to climb to the parent.
    root("r");
    ASSERT_TRUE(expand("r/alpha"));
    ASSERT_TRUE(expand("r/alpha/deep"));
    ASSERT_TRUE(expand("r/beta"));
    ASSERT_TRUE(expand("r/gamma"));
    ASSERT_TRUE(expand("r/longer-name"));
    ASSERT_TRUE(expand("r/omega"));

    struct Case {
        const char* name;
        std::vector<std::string> changed;
        std::vector<std::string> expected;
    };
    // Each changed path climbs to its nearest loaded folder, then repeats and folders nested in
    // another result fall away. For the order, "r/beta" has 6 characters, "r/gamma" and "r/omega"
    // 7 and "r/longer-name" 13. Sorting by text alone would put "r/longer-name" before "r/omega",
    // so the last row tells the two rules apart.
    const std::vector<Case> cases = {
        {"deepest loaded folder of a path", {"r/alpha/deep/d.md"}, {"r/alpha/deep"}},
        {"a new entry of a loaded folder", {"r/beta/new.md"}, {"r/beta"}},
        {"unread folder goes to its loaded parent", {"r/unread/u.md"}, {"r"}},
        {"the root itself", {"r"}, {"r"}},
        {"outside the root", {"elsewhere/x.md", "/"}, {}},
        {"a sibling that merely begins like the root", {"r-other/x.md"}, {}},
        {"folder inside another recorded one dropped", {"r/alpha/deep/d.md", "r/alpha/a.md"}, {"r/alpha"}},
        {"several paths of one folder recorded once", {"r/beta/b.md", "r/beta/c.md", "r/beta"}, {"r/beta"}},
        {"order by length, then text",
         {"r/longer-name/l.md", "r/omega/o.md", "r/gamma/g.md", "r/beta/b.md"},
         {"r/beta", "r/gamma", "r/omega", "r/longer-name"}},
    };
    for (const auto& c : cases) EXPECT_EQ(refreshList(c.changed), c.expected) << c.name;

    // No loaded folder at all: the root.
    auto bare = FileNode::make(folder("r"), true, false, model::FileOpenability::textEditor);
    // This root has no children loaded, so there is no nearer folder to stop at and the root
    // itself is the answer.
    auto urls = SidebarFileTree::directoriesToRefresh({file("r/alpha/a.md")}, bare);
    EXPECT_EQ(urls, std::vector<FileURL>{folder("r")});

    // A loaded folder that vanished or became a file gives way to its parent.
    fs::remove_all(dir / "r/alpha/deep");
    // The tree in memory still holds "deep" as loaded, as nothing has refreshed it. The answer
    // changes because the folder is also checked on disk.
    EXPECT_EQ(refreshList({"r/alpha/deep/d.md"}), std::vector<std::string>{"r/alpha"});
    fs::remove_all(dir / "r/gamma");
    dir.write("r/gamma", "now a file");
    EXPECT_EQ(refreshList({"r/gamma"}), std::vector<std::string>{"r"});
}

TEST_F(SidebarLoadRefresh, CountersMoveOnlyWhenAFolderChanged) {
    dir.write("t/a.md", "x");
    dir.write("t/sub/b.md", "x");
    dir.write("t/sub/inner/c.md", "x");
    dir.write("t/other/d.md", "x");
    root("t");
    ASSERT_TRUE(expand("t/sub"));
    ASSERT_TRUE(expand("t/sub/inner"));
    // Collapsing keeps the children in memory. A refresh of the parent does not read such a folder
    // but flags it, so it can be read again later.
    node("t/sub/inner")->isExpanded = false; // collapsed with its children loaded
    // A folder that is not part of the tree, put in by hand. If it is still there after the
    // report, the refresh left the list of changed folders alone.
    controller->tree().lastChangedNodeURLs = SidebarController::URLSet{folder("marker")};

    auto before = counters();
    report({"t/sub/b.md"});
    EXPECT_EQ(counters(), before) << "nothing changed on disk";
    EXPECT_EQ(*controller->tree().lastChangedNodeURLs, SidebarController::URLSet{folder("marker")});
    EXPECT_TRUE(node("t/sub/inner")->needsReload) << "collapsed folder flagged for reload";
    // The folder was read although nothing had changed, so it is the comparison with the shown
    // entries, not a skipped read, that keeps the counters still.
    EXPECT_EQ(loader->refreshes[(dir / "t/sub").string()], 1);

    dir.write("t/sub/new.md", "x");
    // The pointer is kept from before the report, so the comparison below can tell an updated node
    // from a replaced one. The outline's hold on the folder, such as its expanded state, depends
    // on that identity.
    auto sub = node("t/sub");
    report({"t/sub/new.md"});
    // Both counters move by exactly one for the report.
    EXPECT_EQ(counters().first, before.first + 1);
    EXPECT_EQ(counters().second, before.second + 1);
    EXPECT_EQ(*controller->tree().lastChangedNodeURLs, SidebarController::URLSet{folder("t/sub")});
    EXPECT_EQ(node("t/sub"), sub) << "the folder's node keeps its identity";
    // The subfolder comes before the files, and the new file takes its sorted place instead of
    // being added wherever it was found.
    EXPECT_EQ(names(sub), (std::vector<std::string>{"inner", "b.md", "new.md"}));
    EXPECT_TRUE(node("t/sub/new.md"));
    EXPECT_TRUE(controller->tree().fileTreeCache.lookup(model::FileTreeCache::key(folder("t"))));
}

TEST_F(SidebarLoadRefresh, ChangedFoldersAreReadConcurrentlyAndAppliedInListOrder) {
    dir.write("t/aa/1.md", "x");
    dir.write("t/b/2.md", "x");
    root("t");
    ASSERT_TRUE(expand("t/aa"));
    ASSERT_TRUE(expand("t/b"));
    dir.write("t/aa/new.md", "x");
    dir.write("t/b/new.md", "x");
    // Set after the folders are expanded and before the report, so that both re-reads stop at the
    // gate and can be seen waiting together.
    loader->holdRefreshes = true;
    platform::LogCapture logs;
    auto before = counters();
    // The callback is called directly because report() would wait for a refresh that cannot end
    // until the gate opens.
    watcher->onDirectoryChanged({file("t/aa/new.md"), file("t/b/new.md")});
    // Reading one folder after the other would leave the first at the gate and the number at 1, so
    // this wait could not succeed.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return loader->running == 2; })) << "both reads start before either ends";
    EXPECT_EQ(counters(), before);
    loader->gate.set();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return internals(controller).refreshTask()->isFinished(); }));
    EXPECT_EQ(counters().second, before.second + 1) << "one apply for the whole report";
    EXPECT_EQ(*controller->tree().lastChangedNodeURLs, (SidebarController::URLSet{folder("t/b"), folder("t/aa")}));
    // One log line is expected for each folder, even though the two results are applied together.
    int refreshed = 0;
    for (const auto& line : logs.lines("Sidebar")) refreshed += line.message.starts_with("Tree refreshed") ? 1 : 0;
    EXPECT_EQ(refreshed, 2);
}

TEST_F(SidebarLoadRefresh, SwitchingTheRootDuringARefreshAppliesNothing) {
    dir.write("t/a.md", "x");
    dir.write("t/sub/1.md", "x");
    dir.write("u/2.md", "x");
    root("t");
    ASSERT_TRUE(expand("t/sub"));
    // Held from before the switch: once "u" is the root, the old node can no longer be found
    // through the index.
    auto sub = node("t/sub");
    dir.write("t/sub/new.md", "x");
    loader->holdRefreshes = true;
    watcher->onDirectoryChanged({file("t/sub/new.md")});
    // The root must change while the read is under way. Switching earlier would test a refresh
    // that had not reached the loader.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return loader->running == 1; }));
    controller->setTreeRoot(folder("u"), std::nullopt);
    // Checked before the main loop runs again, so the cancellation has to be part of setTreeRoot
    // itself and not follow later with the new tree.
    EXPECT_TRUE(internals(controller).refreshTask()->token().isCancelled());
    loader->gate.set();
    ASSERT_TRUE(settledAt("u"));
    // The overtaken read must also have ended; otherwise the check on the old node would prove
    // nothing, as its result could still arrive.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return loader->running == 0; }));
    EXPECT_EQ(names(sub), std::vector<std::string>{"1.md"}) << "the old tree was not touched";
}

TEST_F(SidebarLoadRefresh, BadReportsNeverThrowAndKeepWhatIsShown) {
    dir.write("t/a.md", "x");
    dir.write("t/sub/b.md", "x");
    dir.write("t/sub2/c.md", "x");
    root("t");
    ASSERT_TRUE(expand("t/sub"));
    ASSERT_TRUE(expand("t/sub2"));

    // Outside the root: nothing re-read, the running refresh left alone, index still told.
    loader->holdRefreshes = true;
    watcher->onDirectoryChanged({file("t/sub/b.md")});
    ASSERT_TRUE(test::runMainLoopUntil([&] { return loader->running == 1; }));
    const int rescans = wikilinks->rescans;
    // One path lies beside the root and the other above it. Neither may pick a folder to read, and
    // neither may cancel the held refresh of "t/sub".
    watcher->onDirectoryChanged({file("elsewhere/x.md"), FileURL("/")});
    EXPECT_EQ(wikilinks->rescans, rescans + 1);
    EXPECT_FALSE(internals(controller).refreshTask()->token().isCancelled());
    loader->gate.set();
    // Re-reads started by the reports below must run straight through, as report() waits for each
    // of them to end.
    loader->holdRefreshes = false;
    ASSERT_TRUE(test::runMainLoopUntil([&] { return internals(controller).refreshTask()->isFinished(); }));

    // Overflow (the root reported): one read of the root, the open folders read with it.
    loader->refreshes.clear();
    report({"t"});
    EXPECT_EQ(loader->refreshCount(), 1);
    EXPECT_EQ(loader->refreshes[(dir / "t").string()], 1);

    // A loaded folder that became a file: its parent is read and the folder leaves the tree.
    fs::remove_all(dir / "t/sub2");
    dir.write("t/sub2", "file now");
    report({"t/sub2"});
    // The name is still in the index, now standing for a file, so its presence alone would not
    // show that the folder node was replaced.
    ASSERT_TRUE(node("t/sub2"));
    EXPECT_FALSE(node("t/sub2")->isDirectory());

    // The root vanished: the root is re-read, its failure logged, the rows kept.
    platform::LogCapture logs;
    // The names and counters are taken after the earlier reports have settled and before the
    // folder is removed. An unreadable root must not be mistaken for an empty one, which would
    // wipe the rows.
    const auto shown = names(controller->fileTreeRoot());
    const auto before = counters();
    fs::remove_all(dir / "t");
    report({"t/sub/b.md"});
    EXPECT_EQ(names(controller->fileTreeRoot()), shown);
    EXPECT_EQ(counters(), before);
    EXPECT_TRUE(logs.contains("Could not re-read"));
}

// --- Following ---

TEST_F(SidebarFollow, PinsFoldersAndReveals) {
    for (const auto* name : {"a/one.md", "b/two.md", "loose/three.md"}) dir.write(name, "x");
    const auto pinA = makePin("A", dir / "a");
    const auto pinB = makePin("B", dir / "b");
    const std::vector<PinnedLocation> pins{pinA, pinB};

    controller->selectPin(pinA);
    ASSERT_TRUE(settledAt("a"));

    // A file in pin B while A is shown: B selected and rooted, the reveal carries B's folder.
    controller->followCurrentFile(model::FileItem::forFile(file("b/two.md")), pins);
    EXPECT_EQ(controller->selectedPin()->id, pinB.id);
    // Checked before the main loop runs again, so the reveal has to be in place without waiting
    // for the tree of B. The folder it carries names the root it belongs to.
    ASSERT_TRUE(controller->pendingReveal());
    EXPECT_EQ(controller->pendingReveal()->url, file("b/two.md"));
    EXPECT_EQ(controller->pendingReveal()->navigationRootURL, folder("b"));
    ASSERT_TRUE(settledAt("b"));

    // The same file again: a reveal only, with a new id and no root.
    const auto first = controller->pendingReveal()->id;
    // An unchanged generation shows that no new root load was begun, which comparing the root URL
    // could not tell from a reload of the same folder.
    const auto generation = internals(controller).treeLoadGeneration();
    controller->followCurrentFile(model::FileItem::forFile(file("b/two.md")), pins);
    EXPECT_NE(controller->pendingReveal()->id, first);
    EXPECT_FALSE(controller->pendingReveal()->navigationRootURL);
    EXPECT_EQ(internals(controller).treeLoadGeneration(), generation);

    // No pin holds it: the file's own folder, no pin.
    controller->followCurrentFile(model::FileItem::forFile(file("loose/three.md")), pins);
    EXPECT_FALSE(controller->selectedPin());
    EXPECT_FALSE(controller->pendingReveal()->navigationRootURL);
    ASSERT_TRUE(settledAt("loose"));

    // Browsing by hand: files outside the tree change nothing, files inside are revealed.
    controller->navigationSource = filetree::NavigationSource::manualBrowse;
    const auto reveal = controller->pendingReveal();
    // "a/one.md" lies in pin A, yet neither the pin nor the tree may move while browsing by hand,
    // since the shown tree is "loose".
    controller->followCurrentFile(model::FileItem::forFile(file("a/one.md")), pins);
    controller->followCurrentFile(std::nullopt, pins);
    EXPECT_EQ(controller->pendingReveal(), reveal);
    EXPECT_EQ(controller->fileTreeRoot()->url(), folder("loose"));
    controller->followCurrentFile(model::FileItem::forFile(file("loose/three.md")), pins);
    // The same file and the same folder as an earlier reveal: the difference comes from the new
    // request itself.
    EXPECT_NE(controller->pendingReveal(), reveal);

    // No current file: a selected pin keeps its tree, otherwise the tree is cleared.
    controller->navigationSource = filetree::NavigationSource::autoFollow;
    // No pin is selected at this point, so the untitled item clears the tree. The same lack of a
    // file further down leaves pin A's tree standing.
    controller->followCurrentFile(model::FileItem::untitled(), pins);
    EXPECT_FALSE(controller->fileTreeRoot());
    controller->selectPin(pinA);
    ASSERT_TRUE(settledAt("a"));
    controller->followCurrentFile(std::nullopt, pins);
    EXPECT_EQ(controller->fileTreeRoot()->url(), folder("a"));
}

TEST_F(SidebarFollow, TheShownTreeWinsOverANestedPin) {
    dir.write("n/w/file.md", "x");
    const auto outer = makePin("N", dir / "n");
    const auto inner = makePin("W", dir / "n/w");
    controller->selectPin(outer);
    ASSERT_TRUE(settledAt("n"));
    // Both pins hold the file, and by depth alone W would win. The tree of N already contains it,
    // so selection and root stay and a plain reveal is enough.
    controller->followCurrentFile(model::FileItem::forFile(file("n/w/file.md")), {outer, inner});
    EXPECT_EQ(controller->selectedPin()->id, outer.id);
    EXPECT_FALSE(controller->pendingReveal()->navigationRootURL);
}

TEST_F(SidebarFollow, HiddenFoldersAndTemporaryFolders) {
    dir.write("p/.hidden/a.md", "x");
    dir.write("p/.env", "x");
    dir.write("tmp/t.md", "x");
    dir.write("tmpdata/t.md", "x");
    const auto pin = makePin("P", dir / "p");

    // Pin P holds the path, but its tree would not list the hidden folder. Following falls back to
    // the file's own folder without a pin.
    controller->followCurrentFile(model::FileItem::forFile(file("p/.hidden/a.md")), {pin});
    EXPECT_FALSE(controller->selectedPin()) << "hidden file, hidden files not shown";
    ASSERT_TRUE(settledAt("p/.hidden"));

    // The file's own folder is the very folder of the pin, and still the pin is not selected,
    // because the file itself is hidden.
    controller->followCurrentFile(model::FileItem::forFile(file("p/.env")), {pin});
    EXPECT_FALSE(controller->selectedPin());
    ASSERT_TRUE(settledAt("p"));

    settings.setShowHiddenFiles(true);
    // Lets the main loop deliver the changed setting before the controller is asked to follow
    // again.
    test::runMainLoopFor(std::chrono::milliseconds(20));
    // The tree of "p" is shown without a pin and already contains the file. Left in place, it
    // would win over the pin and the selection would stay empty.
    controller->clearTree();
    controller->followCurrentFile(model::FileItem::forFile(file("p/.hidden/a.md")), {pin});
    ASSERT_TRUE(controller->selectedPin()) << "hidden files shown: the pin is used";
    EXPECT_EQ(controller->selectedPin()->id, pin.id);
    ASSERT_TRUE(settledAt("p"));

    // A temporary folder moves nothing; a sibling whose name begins like it is ordinary.
    const auto reveal = controller->pendingReveal();
    const auto generation = internals(controller).treeLoadGeneration();
    controller->followCurrentFile(model::FileItem::forFile(file("tmp/t.md")), {pin});
    EXPECT_EQ(controller->pendingReveal(), reveal);
    EXPECT_EQ(internals(controller).treeLoadGeneration(), generation);
    // "tmpdata" begins with the text "tmp" but is another folder, so the test for temporary
    // folders has to compare whole path components.
    controller->followCurrentFile(model::FileItem::forFile(file("tmpdata/t.md")), {pin});
    ASSERT_TRUE(settledAt("tmpdata"));

    // With the machine's own temporary folders.
    auto machine = makeController(watcher, platform::machineTemporaryDirectories());
    machine->followCurrentFile(model::FileItem::forFile(FileURL(platform::Paths::tempDir() / "x/y.md")), {pin});
    EXPECT_FALSE(machine->pendingReveal());
    // The generation is still at its starting value, so this controller has not begun a single
    // root load.
    EXPECT_EQ(internals(machine).treeLoadGeneration(), 0u);
    // TearDown() drains the fixture's controller alone, so this second one has to be ended here.
    filetree::tearDownAndDrain(machine);
}

TEST_F(SidebarFollow, ContainmentRules) {
    const auto n = makePin("N", dir / "n");
    const auto w = makePin("W", dir / "n/w");
    const auto twin = makePin("N again", dir / "n");
    const auto top = makePin("Top", "/");
    // Returns the pin's name, or "none", so that a failed check prints which pin was chosen.
    auto containing = [](const FileURL& url, const std::vector<PinnedLocation>& pins) {
        auto pin = SidebarController::pinnedLocationContaining(url, pins);
        return pin ? pin->name : std::string("none");
    };
    EXPECT_EQ(containing(file("n/w/f.md"), {n, w}), "W") << "deepest wins";
    // Reversing the list does not change the result between different depths. Position counts just
    // between pins on the same folder, as the twin shows.
    EXPECT_EQ(containing(file("n/w/f.md"), {w, n}), "W");
    EXPECT_EQ(containing(file("n/f.md"), {n, twin}), "N") << "first among equals";
    EXPECT_EQ(containing(file("n/f.md"), {twin, n}), "N again");
    EXPECT_EQ(containing(file("nx/f.md"), {n}), "none") << "a sibling beginning like N";
    EXPECT_EQ(containing(folder("n"), {n}), "N") << "the folder itself";
    EXPECT_EQ(containing(FileURL("/etc/hosts"), {top}), "Top");
    // The path reduces to "n/f.md", so W does not hold it although the text passes through "w".
    EXPECT_EQ(containing(file("n/./w/../f.md"), {w, n}), "N") << "standardized, not resolved";

    // No links resolved: a pin reached through a link does not hold the real path.
    fs::create_directories(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    EXPECT_EQ(containing(file("real/f.md"), {makePin("Link", dir / "link")}), "none");

    // isWithinFolder is the URL containment test.
    EXPECT_TRUE(filetree::isWithinFolder(file("n/f.md"), folder("n")));
    EXPECT_TRUE(filetree::isWithinFolder(folder("n"), folder("n")));
    EXPECT_FALSE(filetree::isWithinFolder(file("nx/f.md"), folder("n")));
    // The top folder already ends in a slash. A prefix check that simply adds another would look
    // for "//" and miss "/a/b".
    EXPECT_TRUE(filetree::isWithinFolder(FileURL("/a/b"), FileURL("/", true)));

    struct Hidden {
        const char* url;
        const char* folder;
        bool hidden;
    };
    // Just the components below the given folder count. "/p/a/.b/c.md" is hidden by a folder in
    // the middle, while "/.p/a.md" is not hidden within "/.p", as that dot belongs to the folder
    // itself. A path outside the folder, or the folder itself, gives false.
    for (const auto& c : std::vector<Hidden>{{"/p/.env", "/p", true},
                                             {"/p/.git/x.md", "/p", true},
                                             {"/p/a/.b/c.md", "/p", true},
                                             {"/p/a/b.md", "/p", false},
                                             {"/.p/a.md", "/.p", false},
                                             {"/q/.x/a.md", "/p", false},
                                             {"/p", "/p", false}})
        EXPECT_EQ(filetree::isHiddenBelowFolder(FileURL(c.url), FileURL(c.folder, true)), c.hidden) << c.url;
}

TEST_F(SidebarFollow, NavigationRequests) {
    dir.write("a/x.md", "x");
    dir.write("loose/y.md", "x");
    auto pinA = makePin("A", dir / "a");
    const auto pinRoot = makePin("Dir", dir.path());

    // selectPin of the pin already shown does nothing, not even the navigation source.
    controller->selectPin(pinA);
    ASSERT_TRUE(settledAt("a"));
    // selectPin() of another pin goes back to following, so this value would be overwritten if the
    // call below did not stop early.
    controller->navigationSource = filetree::NavigationSource::manualBrowse;
    const auto generation = internals(controller).treeLoadGeneration();
    controller->selectPin(pinA);
    EXPECT_EQ(internals(controller).treeLoadGeneration(), generation);
    EXPECT_EQ(controller->navigationSource, filetree::NavigationSource::manualBrowse);
    // Opening a folder that no listed pin holds drops the selection but leaves the browsing mode
    // as it was. The next selectPin() is then a real change and does reset it.
    controller->showFolder(folder("loose"), {pinA});
    EXPECT_EQ(controller->navigationSource, filetree::NavigationSource::manualBrowse);
    EXPECT_FALSE(controller->selectedPin());
    ASSERT_TRUE(settledAt("loose"));
    controller->selectPin(pinA);
    EXPECT_EQ(controller->navigationSource, filetree::NavigationSource::autoFollow);
    ASSERT_TRUE(settledAt("a"));

    // A rename of the selected pin's folder reaches the window without a notification.
    int notified = 0;
    // Reading selectedPin() in the first function registers the interest; the second would run if
    // a change were announced.
    platform::withObservationTracking([&] { (void)controller->selectedPin(); }, [&] { ++notified; });
    auto renamed = pinA;
    renamed.name = "A renamed";
    renamed.lastKnownPath = (dir / "a2").string();
    // The pin is matched by its id, which is why both a new name and a new path can be taken over.
    controller->syncPinnedLocations({renamed});
    EXPECT_EQ(controller->selectedPin()->name, "A renamed");
    EXPECT_EQ(controller->selectedPin()->lastKnownPath, (dir / "a2").string());
    EXPECT_EQ(notified, 0);
    // Unpinned: no selection, the tree stays.
    controller->syncPinnedLocations({pinRoot});
    EXPECT_FALSE(controller->selectedPin());
    // The path moved to "a2" and the pin was then removed, yet the shown root is still "a":
    // syncing pins does not load another tree.
    EXPECT_EQ(controller->fileTreeRoot()->url(), folder("a"));

    // Up one folder: the parent, with the pin whose folder it is exactly.
    controller->showEnclosingFolder({pinA});
    EXPECT_FALSE(controller->selectedPin());
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller->fileTreeRoot()->url() == FileURL(dir.path(), true); }));
    controller->selectPin(pinA);
    ASSERT_TRUE(settledAt("a"));
    // The parent is the test directory, which is exactly the folder of pinRoot, so this time going
    // up also selects a pin.
    controller->showEnclosingFolder({pinA, pinRoot});
    EXPECT_EQ(controller->selectedPin()->id, pinRoot.id);

    // At "/" nothing happens.
    controller->tree().setFileTreeRoot(
        FileNode::make(FileURL("/", true), true, false, model::FileOpenability::textEditor));
    // The root "/" was put straight into the tree, so the top of the real file system is not
    // listed. Its generation is noted afterwards, and it would move if going up tried to load
    // anything.
    const auto atTop = internals(controller).treeLoadGeneration();
    controller->showEnclosingFolder({pinA});
    EXPECT_EQ(internals(controller).treeLoadGeneration(), atTop);
    EXPECT_EQ(controller->fileTreeRoot()->url(), FileURL("/", true));

    // Back to following: inside a pin the tree is cleared, elsewhere the file's folder.
    controller->navigationSource = filetree::NavigationSource::manualBrowse;
    controller->resumeAutoFollow(file("a/x.md"), {pinA});
    EXPECT_EQ(controller->navigationSource, filetree::NavigationSource::autoFollow);
    EXPECT_FALSE(controller->fileTreeRoot());
    // Outside the pins the file's own folder is loaded at once. No reveal is left pending by this
    // call, in contrast to followCurrentFile().
    controller->resumeAutoFollow(file("loose/y.md"), {pinA});
    EXPECT_FALSE(controller->selectedPin());
    EXPECT_FALSE(controller->pendingReveal());
    ASSERT_TRUE(settledAt("loose"));
    // With neither a file nor a selected pin there is nothing to show, so the tree is cleared.
    controller->resumeAutoFollow(std::nullopt, {pinA});
    EXPECT_FALSE(controller->fileTreeRoot());
}

// --- End to end ---

TEST_F(SidebarEndToEnd, TouchingAFileReReadsOnlyItsFolder) {
    // Makes 30 folders of 40 notes, 1200 files, so the single folder read expected at the end
    // stands against a large tree.
    for (int f = 0; f < 30; ++f)
        for (int i = 0; i < 40; ++i)
            dir.write("big/folder " + std::to_string(f) + "/note " + std::to_string(i) + ".md", "x");
    auto realWatcher = std::make_shared<platform::FileSystemWatcher>(std::chrono::milliseconds(300));
    // The fixture's first controller is ended before it is replaced, because TearDown() will see
    // just the new one.
    filetree::tearDownAndDrain(controller);
    controller = makeController(realWatcher);
    root("big");
    // Two folders are open, so a refresh that read every open folder would show up as a read of
    // "folder 3" as well.
    ASSERT_TRUE(expand("big/folder 3"));
    ASSERT_TRUE(expand("big/folder 17"));
    // A file written before the watcher is ready might go unreported, and the wait for a new
    // version would then fail.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return realWatcher->isReady(); }));
    test::runMainLoopFor(std::chrono::milliseconds(300)); // nothing left over from the setup
    loader->refreshes.clear();
    const int rescans = wikilinks->rescans;
    const auto version = controller->tree().treeVersion();

    dir.write("big/folder 17/touched.md", "new");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller->tree().treeVersion() > version; }));
    // Twice the 300 milliseconds given to the watcher, so a second report for the same change
    // would have arrived and would raise the counts checked below.
    test::runMainLoopFor(std::chrono::milliseconds(600));
    EXPECT_EQ(loader->refreshCount(), 1);
    EXPECT_EQ(loader->refreshes[(dir / "big/folder 17").string()], 1);
    EXPECT_EQ(wikilinks->rescans, rescans + 1);
    EXPECT_TRUE(node("big/folder 17/touched.md"));
    EXPECT_EQ(*controller->tree().lastChangedNodeURLs, SidebarController::URLSet{folder("big/folder 17")});
}

} // namespace

} // namespace sidebarLoadFollowTests
