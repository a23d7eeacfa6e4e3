// A sidebar outline on a real window: rows expand, clicks, keys and menus reach the owner, the
// hovered row follows the pointer and its cell's tooltip goes through the shared panel.

#include "sidebar/SidebarOutlineView.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <memory>
#include <string>
#include <vector>

#include "detail/LinkTooltip.h"
#include "sidebar/FileIconCache.h"
#include "sidebar/SidebarHoverRow.h"
#include "sidebar/SidebarOutlineItem.h"

namespace sidebarOutlineViewTests {

using namespace penvarro;
using namespace std::chrono_literals;
using sidebar::SidebarContextMenu;
using sidebar::SidebarHoverRow;
using sidebar::SidebarOutlineItem;
using sidebar::SidebarOutlineView;
using test::runMainLoopFor;
using test::runMainLoopUntil;

namespace {

// Records what the outline forwards; answers a menu for every row unless told otherwise.
class RecordingOwner : public sidebar::SidebarOutlineInteractionHandling {
public:
    void handleReturnKey(SidebarOutlineView&) override { ++returns; }
    void handleDeleteKey(SidebarOutlineView&) override { ++deletes; }
    std::optional<SidebarContextMenu> contextMenu(SidebarOutlineView& outline, unsigned row) override {
        // The row is recorded before the hook runs, so a test can see that the owner was asked
        // even when the outline changes during the answer.
        menuRows.push_back(row);
        if (beforeAnswer) beforeAnswer(outline);
        auto menu = Gio::Menu::create();
        // The menu names the action with the prefix and the group below holds it as plain "open".
        // The outline has to install the group under that prefix for the item to work.
        menu->append("Open", std::string(SidebarContextMenu::actionPrefix) + ".open");
        auto actions = Gio::SimpleActionGroup::create();
        actions->add_action("open", [this] { ++opened; });
        return SidebarContextMenu{menu, actions};
    }
    void toggleExpansion(SidebarOutlineItem& item) override { toggled.push_back(item.title()); }
    void requestAddPin() override { ++addPins; }

