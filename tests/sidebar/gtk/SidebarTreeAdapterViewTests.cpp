// The tree adapter on a real outline: the index answers for the rows the adapter made; rows it
// did not make are found by looking through the rows, by identifier only. A large folder takes
// in its rows over several turns, and what waits for them happens once they are all there.
#include "sidebar/SidebarTreeAdapter.h"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "sidebar/SidebarOutlineItem.h"
#include "sidebar/SidebarOutlineView.h"
#include "TestSupport.h"

namespace sidebarTreeAdapterViewTests {

using namespace penvarro;
using model::FileNode;
using model::SidebarOutlineItemID;
using platform::FileURL;
using sidebar::SidebarOutlineItem;
using sidebar::SidebarOutlineView;
using sidebar::SidebarTreeAdapter;
using namespace std::chrono_literals;

namespace {

FileNode::Ptr file(const std::string& path) {
    return FileNode::make(FileURL(path), false, false, model::FileOpenability::textEditor);
}

class SidebarTreeAdapterViewTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }
    void SetUp() override {
        window_ = std::make_unique<Gtk::Window>();
        outline_ = Gtk::make_managed<SidebarOutlineView>();
        window_->set_child(*outline_);
        adapter_.outline = outline_;
    }
    void TearDown() override {
        adapter_.outline = nullptr;
        window_->destroy();
    }
    SidebarOutlineItemID id(const std::string& path) { return SidebarOutlineItemID::fileNode(FileURL(path)); }
    static std::string bigFile(int i) {
        char name[32];
        std::snprintf(name, sizeof name, "/t/big/f-%04d.md", i);
        return name;
    }
    // Shows /t: the folder "big" of 1,000 files (open in the tree, its row still closed) and z.md.
    void showBigFolder() {
        auto root = FileNode::make(FileURL("/t", true), true, false, model::FileOpenability::textEditor);
        auto big = FileNode::make(FileURL("/t/big", true), true, false, model::FileOpenability::textEditor);
        std::vector<FileNode::Ptr> files;
        for (int i = 0; i < 1000; ++i) files.push_back(file(bigFile(i)));
        big->children = std::move(files);
        big->isExpanded = true;
        root->children = std::vector<FileNode::Ptr>{big, file("/t/z.md")};
        adapter_.rows.fileTreeRoot = root;
        adapter_.reloadAll();
        outline_->setContent(adapter_.topLevel(), [this](const Glib::RefPtr<SidebarOutlineItem>& item) {
            return adapter_.childrenOf(item);
        });
        window_->present();
    }
    std::optional<std::string> titleAt(unsigned row) const {
        auto item = outline_->itemAt(row);
        return item ? std::optional<std::string>(item->title()) : std::nullopt;
    }

    std::unique_ptr<Gtk::Window> window_;
    SidebarOutlineView* outline_ = nullptr;
    SidebarTreeAdapter adapter_{nullptr, nullptr};
};

TEST_F(SidebarTreeAdapterViewTest, RowForItemIDLooksThroughTheRowsWhenTheIndexMissesAndRowForURLNeverDoes) {
    // Rows of items the adapter never made: its index holds none of them.
    auto shown = Gio::ListStore<SidebarOutlineItem>::create();
    for (const char* path : {"/t/a.md", "/t/b.md", "/t/c.md"}) {
        auto node = file(path);
        sidebar::SidebarItemCellConfiguration configuration;
        configuration.id = id(path);
        configuration.title = node->url().lastPathComponent();
        configuration.url = node->url();
        shown->append(SidebarOutlineItem::create(configuration, node));
    }
    outline_->setContent(shown, [](const Glib::RefPtr<SidebarOutlineItem>&) { return Glib::RefPtr<Gio::ListModel>(); });
    ASSERT_EQ(outline_->rowCount(), 3u);
    ASSERT_FALSE(adapter_.itemByID(id("/t/b.md")));

    EXPECT_EQ(adapter_.rowForItemID(id("/t/b.md")), std::optional<unsigned>(1));
    EXPECT_EQ(adapter_.rowForItemID(id("/t/c.md")), std::optional<unsigned>(2));
    EXPECT_EQ(adapter_.rowForItemID(id("/t/gone.md")), std::nullopt);
    // Identifiers of other rows than files never match a file row.
    EXPECT_EQ(adapter_.rowForItemID(SidebarOutlineItemID::pinnedLocationsSection()), std::nullopt);
    EXPECT_EQ(adapter_.rowForURL(FileURL("/t/b.md")), std::nullopt);

    // The adapter's own rows are indexed: both lookups answer, without looking through rows.
    auto root = FileNode::make(FileURL("/t", true), true, false, model::FileOpenability::textEditor);
    root->children = std::vector<FileNode::Ptr>{file("/t/a.md"), file("/t/b.md")};
    adapter_.rows.fileTreeRoot = root;
    adapter_.reloadAll();
    outline_->setContent(adapter_.topLevel(),
                         [this](const Glib::RefPtr<SidebarOutlineItem>& item) { return adapter_.childrenOf(item); });
    ASSERT_TRUE(adapter_.itemByID(id("/t/b.md")));
    EXPECT_EQ(adapter_.rowForItemID(id("/t/b.md")), std::optional<unsigned>(1));
    EXPECT_EQ(adapter_.rowForURL(FileURL("/t/b.md")), std::optional<unsigned>(1));
    EXPECT_EQ(adapter_.rowForItemID(id("/t/c.md")), std::nullopt);
}

