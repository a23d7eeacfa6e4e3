// The sidebar of document windows opened through the real window router: the outline of the
// folder of the window's file, its folders expanding, and the keyboard focus it takes.
#include "RealWindowsTest.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "filetree/LocationStore.h"
#include "filetree/SidebarController.h"
#include "model/OpenRequest.h"
#include "model/SidebarSnapshot.h"
#include "platform/Async.h"
#include "platform/FileURL.h"
#include "platform/UndoManager.h"
#include "sidebar/SidebarDragContent.h"
#include "sidebar/SidebarFileTreeCoordinator.h"
#include "sidebar/SidebarHoverRow.h"
#include "sidebar/SidebarOutlineItem.h"
#include "sidebar/SidebarOutlineView.h"
#include "sidebar/SidebarRootOutline.h"
#include "sidebar/SidebarViewController.h"
#include "state/AppState.h"
#include "state/WindowSidebar.h"
#include "state/WindowState.h"
#include "windows/WindowDropView.h"
#include "windows/PenvarroWindowController.h"
#include "windows/WindowContentViewController.h"

namespace sidebarWindowTests {

using namespace penvarro;
using namespace std::chrono_literals;
using model::OpenRequest;
using platform::FileURL;

namespace {

// A drop value of `type` holding `text`, as the toolkit hands one over once it has read the drag.
void setTextValue(GValue* value, GType type, const std::string& text) {
    g_value_init(value, type);
    g_value_take_boxed(value, g_strndup(text.data(), text.size()));
}

using Titles = std::vector<std::string>;

class SidebarWindowTest : public test::RealWindowsTest {
protected:
    void SetUp() override {
        RealWindowsTest::SetUp();
        std::filesystem::create_directories(dir_.path() / "notes" / "sub");
        dir_.write("notes/a.md", "# A\n");
        dir_.write("notes/b.md", "# B\n");
        dir_.write("notes/sub/c.md", "# C\n");
    }

    void open(const std::string& name, OpenRequest::Preference preference) {
        OpenRequest request;
        request.urls = {FileURL::fromPath(dir_.path() / "notes" / name)};
        request.preference = preference;
        route(std::move(request));
    }

    // The titles of the outline's rows, top to bottom, as its list model holds them.
    static Titles titles(sidebar::SidebarOutlineView& outline) {
        Titles out;
        for (unsigned row = 0; row < outline.rowCount(); ++row) {
            auto item = outline.itemAt(row);
            out.push_back(item ? item->title() : "?");
        }
        return out;
    }

    static testing::AssertionResult shows(sidebar::SidebarOutlineView& outline, const Titles& expected) {
        if (test::runMainLoopUntil([&] { return titles(outline) == expected; }, 60s))
            return testing::AssertionSuccess();
        std::string shown;
        for (const auto& title : titles(outline)) shown += " " + title;
        return testing::AssertionFailure() << "the outline shows:" << shown;
    }

    // Emits `target`'s "drop" with a file list of `paths` at (x, y) of its widget.
    static bool emitDrop(GtkDropTarget* target, const std::vector<std::filesystem::path>& paths, double x, double y) {
        GSList* files = nullptr;
        for (const auto& path : paths) files = g_slist_append(files, g_file_new_for_path(path.c_str()));
        GValue value = G_VALUE_INIT;
        g_value_init(&value, GDK_TYPE_FILE_LIST);
        g_value_take_boxed(&value, gdk_file_list_new_from_list(files));
        g_slist_free_full(files, g_object_unref);
        gboolean handled = FALSE;
        g_signal_emit_by_name(target, "drop", &value, x, y, &handled);
        g_value_unset(&value);
        return handled;
    }

