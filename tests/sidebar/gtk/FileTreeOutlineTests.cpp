// The file-tree outline of a window's sidebar over a real tree in a temp folder: rows that
// follow changes on disk while open folders and objects stay, a revealed file, clicks and
// Delete.
#include "sidebar/SidebarFileTreeCoordinator.h"

#include "../../filetree/FileOperationFixture.h"
#include "../../git/GitTestSupport.h"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <filesystem>
#include <string>
#include <vector>

#include "filetree/LiveFileTreeLoader.h"
#include "git/GitServiceRegistry.h"
#include "git/RegistryGitStatusSource.h"
#include "LogLines.h"
#include "sidebar/SidebarOutlineItem.h"
#include "sidebar/SidebarOutlineView.h"

namespace fileTreeOutlineTests {

using namespace penvarro;
using namespace std::chrono_literals;
using platform::FileURL;
using sidebar::SidebarFileTreeCoordinator;
using sidebar::SidebarOutlineView;

namespace {

using Titles = std::vector<std::string>;

// Adds a real outline in a real window to the file operation fixture, which supplies the temp
// tree, the controller, the file service and the undo manager. A test begins with six top-level
// rows and every folder closed.
class FileTreeOutlineTest : public test::FileOperationTest {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }

    void SetUp() override {
        // The base fixture has to be set up first, since root and write() used below come from it.
        FileOperationTest::SetUp();
        std::filesystem::create_directories(root / "a");
        std::filesystem::create_directories(root / "b");
        // The folder deep holds nothing but deeper, so the two can share one row. The folder docs
        // also holds other.md, written below, and therefore keeps a row of its own.
        std::filesystem::create_directories(root / "docs" / "deep" / "deeper");
        write("a/a1.md", "a1");
        write("b/b1.md", "b1");
        write("b/b2.md", "b2");
        write("docs/other.md", "o");
        write("docs/deep/deeper/x.md", "x");
        write("top.md", "t");
        write("z1.md", "z");
        write("z2.md", "z");
        window_ = std::make_unique<Gtk::Window>();
        window_->set_default_size(300, 700);
        // The managed widget belongs to the window once it is set as its child, so outline_ is a
        // plain pointer that is valid only as long as the window keeps it.
        outline_ = Gtk::make_managed<SidebarOutlineView>();
        window_->set_child(*outline_);
        window_->present();
        // A fatal failure inside a helper returns from that helper alone. This wrapper makes it
        // end SetUp as well, before a coordinator is built over a tree that did not load.
        ASSERT_NO_FATAL_FAILURE(showTree());
        coordinator_ = SidebarFileTreeCoordinator::create(*outline_, {sidebar, service, {}});
        coordinator_->onOpenFile = [this](const FileURL& url) { opened.push_back(url.lastPathComponent()); };
        // Rows arrive through the main loop. Waiting for them here lets the tests look up rows at
        // once, for example row 0 as the folder a.
        ASSERT_TRUE(shows({"a", "b", "docs", "top.md", "z1.md", "z2.md"}));
    }

    void TearDown() override {
        // The coordinator was created over the outline, which goes away with the window, so it is
        // released first.
        coordinator_.reset();
        window_->destroy();
        window_.reset();
    }

    // The rows are read from top to bottom, with an open folder's children right after it. One
    // flat list of titles therefore also shows which folders are open.
    Titles titles() const {
        Titles out;
        for (unsigned row = 0; row < outline_->rowCount(); ++row) out.push_back(outline_->itemAt(row)->title());
        return out;
    }
    // Runs the main loop until the titles match or 30 s have passed. Tests assert on it before
    // they dereference a row, because the later lookups have no check of their own.
    testing::AssertionResult shows(const Titles& expected) {
        if (test::runMainLoopUntil([&] { return titles() == expected; }, 30s)) return testing::AssertionSuccess();
        std::string shown;
        for (const auto& t : titles()) shown += " " + t;
        return testing::AssertionFailure() << "the outline shows:" << shown;
    }
    // Finds the first row with this title among those now shown. A file in a closed folder has no
    // row and gives nullopt, so a caller that dereferences the result must know the row is
    // visible.
    std::optional<unsigned> rowTitled(const std::string& title) const {
        for (unsigned row = 0; row < outline_->rowCount(); ++row)
            if (outline_->itemAt(row)->title() == title) return row;
        return std::nullopt;
    }
    Titles selectedTitles() const {
        Titles out;
        for (unsigned row : outline_->selectedRows()) out.push_back(outline_->itemAt(row)->title());
        return out;
    }
    // What the watcher would report after a change made by another program.
    void reportChanged(const std::vector<std::string>& relative) {
        // The set goes straight to the controller's handler, so a test decides itself when a
        // change on disk is noticed.
        filetree::SidebarController::URLSet urls;
        for (const auto& r : relative) urls.insert(url(r));
        sidebar->handleFileSystemChange(urls);
    }