TEST_F(SidebarTreeAdapterViewTest, ALargeFolderTakesInItsRowsOverTurnsAndTheRevealWaitsForThemAll) {
    showBigFolder();
    ASSERT_EQ(outline_->rowCount(), 2u);
    outline_->rowAt(0)->set_expanded(true);
    // A few rows at once, the rest over the next turns.
    EXPECT_EQ(outline_->rowCount(), 2u + SidebarTreeAdapter::fillChunk);
    EXPECT_TRUE(adapter_.isFilling());
    // A reveal of a row still due is not tried (nor counted) until every row is there.
    adapter_.pendingAction.adoptReveal(FileURL(bigFile(900)));
    adapter_.processPendingActions();
    EXPECT_TRUE(adapter_.pendingAction.action());

    ASSERT_TRUE(test::runMainLoopUntil([&] { return !adapter_.isFilling(); }, 60s));
    ASSERT_EQ(outline_->rowCount(), 1002u);
    EXPECT_EQ(titleAt(1), "f-0000.md");
    EXPECT_EQ(titleAt(1000), "f-0999.md");
    EXPECT_EQ(titleAt(1001), "z.md");
    EXPECT_TRUE(outline_->rowAt(0)->get_expanded());
    EXPECT_EQ(adapter_.rowForURL(FileURL(bigFile(900))), std::optional<unsigned>(901));
    EXPECT_FALSE(adapter_.pendingAction.action());
    EXPECT_EQ(outline_->selectedRows(), (std::vector<unsigned>{901}));
}

TEST_F(SidebarTreeAdapterViewTest, ASelectionWaitingForRowsStillDueIsRestoredWhenTheyAreTakenInAtOnce) {
    showBigFolder();
    outline_->rowAt(0)->set_expanded(true);
    ASSERT_TRUE(adapter_.isFilling());
    // z.md is there now, f-0500.md is not yet: both are selected once it is.
    adapter_.restoreSelection({id("/t/z.md"), id(bigFile(500))});
    // Reading every row (typing a name) takes in the rest at once.
    adapter_.completeFills();
    EXPECT_FALSE(adapter_.isFilling());
    ASSERT_EQ(outline_->rowCount(), 1002u);
    EXPECT_EQ(outline_->selectedRows(), (std::vector<unsigned>{501, 1001}));
}

TEST_F(SidebarTreeAdapterViewTest, ASelectionTheUserMakesWhileRowsAreDueStands) {
    showBigFolder();
    outline_->rowAt(0)->set_expanded(true);
    ASSERT_TRUE(adapter_.isFilling());
    adapter_.restoreSelection({id(bigFile(700))});
    outline_->selection()->select_item(outline_->rowCount() - 1, true);
    adapter_.recordUserSelection();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !adapter_.isFilling(); }, 60s));
    ASSERT_EQ(outline_->rowCount(), 1002u);
    EXPECT_EQ(outline_->selectedRows(), (std::vector<unsigned>{1001}));
}

TEST_F(SidebarTreeAdapterViewTest, OpeningManyFoldersAtOnceIsOneChangeForTheListViewAndKeepsTheSelection) {
    // /t: 40 folders of two files each, then z.md.
    auto root = FileNode::make(FileURL("/t", true), true, false, model::FileOpenability::textEditor);
    std::vector<FileNode::Ptr> top;
    for (int f = 0; f < 40; ++f) {
        const std::string path = "/t/d" + std::to_string(10 + f);
        auto node = FileNode::make(FileURL(path, true), true, false, model::FileOpenability::textEditor);
        node->children = std::vector<FileNode::Ptr>{file(path + "/a.md"), file(path + "/b.md")};
        top.push_back(node);
    }
    top.push_back(file("/t/z.md"));
    root->children = top;
    adapter_.rows.fileTreeRoot = root;
    adapter_.reloadAll();
    outline_->setContent(adapter_.topLevel(),
                         [this](const Glib::RefPtr<SidebarOutlineItem>& item) { return adapter_.childrenOf(item); });
    window_->present();
    adapter_.completeFills();
    ASSERT_EQ(outline_->rowCount(), 41u);
    adapter_.restoreSelection({id("/t/z.md"), id("/t/d12")});
    ASSERT_EQ(outline_->selectedRows(), (std::vector<unsigned>{2, 40}));
    auto shown = std::dynamic_pointer_cast<Gio::ListModel>(outline_->listView().get_model());
    ASSERT_TRUE(shown);
    std::vector<std::tuple<guint, guint, guint>> told;
    auto watch = shown->signal_items_changed().connect(
        [&](guint position, guint removed, guint added) { told.emplace_back(position, removed, added); });

    for (int f = 0; f < 40; f += 2) top[f]->isExpanded = true;
    adapter_.restoreExpansion();
    watch.disconnect();

    // Twenty folders opened: the list view heard of it once, from the first opened row on.
    ASSERT_EQ(outline_->rowCount(), 81u);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(std::get<0>(told[0]), 1u);
    // It shows the tree's rows, and the selected rows stay selected where they are now.
    ASSERT_EQ(shown->get_n_items(), 81u);
    for (unsigned row = 0; row < 81; ++row)
        EXPECT_EQ(std::dynamic_pointer_cast<SidebarOutlineItem>(shown->get_object(row)), outline_->itemAt(row)) << row;
    EXPECT_EQ(titleAt(4), "d12");
    EXPECT_EQ(titleAt(80), "z.md");
    EXPECT_EQ(outline_->selectedRows(), (std::vector<unsigned>{4, 80}));
}

} // namespace

} // namespace sidebarTreeAdapterViewTests