    static bool holdsFocus(Gtk::Widget& widget) {
        GtkRoot* root = gtk_widget_get_root(widget.gobj());
        GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
        return focus && (focus == widget.gobj() || gtk_widget_is_ancestor(focus, widget.gobj()));
    }
};

} // namespace

TEST_F(SidebarWindowTest, ARoutedWindowsSidebarListsItsFolderAndOpensSubfolders) {
    open("a.md", OpenRequest::Preference::window);
    auto window = keyWindow("a.md");
    ASSERT_TRUE(window);
    auto& content = window->contentViewController();
    content.setSidebarCollapsed(false);
    auto& outline = content.sidebar().treeOutline();
    // Folders first, then files, by name.
    ASSERT_TRUE(shows(outline, {"sub", "a.md", "b.md"}));
    auto sub = outline.rowAt(0);
    ASSERT_TRUE(sub);
    EXPECT_TRUE(sub->is_expandable());
    EXPECT_FALSE(outline.rowAt(1)->is_expandable());
    sub->set_expanded(true);
    EXPECT_TRUE(shows(outline, {"sub", "c.md", "a.md", "b.md"}));

    // No pin is selected: the root list is the outline shown, and the one focused.
    window->focusSidebar();
    ASSERT_FALSE(content.sidebar().showsTree());
    EXPECT_TRUE(
        test::runMainLoopUntil([&] { return holdsFocus(content.sidebar().rootOutline().outline().listView()); }, 20s));
    // The pane holds the outlines, no stand-in label.
    for (auto* child = content.sidebar().view().get_first_child(); child; child = child->get_next_sibling())
        EXPECT_EQ(dynamic_cast<Gtk::Label*>(child), nullptr);
}

TEST_F(SidebarWindowTest, ASecondWindowShowsItsFolderToo) {
    open("a.md", OpenRequest::Preference::window);
    ASSERT_TRUE(keyWindow("a.md"));
    open("sub/c.md", OpenRequest::Preference::window);
    auto second = keyWindow("c.md");
    ASSERT_TRUE(second);
    second->contentViewController().setSidebarCollapsed(false);
    EXPECT_TRUE(shows(second->contentViewController().sidebar().treeOutline(), {"c.md"}));
}

namespace {

// The outline's own primary-click gesture (the last one added to the list).
GtkEventController* primaryClickOf(sidebar::SidebarOutlineView& outline) {
    GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(outline.listView().gobj()));
    GtkEventController* found = nullptr;
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        auto* c = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
        if (GTK_IS_GESTURE_CLICK(c) && gtk_gesture_single_get_button(GTK_GESTURE_SINGLE(c)) == GDK_BUTTON_PRIMARY)
            found = c;
        g_object_unref(c);
    }
    g_object_unref(controllers);
    return found;
}

Titles selectedTitles(sidebar::SidebarOutlineView& outline) {
    Titles out;
    for (unsigned row : outline.selectedRows()) out.push_back(outline.itemAt(row)->title());
    return out;
}

} // namespace

