// A Git status change reaches the sidebar's rows as one event naming the files and folders that
// moved: a real repository changed by the real `git`, the folder outline and the root list on a
// real window, both over one controller and one registry.

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "../../filetree/FileOperationFixture.h"
#include "../../git/GitTestSupport.h"
#include "filetree/FileOperationService.h"
#include "filetree/LiveFileTreeLoader.h"
#include "filetree/LocationStore.h"
#include "git/GitServiceRegistry.h"
#include "git/GitStatusManager.h"
#include "git/RegistryGitStatusSource.h"
#include "LogLines.h"
#include "sidebar/SidebarFileTreeCoordinator.h"
#include "sidebar/SidebarHoverRow.h"
#include "sidebar/SidebarOutlineItem.h"
#include "sidebar/SidebarOutlineView.h"
#include "sidebar/SidebarRootOutline.h"

namespace gitStatusRowsTests {

using namespace penvarro;
using namespace std::chrono_literals;
using platform::FileURL;
using test::runMainLoopUntil;
namespace fs = std::filesystem;
using Colours = std::map<std::string, std::string>;

// Shows one repository in two lists, a folder outline and a root list with the repository pinned.
// Both use the same controller and the same Git registry, so one refresh has to reach both. After
// SetUp docs is open in each list, notes is closed and no row has a colour.
class GitStatusRowsTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }

    void SetUp() override {
        test::gittest::initRepository(repo);
        dir.write("repo/docs/a.md", "a\n");
        dir.write("repo/docs/b.md", "b\n");
        dir.write("repo/notes/c.md", "c\n");
        dir.write("repo/top.md", "top\n");
        test::gittest::commitAll(repo);
        // The expected rows are compared in full, so hidden entries such as .git must stay out of
        // the lists.
        settings.setShowHiddenFiles(false);

        filetree::LocationStore::Options storeOptions;
        storeOptions.defaults = &defaults;
        // With folder watching off, a change on disk is taken in when a test calls refreshStatus()
        // and not at some earlier moment.
        storeOptions.watchFolders = false;
        store = filetree::LocationStore::create(std::move(storeOptions));
        // The pinned repository becomes the row repo in the root list. The folder outline has no
        // such row, because there the repository is the root itself.
        store->addPinnedLocations(store->makePinnedLocations({FileURL(repo, true)}));
        manager = git::GitStatusManager::create(store, &registry);
        // The status source is built on the same registry that the manager was given above, so the
        // two lists draw on the same Git services.
        controller = filetree::SidebarController::make({std::make_shared<test::NullWatcher>(),
                                                        std::make_shared<filetree::LiveFileTreeLoader>(),
                                                        std::make_shared<git::RegistryGitStatusSource>(registry),
                                                        std::make_shared<test::NullWikilinks>(), &defaults, &settings});
        controller->setTreeRoot(FileURL(repo, true), std::nullopt);
        ASSERT_TRUE(runMainLoopUntil([&] { return controller->fileTreeRoot() != nullptr; }, 30s));
        // Git's first status is waited for before any row exists. If it arrived later, it could be
        // mistaken for a change made by a test.
        platform::runBlocking(registry.waitForInitialization(FileURL(repo, true)));

        window.set_default_size(600, 500);
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
        tree = Gtk::make_managed<sidebar::SidebarOutlineView>();
        tree->set_hexpand(true);
        box->append(*tree);
        fileOperations = filetree::FileOperationService::make(controller, nullptr);
        auto source = sidebar::SidebarRootDataSource::create(store, controller, fileOperations, defaults);
        // The manager is handed over before the root list is built on this source, so it is in
        // place when the first rows are made.
        source->gitStatusManager = manager;
        rootList = sidebar::SidebarRootOutline::create(source);
        rootList->outline().set_hexpand(true);
        box->append(rootList->outline());
        window.set_child(*box);
        window.present();
        coordinator = sidebar::SidebarFileTreeCoordinator::create(*tree, {controller, nullptr, {}});
        rootList->startFollowing();
        // In the root list docs lies below the pin, so finding it there also means that repo is
        // open.
        ASSERT_TRUE(runMainLoopUntil([&] { return rowOf(*tree, "docs") && rowOf(rootList->outline(), "docs"); }, 30s));
        // Both lists show the files of docs too (the folder opened in one opens in the other).
        tree->rowAt(*rowOf(*tree, "docs"))->set_expanded(true);
        // Children load through the main loop. Once a.md is shown in both lists, the tests can
        // dereference its row without checking.
        ASSERT_TRUE(runMainLoopUntil(
            [&] { return rowOf(*tree, "a.md").has_value() && rowOf(rootList->outline(), "a.md").has_value(); }, 30s));
    }

    void TearDown() override {
        coordinator.reset();
        // The root list's outline out of the window before the list that owns it goes: its rows
        // are torn down while it is still there to hear it.
        window.unset_child();
        rootList.reset();
        controller->tearDown();
        // Lets callbacks that are already queued run while the members they may refer to still
        // exist.
        test::runMainLoopFor(10ms);
    }

    // Section headers are skipped, so a header with the same title as a file cannot be returned in
    // its place. The first match wins, and rows inside closed folders are not found.
    static std::optional<unsigned> rowOf(sidebar::SidebarOutlineView& outline, const std::string& title) {
        for (unsigned row = 0; row < outline.rowCount(); ++row)
            if (auto item = outline.itemAt(row); item && !item->isSection() && item->title() == title) return row;
        return std::nullopt;
    }
    // The status colour each row's title shows ("none" without one), by title.
    static Colours colours(sidebar::SidebarOutlineView& outline) {
        // Titles are the keys, so two shown rows with one title would merge into a single entry.
        // The files and folders of this fixture have distinct names for that to work.
        Colours out;
        for (unsigned row = 0; row < outline.rowCount(); ++row) {
            auto item = outline.itemAt(row);
            if (item && !item->isSection())
                out[item->title()] = item->configuration().titleColorClass().value_or("none");
        }
        return out;
    }
    // The colour the bound row widget of `title` was last drawn with.
    static std::string drawnColour(sidebar::SidebarOutlineView& outline, const std::string& title) {
        // This reads the widget, whereas colours() reads the item behind it. A row that was
        // updated but not drawn again differs between the two. A row without a widget gives
        // "unbound", which is not the same as "none" for an uncoloured one.
        auto row = rowOf(outline, title);
        auto* widget = row ? outline.boundRow(*row) : nullptr;
        if (!widget) return "unbound";
        return widget->itemCell().titleColorClass().value_or("none");
    }
    // What the outside program did is taken in as the watcher's report would make it.
    void refreshStatus() { controller->gitStatusService()->refreshAfterFileSystemChange(); }

    // The order of these members matters: repo and defaults are built from dir, and settings from
    // defaults. Destruction runs the other way, so the temp folder outlives what was built on it.
    test::TempDir dir;
    // The temp folder's links are resolved before repo is appended, so that the paths used here
    // agree with the resolved ones Git reports.
    fs::path repo = fs::weakly_canonical(dir.path()) / "repo";
    platform::Defaults defaults{dir.path() / "defaults.json"};
    model::SidebarSettings settings{defaults};
    git::GitServiceRegistry registry;
    std::shared_ptr<filetree::LocationStore> store;
    std::shared_ptr<git::GitStatusManager> manager;
    std::shared_ptr<filetree::SidebarController> controller;
    std::shared_ptr<filetree::FileOperationService> fileOperations;
    Gtk::Window window;
    sidebar::SidebarOutlineView* tree = nullptr;
    std::shared_ptr<sidebar::SidebarRootOutline> rootList;
    std::shared_ptr<sidebar::SidebarFileTreeCoordinator> coordinator;
};