    int returns = 0, deletes = 0, opened = 0, addPins = 0;
    std::vector<unsigned> menuRows;
    std::vector<std::string> toggled;
    // Runs between the question and the answer, which lets a test replace the rows while a menu is
    // being built.
    std::function<void(SidebarOutlineView&)> beforeAnswer;
};

// A panel that records what it was asked to show.
class RecordingTooltipPanel : public detail::TooltipPanelPort {
public:
    // The owner is an address used only for comparison. Whoever finds its own address here knows
    // that the visible tooltip is its own.
    const void* currentOwner() const override { return owner; }
    // Visibility is derived from the owner, so a test can make the panel look occupied by setting
    // `owner` alone.
    bool isVisible() const override { return owner != nullptr; }
    void show(const std::string& label, const std::vector<model::AppShortcut>& shortcuts, Gtk::Widget&,
              const editor::EditorRect&, const void* o) override {
        shown.push_back(label);
        shortcutCounts.push_back(shortcuts.size());
        owner = o;
    }
    void hide() override {
        // Counted even when nothing is shown, so an unwanted call is noticed.
        ++hides;
        owner = nullptr;
    }
    std::vector<std::string> shown;
    std::vector<std::size_t> shortcutCounts;
    const void* owner = nullptr;
    int hides = 0;
};

Glib::RefPtr<SidebarOutlineItem> item(const std::string& title, std::optional<std::string> tooltip = std::nullopt) {
    sidebar::SidebarItemCellConfiguration configuration;
    // The ID is built from the title alone, so two items with the same title also get the same ID.
    configuration.id = model::SidebarOutlineItemID::fileNode(platform::FileURL("/outline/" + title));
    configuration.title = title;
    configuration.tooltipText = std::move(tooltip);
    return SidebarOutlineItem::create(std::move(configuration));
}

Glib::RefPtr<Gio::ListStore<SidebarOutlineItem>> store(const std::vector<Glib::RefPtr<SidebarOutlineItem>>& items) {
    // Filled before it is handed over, so the outline sees the finished list. Tests that keep the
    // store can change it later and watch the rows follow.
    auto s = Gio::ListStore<SidebarOutlineItem>::create();
    for (const auto& i : items) s->append(i);
    return s;
}

// The last controller of `type` (and button, for clicks) added to `widget`: the outline's own,
// after those the toolkit adds.
GtkEventController* controllerOf(Gtk::Widget& widget, GType type, guint button = 0) {
    // Both the returned list and every item taken from it are references to release. The
    // controller itself stays alive through its widget, so the result is a borrowed pointer that
    // is valid while the widget keeps it.
    GListModel* controllers = gtk_widget_observe_controllers(widget.gobj());
    GtkEventController* found = nullptr;
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        auto* c = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
        // The type is tested before the button is read, since only single-button gestures have
        // one. A caller naming a button must therefore ask for such a gesture type.
        if (G_TYPE_CHECK_INSTANCE_TYPE(c, type) &&
            (!button || gtk_gesture_single_get_button(GTK_GESTURE_SINGLE(c)) == button))
            found = c;
        g_object_unref(c);
    }
    g_object_unref(controllers);
    return found;
}

class SidebarOutlineViewTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }

    void SetUp() override {
        docs_ = item("docs");
        top_ = store({docs_, item("notes.md", "Notes tooltip"), item("todo.md")});
        outline_ = Gtk::make_managed<SidebarOutlineView>();
        outline_->interactionHandler = owner_;
        // Each change is recorded with its direction, so a row that toggles twice shows up as two
        // entries.
        outline_->onExpansionChanged = [this](const Glib::RefPtr<SidebarOutlineItem>& i, bool expanded) {
            expansions_.push_back(i->title() + (expanded ? " open" : " closed"));
        };
        outline_->selectAllInEditor = [this] { ++editorSelectAll_; };
        // Children are supplied on demand. The empty result for all rows but docs is what makes
        // them leaves without an expander.
        outline_->setContent(top_, [this](const Glib::RefPtr<SidebarOutlineItem>& i) -> Glib::RefPtr<Gio::ListModel> {
            if (i == docs_) return store({item("a.md"), item("b.md")});
            return {};
        });
        window_ = std::make_unique<Gtk::Window>();
        window_->set_default_size(260, 400);
        window_->set_child(*outline_);
        window_->present();
        // Later steps compute pointer positions from the rows, so the third and last row must be
        // mapped and the list must have a height first.
        ASSERT_TRUE(runMainLoopUntil(
            [&] {
                return outline_->boundRow(2) && outline_->boundRow(2)->get_mapped() &&
                       outline_->listView().get_height() > 0;
            },
            10s));
    }

    void TearDown() override {
        // The shared panel outlives a single test, so it is cleared before the widgets go.
        // Otherwise the next test would find this one's panel.
        detail::TooltipPanelPort::setShared(nullptr);
        window_->destroy();
        window_.reset();
        // Gives work queued by the destroyed window a chance to run now and not in the middle of
        // the next test.
        runMainLoopFor(10ms);
    }

    // The centre of `row`'s widget in the list's coordinates.
    graphene_point_t centreOf(unsigned row) {
        // Only a row that currently has a widget can be located, so the row must be on screen.
        auto* widget = outline_->boundRow(row);
        graphene_rect_t bounds{};
        EXPECT_TRUE(widget && gtk_widget_compute_bounds(GTK_WIDGET(widget->gobj()),
                                                        GTK_WIDGET(outline_->listView().gobj()), &bounds));
        return GRAPHENE_POINT_INIT(bounds.origin.x + bounds.size.width / 2, bounds.origin.y + bounds.size.height / 2);
    }

    bool pressKey(guint keyval, GdkModifierType state = GdkModifierType(0)) {
        // The signal goes straight to the outline's own controller, so neither focus nor a real
        // keyboard is needed. The returned flag tells whether the outline used the key or left it
        // to the toolkit.
        auto* keys = controllerOf(outline_->listView(), GTK_TYPE_EVENT_CONTROLLER_KEY);
        gboolean handled = FALSE;
        g_signal_emit_by_name(keys, "key-pressed", keyval, 0u, state, &handled);
        return handled;
    }

    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (unsigned r = 0; r < outline_->rowCount(); ++r) out.push_back(outline_->itemAt(r)->title());
        return out;
    }

    std::shared_ptr<RecordingOwner> owner_ = std::make_shared<RecordingOwner>();
    // Kept so that the children callback can recognise the folder by identity.
    Glib::RefPtr<SidebarOutlineItem> docs_;
    // Kept so that a test can add and remove top-level rows after the outline is set up.
    Glib::RefPtr<Gio::ListStore<SidebarOutlineItem>> top_;
    SidebarOutlineView* outline_ = nullptr;
    std::unique_ptr<Gtk::Window> window_;
    std::vector<std::string> expansions_;
    int editorSelectAll_ = 0;
};

} // namespace