TEST_F(SidebarWindowTest, TheSidebarRevealsTheWindowsFileOpensAClickedFileAndLoadsFolders) {
    open("a.md", OpenRequest::Preference::window);
    auto window = keyWindow("a.md");
    ASSERT_TRUE(window);
    auto& content = window->contentViewController();
    content.setSidebarCollapsed(false);
    // No pin is selected: the root list shows the folder under "Current Location".
    EXPECT_FALSE(content.sidebar().showsTree());

    // With the folder pinned and its pin chosen, the tree shows it.
    auto store = appState_->locationStore();
    store->addPinnedLocations(store->makePinnedLocations({FileURL(dir_.path() / "notes", true)}));
    ASSERT_FALSE(store->pinnedLocations().empty());
    const auto& controller = window->windowState()->sidebar().sidebarController();
    content.sidebar().navigateToPinnedLocation(store->pinnedLocations().back(), true);
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] { return content.sidebar().showsTree() && !content.sidebar().isTransitioning(); }, 20s));
    EXPECT_EQ(controller->selectedPin()->id, store->pinnedLocations().back().id);
    // The window's file is revealed in the tree (asked again: the root list may have taken the
    // first request while it showed).
    controller->setPendingReveal(filetree::SidebarController::RevealRequest{
        FileURL::fromPath(dir_.path() / "notes" / "a.md").standardized(), model::UUID::random(), std::nullopt});
    auto& outline = content.sidebar().treeOutline();
    ASSERT_TRUE(shows(outline, {"sub", "a.md", "b.md"}));
    EXPECT_TRUE(test::runMainLoopUntil([&] { return selectedTitles(outline) == Titles{"a.md"}; }, 60s))
        << testing::PrintToString(selectedTitles(outline));

    // A click on b.md's row opens it in this window.
    auto* gesture = primaryClickOf(outline);
    ASSERT_NE(gesture, nullptr);
    // Once the row is laid out.
    graphene_rect_t bounds{};
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] {
            auto* row = outline.boundRow(2);
            return row &&
                   gtk_widget_compute_bounds(GTK_WIDGET(row->gobj()), GTK_WIDGET(outline.listView().gobj()), &bounds) &&
                   bounds.size.height > 0;
        },
        20s));
    const double x = bounds.origin.x + bounds.size.width / 2, y = bounds.origin.y + bounds.size.height / 2;
    ASSERT_EQ(outline.rowAtPoint(x, y), std::optional<unsigned>(2));
    g_signal_emit_by_name(gesture, "pressed", 1, x, y);
    g_signal_emit_by_name(gesture, "released", 1, x, y);
    const auto b = FileURL::fromPath(dir_.path() / "notes" / "b.md").standardized();
    EXPECT_TRUE(test::runMainLoopUntil(
        [&] {
            const auto& file = window->windowState()->file();
            return file && file->url() && file->url()->standardized() == b;
        },
        60s));

    // Expanding "sub" loads and lists its file.
    outline.rowAt(0)->set_expanded(true);
    EXPECT_TRUE(shows(outline, {"sub", "c.md", "a.md", "b.md"}));
}

// A click on a file row of the tree that another tab of the window shows selects that tab: the
// click goes to the window router like every open, and the window keeps its own file.
TEST_F(SidebarWindowTest, AClickedFileAnotherTabShowsSelectsThatTab) {
    open("a.md", OpenRequest::Preference::window);
    auto window = keyWindow("a.md");
    ASSERT_TRUE(window);
    open("b.md", OpenRequest::Preference::tab);
    ASSERT_TRUE(keyWindow("b.md"));
    window->present();
    ASSERT_TRUE(keyWindow("a.md"));
    ASSERT_EQ(tabTitles(), (Tabs{{"a.md", "b.md"}}));
    auto& content = window->contentViewController();
    content.setSidebarCollapsed(false);
    auto store = appState_->locationStore();
    store->addPinnedLocations(store->makePinnedLocations({FileURL(dir_.path() / "notes", true)}));
    ASSERT_FALSE(store->pinnedLocations().empty());
    content.sidebar().navigateToPinnedLocation(store->pinnedLocations().back(), false);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return content.sidebar().showsTree(); }, 30s));
    auto& outline = content.sidebar().treeOutline();
    ASSERT_TRUE(shows(outline, {"sub", "a.md", "b.md"}));

    auto* gesture = primaryClickOf(outline);
    ASSERT_NE(gesture, nullptr);
    graphene_rect_t bounds{};
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] {
            auto* row = outline.boundRow(2);
            return row &&
                   gtk_widget_compute_bounds(GTK_WIDGET(row->gobj()), GTK_WIDGET(outline.listView().gobj()), &bounds) &&
                   bounds.size.height > 0;
        },
        20s));
    const double x = bounds.origin.x + bounds.size.width / 2, y = bounds.origin.y + bounds.size.height / 2;
    ASSERT_EQ(outline.rowAtPoint(x, y), std::optional<unsigned>(2));
    g_signal_emit_by_name(gesture, "pressed", 1, x, y);
    g_signal_emit_by_name(gesture, "released", 1, x, y);
    EXPECT_TRUE(keyWindow("b.md"));
    EXPECT_TRUE(test::runMainLoopUntil([&] { return router_->isIdle(); }, 30s));
    EXPECT_EQ(tabTitles(), (Tabs{{"a.md", "b.md"}}));
    const auto& file = window->windowState()->file();
    ASSERT_TRUE(file && file->url());
    EXPECT_EQ(file->url()->lastPathComponent(), "a.md");
}