    std::unique_ptr<Gtk::Window> window_;
    SidebarOutlineView* outline_ = nullptr;
    std::shared_ptr<SidebarFileTreeCoordinator> coordinator_;
    std::vector<std::string> opened;
};

} // namespace

TEST_F(FileTreeOutlineTest, AFileRenamedOnDiskIsFollowedWhileOpenFoldersStayOpen) {
    // Opening a folder may have to load its children first, so the new rows are waited for before
    // the next lookup by title.
    outline_->rowAt(0)->set_expanded(true);
    ASSERT_TRUE(shows({"a", "a1.md", "b", "docs", "top.md", "z1.md", "z2.md"}));
    outline_->rowAt(*rowTitled("b"))->set_expanded(true);
    ASSERT_TRUE(shows({"a", "a1.md", "b", "b1.md", "b2.md", "docs", "top.md", "z1.md", "z2.md"}));
    const auto bItem = outline_->itemAt(*rowTitled("b"));
    // Capturing starts after both folders are open, so the counts below cover the rename alone and
    // not the loading before it.
    platform::LogCapture capture;

    std::filesystem::rename(path("b/b1.md"), path("b/b3.md"));
    // Both the old and the new name are reported. They share the parent b, so that is the folder
    // whose rows have to be reloaded.
    reportChanged({"b/b1.md", "b/b3.md"});
    EXPECT_TRUE(shows({"a", "a1.md", "b", "b2.md", "b3.md", "docs", "top.md", "z1.md", "z2.md"}));
    // Only the changed folder was reloaded: its sibling is still open, its row the same object.
    EXPECT_EQ(test::countLogLines(capture, "Sidebar", "File tree reloads every row"), 0u);
    EXPECT_GE(test::countLogLines(capture, "Sidebar", "File tree reloads the rows of "), 1u);
    // This compares the item objects, not their titles: a row rebuilt with the same title would
    // fail here.
    EXPECT_EQ(outline_->itemAt(*rowTitled("b")), bItem);
    EXPECT_TRUE(outline_->rowAt(0)->get_expanded());
}

TEST_F(FileTreeOutlineTest, ARevealedDeepFileOpensItsFoldersAndIsSelected) {
    // All folders are still closed, so x.md has no row yet. The reveal has to open docs and then
    // the chain below it before there is anything to select.
    sidebar->setPendingReveal(
        filetree::SidebarController::RevealRequest{url("docs/deep/deeper/x.md"), model::UUID::random(), std::nullopt});
    EXPECT_TRUE(test::runMainLoopUntil([&] { return selectedTitles() == Titles{"x.md"}; }, 30s))
        << testing::PrintToString(titles());
    // The chain of sole subfolders is one row.
    EXPECT_TRUE(rowTitled("deep/deeper"));
    // A finished request is cleared, so the reload below has no reveal left to repeat. A selection
    // that is still there afterwards was really kept.
    EXPECT_FALSE(sidebar->pendingReveal());
    // The selection survives the next reload.
    write("new.md", "n");
    // The new file lies in the root, so the top-level rows change while the selected row is
    // several levels down.
    reportChanged({"new.md"});
    EXPECT_TRUE(test::runMainLoopUntil([&] { return rowTitled("new.md").has_value(); }, 30s));
    EXPECT_EQ(selectedTitles(), Titles{"x.md"});
}

TEST_F(FileTreeOutlineTest, ClicksOpenFilesAndToggleFolders) {
    coordinator_->handleClick(*rowTitled("top.md"), false, 1);
    EXPECT_EQ(opened, std::vector<std::string>{"top.md"});
    // The second argument stands for a held Ctrl or Shift. The file list stays at one entry, which
    // shows that such a click opens nothing.
    coordinator_->handleClick(*rowTitled("top.md"), true, 1);
    EXPECT_EQ(opened.size(), 1u) << "Ctrl or Shift only changes the selection";
    // A plain click on a folder opens it and the next one closes it again. Neither reaches
    // onOpenFile.
    coordinator_->handleClick(*rowTitled("a"), false, 1);
    EXPECT_TRUE(shows({"a", "a1.md", "b", "docs", "top.md", "z1.md", "z2.md"}));
    EXPECT_TRUE(opened.size() == 1u);
    coordinator_->handleClick(*rowTitled("a"), false, 1);
    EXPECT_TRUE(shows({"a", "b", "docs", "top.md", "z1.md", "z2.md"}));
    // The clicks above were passed to the coordinator directly and left nothing selected, so there
    // is no folder to report.
    EXPECT_FALSE(coordinator_->selectedFolderURL());
    // Passing true clears any other selection. With a file selected the answer is the folder that
    // holds it, which for top.md is the root.
    outline_->selection()->select_item(*rowTitled("top.md"), true);
    EXPECT_EQ(coordinator_->selectedFolderURL(), url(""));
}