TEST_F(SidebarOutlineViewTest, ExpandingARowShowsItsChildrenAndTellsTheOwner) {
    EXPECT_EQ(titles(), (std::vector<std::string>{"docs", "notes.md", "todo.md"}));
    EXPECT_TRUE(outline_->rowAt(0)->is_expandable());
    // A leaf is recognised by the empty model from the children callback, not by its name.
    EXPECT_FALSE(outline_->rowAt(1)->is_expandable());
    outline_->rowAt(0)->set_expanded(true);
    // The children appear directly below their folder and push the later rows down: notes.md moves
    // from row 1 to row 3.
    EXPECT_EQ(titles(), (std::vector<std::string>{"docs", "a.md", "b.md", "notes.md", "todo.md"}));
    // Top-level rows have depth 0, so the first child of docs is at 1.
    EXPECT_EQ(outline_->rowAt(1)->get_depth(), 1u);
    outline_->rowAt(0)->set_expanded(false);
    EXPECT_EQ(expansions_, (std::vector<std::string>{"docs open", "docs closed"}));
}

TEST_F(SidebarOutlineViewTest, RightClickAsksTheOwnerForThatRowsMenuAndShowsIt) {
    auto point = centreOf(1);
    auto* gesture = controllerOf(outline_->listView(), GTK_TYPE_GESTURE_CLICK, GDK_BUTTON_SECONDARY);
    ASSERT_NE(gesture, nullptr);
    // The arguments are the press count and the point in list coordinates, from which the outline
    // has to find the row itself.
    g_signal_emit_by_name(gesture, "pressed", 1, double(point.x), double(point.y));
    EXPECT_EQ(owner_->menuRows, (std::vector<unsigned>{1}));
    ASSERT_NE(outline_->contextMenuPopover(), nullptr);
    EXPECT_TRUE(runMainLoopUntil([&] { return outline_->contextMenuPopover()->get_visible(); }, 5s));
    // The menu's items reach the owner's actions.
    outline_->contextMenuPopover()->activate_action("sidebar-row.open");
    EXPECT_EQ(owner_->opened, 1);
    // Below the last row there is no row and no menu.
    g_signal_emit_by_name(gesture, "pressed", 1, 10.0, double(outline_->listView().get_height() - 1));
    // The count is still 1, so the press one pixel above the list's lower edge did not reach the
    // owner. Three rows do not fill the 400 pixel high window.
    EXPECT_EQ(owner_->menuRows.size(), 1u);
}