TEST_F(SidebarWindowTest, AFileOutsideEveryPinShowsTheRootListWhereADroppedFolderIsPinned) {
    open("a.md", OpenRequest::Preference::window);
    auto window = keyWindow("a.md");
    ASSERT_TRUE(window);
    auto& content = window->contentViewController();
    content.setSidebarCollapsed(false);
    auto& pane = content.sidebar();
    EXPECT_FALSE(pane.showsTree());
    auto& rootList = pane.rootOutline().outline();
    auto store = appState_->locationStore();
    Titles expected{"Pinned Locations"};
    for (const auto& pin : store->pinnedLocations()) expected.push_back(pin.name);
    expected.insert(expected.end(), {"Current Location", "sub", "a.md", "b.md"});
    ASSERT_TRUE(shows(rootList, expected));

    // A folder dropped over the "Pinned Locations" header.
    std::filesystem::create_directories(dir_.path() / "Fresh Pin");
    ASSERT_TRUE(
        test::runMainLoopUntil([&] { return rootList.boundRow(0) && rootList.boundRow(0)->get_height() > 0; }, 20s));
    graphene_rect_t header{};
    ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(rootList.boundRow(0)->gobj()),
                                          GTK_WIDGET(rootList.listView().gobj()), &header));
    const double x = header.origin.x + header.size.width / 2, y = header.origin.y + header.size.height / 2;
    const auto tabsBefore = tabTitles();
    EXPECT_TRUE(emitDrop(pane.rootOutline().dropTarget().gobj(), {dir_.path() / "Fresh Pin"}, x, y));
    ASSERT_FALSE(store->pinnedLocations().empty());
    EXPECT_EQ(store->pinnedLocations().back().name, "Fresh Pin");
    expected.insert(expected.begin() + static_cast<long>(store->pinnedLocations().size()), "Fresh Pin");
    EXPECT_TRUE(shows(rootList, expected));

    // The window's own target takes nothing dropped over the sidebar, not even what the sidebar
    // refuses (a file onto its own folder).
    graphene_point_t inList = GRAPHENE_POINT_INIT(float(x), float(y)), inWindow{};
    ASSERT_TRUE(gtk_widget_compute_point(GTK_WIDGET(rootList.listView().gobj()),
                                         GTK_WIDGET(content.dropView().target().get_widget()->gobj()), &inList,
                                         &inWindow));
    EXPECT_FALSE(
        emitDrop(content.dropView().target().gobj(), {dir_.path() / "notes" / "b.md"}, inWindow.x, inWindow.y));
    test::runMainLoopFor(100ms);
    EXPECT_EQ(tabTitles(), tabsBefore);
}