TEST_F(FileTreeOutlineTest, DeleteMovesTheSelectedRowsToTheTrashInOneUndoStep) {
    // Passing false keeps the earlier selections, so the three rows add up instead of replacing
    // one another.
    for (const char* name : {"top.md", "z1.md", "z2.md"}) outline_->selection()->select_item(*rowTitled(name), false);
    outline_->handleKey({GDK_KEY_Delete, model::KeyModifiers::none});
    EXPECT_TRUE(shows({"a", "b", "docs"}));
    // The rows can be gone before the undo step has its name, so the name is waited for
    // separately. The count in it shows that the three moves were joined.
    EXPECT_TRUE(test::runMainLoopUntil([&] { return undo->undoActionName() == "Move 3 Items to Trash"; }, 30s))
        << undo->undoActionName();
    EXPECT_FALSE(exists("top.md") || exists("z1.md") || exists("z2.md"));
    // At level 0 no undo group is left open, so a later operation cannot end up inside this step.
    EXPECT_EQ(undo->groupingLevel(), 0);
    // A single undo has to bring back all three files. They are checked on disk at once, whereas
    // the rows are given time to follow.
    undo->undo();
    EXPECT_TRUE(exists("top.md") && exists("z1.md") && exists("z2.md"));
    EXPECT_TRUE(shows({"a", "b", "docs", "top.md", "z1.md", "z2.md"}));
}

TEST_F(FileTreeOutlineTest, AChainsRowKeepsItsObjectWhenTheChainUnfoldsAndFolds) {
    // Opening docs shows its child as deep, because what deep contains has not been read yet. The
    // title becomes deep/deeper once opening it has revealed the single subfolder.
    outline_->rowAt(*rowTitled("docs"))->set_expanded(true);
    ASSERT_TRUE(shows({"a", "b", "docs", "deep", "other.md", "top.md", "z1.md", "z2.md"}));
    // Once read, the folder holding one folder shows as one row with it.
    outline_->rowAt(*rowTitled("deep"))->set_expanded(true);
    ASSERT_TRUE(shows({"a", "b", "docs", "deep/deeper", "x.md", "other.md", "top.md", "z1.md", "z2.md"}));
    auto& adapter = coordinator_->adapter();
    // Rows are looked up by an identity made from the URL, so the URL is standardized first to
    // have one spelling for one folder.
    const auto id = [&](const std::string& relative) {
        return model::SidebarOutlineItemID::fileNode(url(relative).standardized());
    };
    // The shared row goes by the chain's first folder, docs/deep. Looking up docs/deep/deeper
    // leads to the same object as long as the two are folded together.
    const auto chain = adapter.itemByID(id("docs/deep"));
    ASSERT_TRUE(chain);
    // The folder inside the chain has no row of its own: the chain's row stands for it.
    EXPECT_EQ(adapter.itemByID(id("docs/deep/deeper")), chain);
    EXPECT_EQ(adapter.rowForURL(url("docs/deep/deeper")), rowTitled("deep/deeper"));

    // A second item in the chain's first folder unfolds it: same row object, new title.
    write("docs/deep/new.md", "n");
    reportChanged({"docs/deep/new.md"});
    // The row deep stays open and shows both of its children. The row for deeper is new and
    // closed, which is why x.md is missing from this list.
    ASSERT_TRUE(shows({"a", "b", "docs", "deep", "deeper", "new.md", "other.md", "top.md", "z1.md", "z2.md"}));
    EXPECT_EQ(adapter.itemByID(id("docs/deep")), chain);
    // Once unfolded, the inner folder has an item of its own and no longer resolves to the chain's
    // row.
    EXPECT_NE(adapter.itemByID(id("docs/deep/deeper")), chain);

    // Gone again: the chain folds back into the same row.
    std::filesystem::remove(path("docs/deep/new.md"));
    reportChanged({"docs/deep/new.md"});
    // The surviving row is still open and now stands for deeper again, so x.md comes back without
    // another click.
    ASSERT_TRUE(shows({"a", "b", "docs", "deep/deeper", "x.md", "other.md", "top.md", "z1.md", "z2.md"}));
    EXPECT_EQ(adapter.itemByID(id("docs/deep")), chain);
    EXPECT_EQ(adapter.itemByID(id("docs/deep/deeper")), chain);
}

