// The sidebar's pane in a real tab group: with one page its content lies where its pane does;
// once a second page shows the tab row, the content reaches up beside the row by the row's
// learned height, so it stays where it was, and the row's tabs begin beside it.

#include "sidebar/SidebarWrapperView.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <nlohmann/json.hpp>

#include "TestSupport.h"
#include "platform/Defaults.h"
#include "platform/gtk/TabGroup.h"
#include "platform/gtk/TabGroupManager.h"
#include "platform/gtk/TabPage.h"

namespace sidebarWrapperViewTests {

using namespace penvarro;
using namespace std::chrono_literals;
using sidebar::SidebarWrapperView;
using sidebar::TabBarHeightTracker;
using test::runMainLoopUntil;

namespace {

class SidebarWrapperViewTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }

    // A page as a document window makes it: a split of a sidebar and a detail pane.
    struct Page {
        std::shared_ptr<platform::gtk::TabPage> page;
        Gtk::Label* firstRow = nullptr;
        SidebarWrapperView* sidebar = nullptr;
    };
    Page makePage(const std::string& name) {
        Page result{manager_->makePage()};
        result.page->setTitle(name);
        auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
        result.firstRow = Gtk::make_managed<Gtk::Label>("Pinned Locations");
        column->append(*result.firstRow);
        column->set_size_request(200, -1);
        columns_.push_back(column);
        result.sidebar = Gtk::make_managed<SidebarWrapperView>(*column, tracker_);
        auto* split = Gtk::make_managed<Gtk::Paned>(Gtk::Orientation::HORIZONTAL);
        split->set_start_child(*result.sidebar);
        split->set_end_child(*Gtk::make_managed<Gtk::Label>(name));
        split->set_position(200);
        split->set_vexpand(true);
        result.page->widget().append(*split);
        return result;
    }

    // Where a widget's top lies in its window.
    static double topInWindow(Gtk::Widget& widget) {
        graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0), point;
        auto* root = gtk_widget_get_root(widget.gobj());
        if (!root || !gtk_widget_compute_point(widget.gobj(), GTK_WIDGET(root), &origin, &point)) return -1;
        return point.y;
    }

    void TearDown() override {
        pages_.clear();
        manager_.reset();
        test::runMainLoopFor(20ms);
    }

    test::TempDir dir_;
    platform::Defaults defaults_{dir_ / "defaults.json"};
    TabBarHeightTracker tracker_{&defaults_};
    std::unique_ptr<platform::gtk::TabGroupManager> manager_ = std::make_unique<platform::gtk::TabGroupManager>();
    std::vector<Page> pages_;
    std::vector<Gtk::Box*> columns_;
};

} // namespace

TEST_F(SidebarWrapperViewTest, TheFirstRowKeepsItsPlaceWhenASecondTabOpens) {
    auto a = makePage("a");
    auto& group = manager_->makeGroup();
    group.insert(a.page);
    group.setContentSize(800, 500);
    group.present();
    ASSERT_TRUE(runMainLoopUntil([&] { return a.firstRow->get_height() > 0 && topInWindow(*a.firstRow) > 0; }));
    const double before = topInWindow(*a.firstRow);
    EXPECT_EQ(a.sidebar->topCorrection(), 0);
    ASSERT_TRUE(tracker_.nonTabbedBaseline);

    auto b = makePage("b");
    manager_->join(b.page, *a.page);
    group.select(*b.page);
    ASSERT_TRUE(group.notebook().get_show_tabs());
    // The row's height is learned at its first sight and taken off at once.
    ASSERT_TRUE(runMainLoopUntil([&] {
        return b.firstRow->get_height() > 0 && std::abs(topInWindow(*b.firstRow) - before) < 0.5;
    })) << topInWindow(*b.firstRow)
        << " vs " << before;
    EXPECT_GT(b.sidebar->topCorrection(), 0);
    EXPECT_EQ(defaults_.doubleForKey(TabBarHeightTracker::heightKey), b.sidebar->topCorrection());
    // The tabs begin beside the sidebar.
    ASSERT_TRUE(runMainLoopUntil([&] { return b.page->tabRowLeadingInset() == b.sidebar->get_width(); }));
    int width = -1, height = -1;
    group.tabRowStart().get_size_request(width, height);
    EXPECT_EQ(width, b.sidebar->get_width());

    // Back to the first page: the same.
    group.select(*a.page);
    ASSERT_TRUE(runMainLoopUntil([&] { return std::abs(topInWindow(*a.firstRow) - before) < 0.5; }));
    // A hidden sidebar gives the row back.
    a.sidebar->set_visible(false);
    ASSERT_TRUE(runMainLoopUntil([&] { return a.page->tabRowLeadingInset() == 0; }));
    EXPECT_FALSE(group.tabRowStart().get_visible());
}

} // namespace sidebarWrapperViewTests