// A row of the tree dropped on a folder row of a real window's sidebar: the file moves there on
// disk and in the tree, the window's undo manager holds the step, and one undo moves it back.
// The window's own drop target takes no part.
TEST_F(SidebarWindowTest, AFileDroppedOnAFolderRowMovesAndOneUndoBringsItBack) {
    open("a.md", OpenRequest::Preference::window);
    auto window = keyWindow("a.md");
    ASSERT_TRUE(window);
    auto& content = window->contentViewController();
    content.setSidebarCollapsed(false);
    // The tree of a pinned folder is shown (without a selected pin the root list is).
    auto store = appState_->locationStore();
    store->addPinnedLocations(store->makePinnedLocations({FileURL(dir_.path() / "notes", true)}));
    ASSERT_FALSE(store->pinnedLocations().empty());
    content.sidebar().navigateToPinnedLocation(store->pinnedLocations().back(), false);
    auto& outline = content.sidebar().treeOutline();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return content.sidebar().showsTree(); }, 30s));
    ASSERT_TRUE(shows(outline, {"sub", "a.md", "b.md"}));
    auto* coordinator = &content.sidebar().coordinator();
    ASSERT_TRUE(coordinator);
    const auto tabsBefore = tabTitles();

    sidebar::SidebarHoverRow* subRow = nullptr;
    ASSERT_TRUE(
        test::runMainLoopUntil([&] { return (subRow = outline.boundRow(0)) && subRow->get_height() > 0; }, 30s));
    graphene_rect_t bounds;
    ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(subRow->gobj()), GTK_WIDGET(outline.listView().gobj()), &bounds));
    const auto b = FileURL::fromPath(dir_.path() / "notes" / "b.md");
    GValue value = G_VALUE_INIT;
    setTextValue(&value, sidebar::SidebarDragContent::fileMoveValueType(), b.absoluteString() + "\r\n");
    gboolean taken = FALSE;
    g_signal_emit_by_name(coordinator->dropTarget().gobj(), "drop", &value, bounds.origin.x + bounds.size.width / 2,
                          bounds.origin.y + bounds.size.height / 2, &taken);
    g_value_unset(&value);
    EXPECT_TRUE(taken);

    const auto moved = dir_.path() / "notes" / "sub" / "b.md";
    EXPECT_TRUE(test::runMainLoopUntil([&] { return std::filesystem::exists(moved); }, 60s));
    EXPECT_FALSE(std::filesystem::exists(b.fsPath()));
    outline.rowAt(0)->set_expanded(true);
    EXPECT_TRUE(shows(outline, {"sub", "b.md", "c.md", "a.md"}));
    auto undo = window->undoManager();
    ASSERT_TRUE(undo);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return undo->canUndo(); }, 60s));
    EXPECT_FALSE(undo->undoActionName().empty());
    EXPECT_EQ(tabTitles(), tabsBefore);

    undo->undo();
    EXPECT_TRUE(test::runMainLoopUntil([&] { return std::filesystem::exists(b.fsPath()); }, 60s));
    EXPECT_FALSE(std::filesystem::exists(moved));
    EXPECT_TRUE(shows(outline, {"sub", "c.md", "a.md", "b.md"}));
}

TEST_F(SidebarWindowTest, ANewTabShowsTheTreeOfThePinItsAnchorShows) {
    open("a.md", OpenRequest::Preference::window);
    auto window = keyWindow("a.md");
    ASSERT_TRUE(window);
    auto& content = window->contentViewController();
    content.setSidebarCollapsed(false);
    auto store = appState_->locationStore();
    store->addPinnedLocations(store->makePinnedLocations({FileURL(dir_.path() / "notes", true)}));
    const auto pin = store->pinnedLocations().back();
    content.sidebar().navigateToPinnedLocation(pin, false);
    ASSERT_TRUE(content.sidebar().showsTree());
    EXPECT_EQ(window->captureSidebarSnapshot(), model::SidebarSnapshot{model::SidebarSnapshot::Tree{pin.id}});

    // A new tab anchored at this window takes its sidebar along.
    std::shared_ptr<windows::PenvarroWindowController> anchor = window;
    auto placeholder = [this, anchor]() -> platform::Task<void> {
        auto work = router_->createPlaceholderWindow(OpenRequest::Preference::tab, anchor);
        co_await std::move(work);
    };
    platform::runBlocking(placeholder);
    std::shared_ptr<windows::PenvarroWindowController> tab;
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] {
            tab = keyController();
            return tab && tab != window;
        },
        20s));
    auto& pane = tab->contentViewController().sidebar();
    EXPECT_EQ(pane.viewState().treePin, std::optional<model::UUID>(pin.id));
    EXPECT_FALSE(tab->windowState()->sidebar().pendingSidebarSnapshot);
    tab->contentViewController().setSidebarCollapsed(false);
    EXPECT_TRUE(shows(pane.treeOutline(), {"sub", "a.md", "b.md"}));
    EXPECT_EQ(window->captureSidebarSnapshot(), model::SidebarSnapshot{model::SidebarSnapshot::Tree{pin.id}});
}

} // namespace sidebarWindowTests