TEST_F(FileTreeOutlineTest, TheSelectionSurvivesAReloadThatRemovesAddsAndRenamesRows) {
    for (const char* name : {"top.md", "z1.md", "z2.md"}) outline_->selection()->select_item(*rowTitled(name), false);
    ASSERT_EQ(selectedTitles(), (Titles{"top.md", "z1.md", "z2.md"}));
    // Another program removes one, renames one and adds a file.
    std::filesystem::remove(path("z1.md"));
    // Identities are built from paths, so this rename looks like one row leaving and another
    // arriving.
    std::filesystem::rename(path("z2.md"), path("y2.md"));
    write("c.md", "c");
    reportChanged({"z1.md", "z2.md", "y2.md", "c.md"});
    ASSERT_TRUE(shows({"a", "b", "docs", "c.md", "top.md", "y2.md"}));
    // The rows that still exist stay selected.
    EXPECT_EQ(selectedTitles(), (Titles{"top.md"}));
}

// Runs without the fixture above and therefore initialises GTK itself. It needs a controller fed
// by a real Git registry to see a status change travel to the rows.
TEST(FileTreeOutlineGitTest, AGitAddRecoloursTheRowsWithoutReloadingThem) {
    gtk_init();
    Gtk::init_gtkmm_internals();
    test::TempDir dir;
    const auto repo = dir.path() / "repo";
    test::gittest::initRepository(repo);
    dir.write("repo/a.md", "a");
    // The commit holds a.md alone. Since b.md is written after it, the rows start with one
    // uncoloured and one untracked file.
    test::gittest::commitAll(repo);
    dir.write("repo/b.md", "b");
    platform::Defaults defaults{dir.path() / "defaults.json"};
    model::SidebarSettings settings{defaults};
    git::GitServiceRegistry registry;
    // The watcher does nothing, so Git's status is refreshed later by an explicit call and not at
    // a moment the test cannot control.
    auto sidebar = filetree::SidebarController::make({std::make_shared<test::NullWatcher>(),
                                                      std::make_shared<filetree::LiveFileTreeLoader>(),
                                                      std::make_shared<git::RegistryGitStatusSource>(registry),
                                                      std::make_shared<test::NullWikilinks>(), &defaults, &settings});
    sidebar->setTreeRoot(FileURL(repo, true), std::nullopt);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return sidebar->fileTreeRoot() != nullptr; }, 30s));

    Gtk::Window window;
    window.set_default_size(300, 400);
    auto* outline = Gtk::make_managed<SidebarOutlineView>();
    window.set_child(*outline);
    window.present();
    auto coordinator = SidebarFileTreeCoordinator::create(*outline, {sidebar, nullptr, {}});
    // A missing item gives "?", which cannot be mistaken for "none", the answer for a row without
    // a colour.
    const auto colourOf = [&](unsigned row) {
        auto item = outline->itemAt(row);
        return item ? item->configuration().titleColorClass().value_or("none") : "?";
    };
    // Waits for the rows and for Git's first status. Otherwise the first colouring could fall into
    // the log capture below and be counted as the result of the add.
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] { return outline->rowCount() == 2 && colourOf(1) == "git-untracked" && colourOf(0) == "none"; }, 60s))
        << colourOf(0) << " " << colourOf(1);
    platform::LogCapture capture;
    const auto treeVersion = sidebar->tree().treeVersion();
    const auto bItem = outline->itemAt(1);

    test::gittest::git(repo, {"add", "b.md"});
    sidebar->gitStatusService()->refreshAfterFileSystemChange();
    EXPECT_TRUE(test::runMainLoopUntil([&] { return colourOf(1) == "git-added"; }, 60s)) << colourOf(1);
    // Only the shown content moved: the rows were recoloured, not reloaded.
    EXPECT_EQ(sidebar->tree().treeVersion(), treeVersion);
    // The prefix ends before the part that differs, so it covers both the full reload and the
    // reload of single folders.
    EXPECT_EQ(test::countLogLines(capture, "Sidebar", "File tree reloads "), 0u);
    EXPECT_GE(test::countLogLines(capture, "Sidebar", "File tree recolours "), 1u);
    EXPECT_EQ(outline->itemAt(1), bItem);
    // The coordinator follows the controller, so it is released before the controller is torn
    // down.
    coordinator.reset();
    sidebar->tearDown();
}

} // namespace fileTreeOutlineTests