TEST_F(SidebarOutlineViewTest, MenuForARowThatAReloadRemovedShowsNothing) {
    // The replacement leaves a single row, so row 2 is gone by the time the owner's menu comes
    // back. The outline has to look at the row again after the answer.
    owner_->beforeAnswer = [this](SidebarOutlineView& outline) { outline.setContent(store({item("other.md")}), {}); };
    EXPECT_FALSE(outline_->showContextMenu(2));
    // The owner was asked, so it is the vanished row and not a missing menu that stops the
    // popover.
    EXPECT_EQ(owner_->menuRows, (std::vector<unsigned>{2}));
    EXPECT_EQ(outline_->contextMenuPopover(), nullptr);
}

TEST_F(SidebarOutlineViewTest, KeysReachTheOwnerAndTheEditor) {
    EXPECT_TRUE(pressKey(GDK_KEY_Return));
    EXPECT_TRUE(pressKey(GDK_KEY_KP_Enter));
    EXPECT_TRUE(pressKey(GDK_KEY_Delete));
    // Return and the keypad's Enter count as the same key.
    EXPECT_EQ(owner_->returns, 2);
    EXPECT_EQ(owner_->deletes, 1);
    // Ctrl+A selects the editor's text, never all rows.
    EXPECT_TRUE(pressKey(GDK_KEY_a, GDK_CONTROL_MASK));
    EXPECT_EQ(editorSelectAll_, 1);
    // Ctrl+A must not fall through to the list, whose own binding would select every row.
    EXPECT_TRUE(outline_->selectedRows().empty());
    // With Caps Lock, Return is the list's again.
    EXPECT_FALSE(pressKey(GDK_KEY_Return, GDK_LOCK_MASK));
    // The count is unchanged and the key was reported as not handled, so the toolkit is free to
    // give it to the list.
    EXPECT_EQ(owner_->returns, 2);
    // The Menu key opens the selected row's menu.
    outline_->selection()->select_item(2, true);
    EXPECT_TRUE(pressKey(GDK_KEY_Menu));
    // The keyboard has no pointer position to go by, so the row has to come from the selection.
    EXPECT_EQ(owner_->menuRows, (std::vector<unsigned>{2}));
}

TEST_F(SidebarOutlineViewTest, TypingSelectsTheNextRowStartingWithTheText) {
    // The clock stands still, so no time passes between the two keys and the second one extends
    // the prefix to "tN" where it would otherwise start a new one.
    outline_->clock = [] { return sidebar::SidebarOutlineInteraction::Clock::time_point{} + 10s; };
    EXPECT_TRUE(pressKey(GDK_KEY_t));
    EXPECT_EQ(outline_->selectedRows(), (std::vector<unsigned>{2}));
    // The key counts as handled although nothing matches, so it does not travel on to other
    // widgets.
    EXPECT_TRUE(pressKey(GDK_KEY_N, GDK_SHIFT_MASK));
    // "tN" matches nothing: the selection stays.
    EXPECT_EQ(outline_->selectedRows(), (std::vector<unsigned>{2}));
}