TEST_F(GitStatusRowsTest, AnOutsideGitChangeRecoloursExactlyItsRowsInBothLists) {
    // Comparing whole maps checks which rows are shown as well as their colours. The file c.md is
    // absent because notes is closed.
    const Colours clean{{"docs", "none"}, {"a.md", "none"}, {"b.md", "none"}, {"notes", "none"}, {"top.md", "none"}};
    ASSERT_EQ(colours(*tree), clean);
    ASSERT_EQ(colours(rootList->outline()), (Colours{{"repo", "none"},
                                                     {"docs", "none"},
                                                     {"a.md", "none"},
                                                     {"b.md", "none"},
                                                     {"notes", "none"},
                                                     {"top.md", "none"}}));
    // Capturing starts from the settled, uncoloured state, so the single recolouring counted below
    // can come from this change alone.
    platform::LogCapture capture;
    const auto treeVersion = controller->tree().treeVersion();
    const auto aItem = tree->itemAt(*rowOf(*tree, "a.md"));

    dir.write("repo/docs/a.md", "a, edited\n");
    // The file is already in the last commit, so staging the edit makes it modified. A file new to
    // Git would be coloured as added.
    test::gittest::git(repo, {"add", "docs/a.md"});
    refreshStatus();
    // The lookup with at() throws if the row is missing, so this also depends on docs staying open
    // while the status changes.
    ASSERT_TRUE(runMainLoopUntil([&] { return colours(*tree).at("a.md") == "git-modified"; }, 60s));
    // The file and its folder's roll-up, nothing else; in the root list the pin's roll-up too.
    EXPECT_EQ(colours(*tree), (Colours{{"docs", "git-modified"},
                                       {"a.md", "git-modified"},
                                       {"b.md", "none"},
                                       {"notes", "none"},
                                       {"top.md", "none"}}));
    // There is no second wait here: once the folder outline shows the new colour, the root list
    // must have it too. The change rolls up one level further, from a.md through docs to the pin
    // repo.
    EXPECT_EQ(colours(rootList->outline()), (Colours{{"repo", "git-modified"},
                                                     {"docs", "git-modified"},
                                                     {"a.md", "git-modified"},
                                                     {"b.md", "none"},
                                                     {"notes", "none"},
                                                     {"top.md", "none"}}));
    // The rows on screen were drawn again with it.
    EXPECT_EQ(drawnColour(*tree, "a.md"), "git-modified");
    EXPECT_EQ(drawnColour(*tree, "b.md"), "none");
    EXPECT_EQ(drawnColour(rootList->outline(), "repo"), "git-modified");
    EXPECT_EQ(drawnColour(rootList->outline(), "docs"), "git-modified");
    EXPECT_EQ(drawnColour(rootList->outline(), "a.md"), "git-modified");
    EXPECT_EQ(drawnColour(rootList->outline(), "top.md"), "none");
    // Recoloured in one step, not reloaded.
    EXPECT_EQ(test::countLogLines(capture, "Sidebar", "File tree recolours "), 1u);
    EXPECT_EQ(test::countLogLines(capture, "Sidebar", "File tree reloads "), 0u);
    EXPECT_EQ(controller->tree().treeVersion(), treeVersion);
    // The same item object is still in place, so the new colour was applied to the existing row.
    EXPECT_EQ(tree->itemAt(*rowOf(*tree, "a.md")), aItem);
}

