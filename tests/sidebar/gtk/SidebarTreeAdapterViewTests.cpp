// The tree adapter's row lookups on a real outline: the index answers for the rows the adapter
// made; rows it did not make are found by looking through the rows, by identifier only.
#include "sidebar/SidebarTreeAdapter.h"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <memory>
#include <optional>
#include <string>

#include "sidebar/SidebarOutlineItem.h"
#include "sidebar/SidebarOutlineView.h"

using namespace penvarro;
using model::FileNode;
using model::SidebarOutlineItemID;
using platform::FileURL;
using sidebar::SidebarOutlineItem;
using sidebar::SidebarOutlineView;
using sidebar::SidebarTreeAdapter;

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

} // namespace