TEST_F(SidebarOutlineViewTest, ClickOnTheExpanderIsNotedAndTogglesOnce) {
    auto* row = outline_->boundRow(0);
    ASSERT_NE(row, nullptr);
    // The disclosure triangle inside the row's expander.
    GtkWidget* icon = nullptr;
    // The triangle is a private child of the expander with no accessor, so it is recognised by its
    // CSS node name.
    for (GtkWidget* w = gtk_widget_get_first_child(GTK_WIDGET(row->expander().gobj())); w;
         w = gtk_widget_get_next_sibling(w))
        if (g_strcmp0(gtk_widget_get_css_name(w), "expander") == 0) icon = w;
    ASSERT_NE(icon, nullptr);
    graphene_rect_t bounds{};
    ASSERT_TRUE(gtk_widget_compute_bounds(icon, GTK_WIDGET(outline_->listView().gobj()), &bounds));
    const double x = bounds.origin.x + bounds.size.width / 2, y = bounds.origin.y + bounds.size.height / 2;

    auto* ours = controllerOf(outline_->listView(), GTK_TYPE_GESTURE_CLICK, GDK_BUTTON_PRIMARY);
    ASSERT_NE(ours, nullptr);
    g_signal_emit_by_name(ours, "pressed", 1, x, y);
    // The press only notes the row. It must not toggle it, since the toolkit's expander does that
    // on its own.
    EXPECT_EQ(outline_->disclosureClickRow(), std::optional<int>(0));
    // The expander's own click handling toggles the row, once.
    gtk_widget_activate_action(icon, "listitem.toggle-expand", nullptr);
    g_signal_emit_by_name(ours, "released", 1, x, y);
    EXPECT_TRUE(outline_->rowAt(0)->get_expanded());
    // A single entry proves that neither the press nor the release toggled the row a second time,
    // which would have closed it again.
    EXPECT_EQ(expansions_, (std::vector<std::string>{"docs open"}));
    // The note outlasts the release and is cleared on a later turn of the main loop, so code
    // running in between can still tell what was clicked.
    EXPECT_TRUE(runMainLoopUntil([&] { return !outline_->disclosureClickRow(); }, 5s));
    // A press on a row's title is no disclosure click.
    auto title = centreOf(3);
    // With docs open, row 3 is notes.md, after docs, a.md and b.md.
    g_signal_emit_by_name(ours, "pressed", 1, double(title.x), double(title.y));
    EXPECT_EQ(outline_->disclosureClickRow(), std::nullopt);
}

TEST_F(SidebarOutlineViewTest, HoverFollowsThePointerAndTheCellShowsItsTooltipThroughThePanel) {
    auto panel = std::make_shared<RecordingTooltipPanel>();
    // Installed before the pointer enters the cell, because the tooltip goes to whichever panel is
    // shared at that time.
    detail::TooltipPanelPort::setShared(panel);
    auto* motion = controllerOf(outline_->listView(), GTK_TYPE_EVENT_CONTROLLER_MOTION);
    auto point = centreOf(1);
    g_signal_emit_by_name(motion, "motion", double(point.x), double(point.y));
    // The hovered row is found from the pointer's position, and -1 stands for none once the
    // pointer has left.
    EXPECT_EQ(outline_->hoveredRow(), 1);
    EXPECT_TRUE(outline_->boundRow(1)->isHovered());
    EXPECT_FALSE(outline_->boundRow(0)->isHovered());
    g_signal_emit_by_name(motion, "leave");
    EXPECT_EQ(outline_->hoveredRow(), -1);
    EXPECT_FALSE(outline_->boundRow(1)->isHovered());

    auto& cell = outline_->boundRow(1)->itemCell();
    // The cell has a motion controller of its own for the tooltip, separate from the list's
    // controller that tracks the hovered row.
    auto* cellMotion = controllerOf(cell, GTK_TYPE_EVENT_CONTROLLER_MOTION);
    g_signal_emit_by_name(cellMotion, "enter", 2.0, 2.0);
    EXPECT_EQ(panel->shown, (std::vector<std::string>{"Notes tooltip"}));
    EXPECT_EQ(panel->shortcutCounts, (std::vector<std::size_t>{0})) << "rows show no key caps";
    EXPECT_EQ(panel->owner, &cell);
    g_signal_emit_by_name(cellMotion, "leave");
    EXPECT_EQ(panel->hides, 1);
    // A row without a tooltip shows none, and leaving it does not hide another owner's.
    auto& plain = outline_->boundRow(2)->itemCell();
    auto* plainMotion = controllerOf(plain, GTK_TYPE_EVENT_CONTROLLER_MOTION);
    // The address of a local variable serves as a foreign owner, since the panel only compares
    // owners.
    int other = 0;
    panel->owner = &other;
    g_signal_emit_by_name(plainMotion, "enter", 2.0, 2.0);
    g_signal_emit_by_name(plainMotion, "leave");
    EXPECT_EQ(panel->shown.size(), 1u);
    // Still 1 from the first cell: a cell may only hide the panel while it is the owner itself.
    EXPECT_EQ(panel->hides, 1);
}