TEST_F(GitStatusRowsTest, ARowMadeAfterTheChangeShowsItsStatus) {
    // The edited file lies in the closed folder notes. At first its change can be seen only in the
    // colour of that folder.
    dir.write("repo/notes/c.md", "c, edited\n");
    refreshStatus();
    ASSERT_TRUE(runMainLoopUntil([&] { return colours(*tree).at("notes") == "git-modified"; }, 60s));
    EXPECT_EQ(colours(rootList->outline()).at("notes"), "git-modified");
    // With no row for c.md in either list, there is nothing a recolouring could reach. The colour
    // seen later must come from the status already known when the row is made.
    ASSERT_FALSE(rowOf(*tree, "c.md"));
    ASSERT_FALSE(rowOf(rootList->outline(), "c.md"));

    tree->rowAt(*rowOf(*tree, "notes"))->set_expanded(true);
    rootList->outline().rowAt(*rowOf(rootList->outline(), "notes"))->set_expanded(true);
    ASSERT_TRUE(runMainLoopUntil(
        [&] { return rowOf(*tree, "c.md").has_value() && rowOf(rootList->outline(), "c.md").has_value(); }, 30s));
    // No refresh was requested after the folders were opened, so the rows took their colour from
    // the earlier one.
    EXPECT_EQ(colours(*tree).at("c.md"), "git-modified");
    EXPECT_EQ(colours(rootList->outline()).at("c.md"), "git-modified");
}

TEST_F(GitStatusRowsTest, TwoQuickChangesEndInTheLastState) {
    // Deleted, then written again before the first run is taken in: the rows end modified.
    fs::remove(repo / "top.md");
    // The main loop does not run between the two requests, so the second one is made before the
    // first result can reach the rows.
    refreshStatus();
    dir.write("repo/top.md", "top, again\n");
    refreshStatus();
    // The deleted state may or may not show up on the way. The wait ends when the rewritten file
    // is seen as modified.
    ASSERT_TRUE(runMainLoopUntil([&] { return colours(*tree).at("top.md") == "git-modified"; }, 60s));
    // Waits for the service's refresh task to end, so that a result still on its way is not missed
    // by the checks below.
    platform::runBlocking(manager->serviceFor(FileURL(repo, true))->waitForRefreshTask());
    EXPECT_EQ(
        colours(*tree),
        (Colours{{"docs", "none"}, {"a.md", "none"}, {"b.md", "none"}, {"notes", "none"}, {"top.md", "git-modified"}}));
    // The file top.md lies directly in the repository, so its change rolls up to the pin alone and
    // docs and notes stay uncoloured.
    EXPECT_EQ(colours(rootList->outline()), (Colours{{"repo", "git-modified"},
                                                     {"docs", "none"},
                                                     {"a.md", "none"},
                                                     {"b.md", "none"},
                                                     {"notes", "none"},
                                                     {"top.md", "git-modified"}}));
    // The widgets are checked as well, since a row could hold the last state and still be drawn
    // with the one before it.
    EXPECT_EQ(drawnColour(*tree, "top.md"), "git-modified");
    EXPECT_EQ(drawnColour(rootList->outline(), "top.md"), "git-modified");
}

} // namespace gitStatusRowsTests