// Type-select reads the rows as they are after every change: a row added, or shown by opening a
// folder, is found by the next key.
TEST_F(SidebarOutlineViewTest, TypeSelectFindsRowsAddedOrShownSinceTheLastKey) {
    auto now = sidebar::SidebarOutlineInteraction::Clock::time_point{};
    outline_->clock = [&] { return now; };
    auto typed = [&](guint keyval) {
        // The step is longer than the time within which keys are joined, so "z" is looked up as
        // "z" and not as part of a longer prefix.
        now += 2s; // every key starts a new prefix
        EXPECT_TRUE(pressKey(keyval));
        return outline_->selectedRows();
    };
    EXPECT_TRUE(typed(GDK_KEY_z).empty());

    top_->append(item("zeta.md"));
    EXPECT_EQ(typed(GDK_KEY_z), std::vector<unsigned>{3});

    outline_->rowAt(0)->set_expanded(true); // docs: a.md, b.md below it
    EXPECT_EQ(typed(GDK_KEY_b), std::vector<unsigned>{2});
    EXPECT_EQ(typed(GDK_KEY_z), std::vector<unsigned>{5});

    // The index counts top-level items only, so zeta.md is 3 here although its row in the open
    // outline is 5.
    top_->remove(3); // zeta.md
    EXPECT_EQ(typed(GDK_KEY_t), std::vector<unsigned>{4});
}

// A list filled from empty (a large folder's tree arriving) gives the view one screenful of rows
// for its first frame and every row on the next; anything that selects rows gets all of them
// at once.
TEST_F(SidebarOutlineViewTest, AListFilledFromEmptyShowsItsFirstScreenfulFirstThenEveryRow) {
    auto filled = Gio::ListStore<SidebarOutlineItem>::create();
    // Starting from an empty list matters, as the staged display applies to a list that is filled
    // from nothing. No children callback is given, so no row can be expanded.
    outline_->setContent(filled, {});
    std::vector<Glib::RefPtr<SidebarOutlineItem>> many;
    for (int i = 0; i < 1000; ++i) many.push_back(item("note" + std::to_string(1000 + i) + ".md"));
    // Counts the rows in the model handed to the list view, while rowCount() counts the outline's
    // rows whether or not the view has them yet.
    auto shown = [&] { return g_list_model_get_n_items(G_LIST_MODEL(outline_->listView().get_model()->gobj())); };

    // One splice reports all thousand rows as a single change, where appending them singly would
    // make the list non-empty after the first.
    filled->splice(0, 0, many);
    EXPECT_EQ(outline_->rowCount(), 1000u);
    EXPECT_FALSE(outline_->showsAllRows());
    EXPECT_GT(shown(), 0u);
    // Far fewer than a thousand, yet the exact number depends on the window's height and the row
    // height, so only bounds are checked.
    EXPECT_LT(shown(), 100u);
    EXPECT_TRUE(runMainLoopUntil([&] { return outline_->showsAllRows(); }, 10s));
    EXPECT_EQ(shown(), 1000u);
    EXPECT_TRUE(outline_->boundRow(0) && outline_->boundRow(0)->get_mapped());

    // Emptied and filled again, then a row far down is selected before any frame.
    filled->remove_all();
    // Lets the outline settle in its empty state, so that the second filling starts from empty
    // again.
    runMainLoopFor(20ms);
    filled->splice(0, 0, many);
    ASSERT_FALSE(outline_->showsAllRows());
    outline_->selection()->select_item(900, true);
    // No main loop has run since the check above, so the selection itself must have brought in the
    // remaining rows.
    EXPECT_TRUE(outline_->showsAllRows());
    // The number is the row's place in the full outline, not in the short first screenful, so it
    // survives the change.
    EXPECT_EQ(outline_->selectedRows(), std::vector<unsigned>{900});
}

} // namespace sidebarOutlineViewTests
