#include "platform/gtk/TabGroup.h"
#include "platform/gtk/TabGroupManager.h"
#include "platform/gtk/TabPage.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <algorithm>
#include <functional>
#include <tuple>

#include "platform/UndoManager.h"

namespace tabGroupTests {

using namespace penvarro::platform::gtk;
using penvarro::platform::Task;
using penvarro::test::runMainLoopFor;
using penvarro::test::runMainLoopUntil;
using namespace std::chrono_literals;

namespace {

// Records what the layer tells a page, and answers the close question as told.
class RecordingDelegate : public TabPageDelegate {
public:
    explicit RecordingDelegate(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    void tabPageDidBecomeKey() override { log_.push_back(name_ + ".key"); }
    void tabPageDidResignKey() override { log_.push_back(name_ + ".resign"); }
    Task<bool> tabPageShouldClose() override {
        log_.push_back(name_ + ".shouldClose");
        co_return mayClose;
    }
    void tabPageWillClose() override { log_.push_back(name_ + ".willClose"); }
    void tabPageTopLevelDidResize(int w, int h) override { lastSize = {w, h}; }
    penvarro::platform::UndoManager* tabPageUndoManager() override { return &undo; }

    bool mayClose = true;
    std::pair<int, int> lastSize{0, 0};
    penvarro::platform::UndoManager undo;

private:
    std::string name_;
    std::vector<std::string>& log_;
};

class TabGroupTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }

    struct Page {
        std::shared_ptr<TabPage> page;
        std::shared_ptr<RecordingDelegate> delegate;
    };

    Page makePage(const std::string& name) {
        Page p{manager_->makePage(), std::make_shared<RecordingDelegate>(name, log_)};
        p.page->setDelegate(p.delegate);
        p.page->setTitle(name);
        p.page->widget().append(*Gtk::make_managed<Gtk::Label>(name));
        return p;
    }

    // A group of its own showing `p`, its window active and `p` the key page; the log starts empty.
    TabGroup& keyGroupOf(const Page& p) {
        auto& group = manager_->makeGroup();
        group.insert(p.page);
        manager_->present(*p.page);
        EXPECT_TRUE(runMainLoopUntil([&] { return group.window().is_active(); }, 20s));
        EXPECT_EQ(manager_->keyPage(), p.page);
        log_.clear();
        return group;
    }

    bool closeBlocking(TabGroup& group, const std::shared_ptr<TabPage>& page) {
        return penvarro::platform::runBlocking(group.closePage(page));
    }

    void TearDown() override {
        pages_.clear();
        manager_.reset();
        runMainLoopFor(20ms);
    }

    std::vector<std::string> log_;
    std::unique_ptr<TabGroupManager> manager_ = std::make_unique<TabGroupManager>();
    std::vector<Page> pages_;
};

std::vector<std::string> titles(const TabGroup& group) {
    std::vector<std::string> result;
    for (auto& p : group.pages()) result.push_back(p->title());
    return result;
}

// What a laid-out label shows: its text with "…" where Pango left part of it out.
std::string shownText(Gtk::Label& label) {
    auto* layout = gtk_label_get_layout(label.gobj());
    const char* text = pango_layout_get_text(layout);
    std::string shown;
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
    for (GSList* run = line ? line->runs : nullptr; run; run = run->next) {
        const auto* item = static_cast<PangoGlyphItem*>(run->data)->item;
        if (item->analysis.flags & PANGO_ANALYSIS_FLAG_IS_ELLIPSIS)
            shown += "\u2026";
        else
            shown.append(text + item->offset, static_cast<std::size_t>(item->length));
    }
    return shown;
}

// The labels of a tab's title, in the order they read.
std::vector<Gtk::Label*> titleLabels(TabPage& page) {
    std::vector<Gtk::Label*> labels;
    auto* title = page.tabLabel().get_first_child();
    if (auto* label = dynamic_cast<Gtk::Label*>(title)) return {label};
    for (auto* child = title ? title->get_first_child() : nullptr; child; child = child->get_next_sibling()) {
        if (auto* label = dynamic_cast<Gtk::Label*>(child); label && label->get_visible()) labels.push_back(label);
    }
    return labels;
}

// Whether every title label of the page has been laid out on screen.
bool laidOut(TabPage& page) {
    auto labels = titleLabels(page);
    return !labels.empty() && std::all_of(labels.begin(), labels.end(), [](Gtk::Label* label) {
        return label->get_mapped() && label->get_width() > 0;
    });
}

std::string shownTitle(TabPage& page) {
    std::string shown;
    for (auto* label : titleLabels(page)) shown += shownText(*label);
    return shown;
}

} // namespace

TEST_F(TabGroupTest, JoinInsertsAfterTheAnchorAndShowsTabsFromTwoPages) {
    auto a = makePage("a"), b = makePage("b"), c = makePage("c");
    auto& group = manager_->makeGroup();
    group.insert(a.page);
    EXPECT_FALSE(group.notebook().get_show_tabs());
    group.present();
    manager_->join(b.page, *a.page);
    EXPECT_TRUE(group.notebook().get_show_tabs());
    manager_->join(c.page, *a.page);
    EXPECT_EQ(titles(group), (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_EQ(a.page->group(), &group);
    EXPECT_EQ(c.page->group(), &group);
}

// The room before the tabs is the selected page's: the tabs begin beside its sidebar.
TEST_F(TabGroupTest, TheTabRowLeavesTheSelectedPagesInsetBeforeItsTabs) {
    auto a = makePage("a"), b = makePage("b");
    auto& group = manager_->makeGroup();
    group.insert(a.page);
    group.insert(b.page);
    group.select(*a.page);
    auto inset = [&] {
        int width = -1, height = -1;
        group.tabRowStart().get_size_request(width, height);
        return group.tabRowStart().get_visible() ? width : 0;
    };
    EXPECT_EQ(inset(), 0);
    a.page->setTabRowLeadingInset(240);
    EXPECT_EQ(inset(), 240);
    b.page->setTabRowLeadingInset(180);
    EXPECT_EQ(inset(), 240) << "a page not shown changes nothing";
    group.select(*b.page);
    EXPECT_EQ(inset(), 180);
    b.page->setTabRowLeadingInset(0);
    EXPECT_EQ(inset(), 0);
    EXPECT_FALSE(group.tabRowStart().get_visible());
}

TEST_F(TabGroupTest, NextAndPreviousWrapAndDoNothingWithOnePage) {
    auto a = makePage("a"), b = makePage("b"), c = makePage("c");
    auto& group = manager_->makeGroup();
    group.insert(a.page);
    group.present();
    group.window().activate_action("win.selectNextTab");
    EXPECT_EQ(group.selectedPage(), a.page);
    group.insert(b.page);
    group.insert(c.page);
    group.select(*c.page);
    group.window().activate_action("win.selectNextTab");
    EXPECT_EQ(group.selectedPage(), a.page);
    group.window().activate_action("win.selectPreviousTab");
    EXPECT_EQ(group.selectedPage(), c.page);
    group.window().activate_action("win.selectPreviousTab");
    EXPECT_EQ(group.selectedPage(), b.page);
}

TEST_F(TabGroupTest, SwitchingTabsMovesTheKeyAndThePageLeftResignsFirst) {
    auto a = makePage("a"), b = makePage("b");
    auto& group = manager_->makeGroup();
    group.insert(a.page);
    group.insert(b.page);
    manager_->present(*a.page);
    EXPECT_EQ(manager_->keyPage(), a.page);
    log_.clear();
    group.select(*b.page);
    EXPECT_EQ(log_, (std::vector<std::string>{"a.resign", "b.key"}));
    EXPECT_EQ(manager_->keyPage(), b.page);
}

// Opening the window's own popover (its menus are popovers) or a dialog shown
// for it is not leaving the window: its page stays key and does not resign.
// Another window taking the focus is.
TEST_F(TabGroupTest, TheWindowsOwnPopoverAndDialogKeepTheKeyAndAnotherWindowTakesIt) {
    auto a = makePage("a");
    auto& group = keyGroupOf(a);

    auto* popover = Gtk::make_managed<Gtk::Popover>();
    popover->set_child(*Gtk::make_managed<Gtk::Label>("menu"));
    popover->set_parent(a.page->widget());
    popover->popup();
    // The popover takes the keyboard: the top-level is no longer the active one.
    ASSERT_TRUE(runMainLoopUntil([&] { return !group.window().is_active(); }, 20s));
    EXPECT_EQ(manager_->keyPage(), a.page);
    popover->popdown();
    ASSERT_TRUE(runMainLoopUntil([&] { return group.window().is_active(); }, 20s));
    EXPECT_EQ(manager_->keyPage(), a.page);

    Gtk::Window dialog;
    dialog.set_transient_for(group.window());
    dialog.present();
    ASSERT_TRUE(runMainLoopUntil([&] { return dialog.is_active() && !group.window().is_active(); }, 20s));
    EXPECT_EQ(manager_->keyPage(), a.page);
    dialog.set_visible(false);
    group.present();
    ASSERT_TRUE(runMainLoopUntil([&] { return group.window().is_active(); }, 20s));
    EXPECT_TRUE(log_.empty()) << log_.front();

    // A window that is not the group's own takes the focus: the page resigns.
    Gtk::Window other;
    other.present();
    ASSERT_TRUE(runMainLoopUntil([&] { return !group.window().is_active(); }, 20s));
    EXPECT_EQ(log_, std::vector<std::string>{"a.resign"});
    EXPECT_EQ(manager_->keyPage(), nullptr);
    popover->unparent();
}

// A popover that is open when the user goes to another application: once it has
// gone and the focus has not come back, the page resigns.
TEST_F(TabGroupTest, LeavingWhileTheOwnPopoverIsOpenResignsOnceItHasGone) {
    penvarro::test::ScopedOverride<std::chrono::milliseconds> grace{TabGroupManager::ownSurfaceFocusGrace, 100ms};
    auto a = makePage("a");
    auto& group = keyGroupOf(a);
    auto* popover = Gtk::make_managed<Gtk::Popover>();
    popover->set_child(*Gtk::make_managed<Gtk::Label>("menu"));
    popover->set_parent(a.page->widget());
    popover->popup();
    ASSERT_TRUE(runMainLoopUntil([&] { return !group.window().is_active(); }, 20s));
    // The popover goes as another top-level takes the focus (a click elsewhere).
    EXPECT_TRUE(log_.empty());
    Gtk::Window other;
    popover->popdown();
    other.present();
    ASSERT_TRUE(runMainLoopUntil([&] { return other.is_active(); }, 20s));
    // (The focus may come back for a moment on the way.)
    EXPECT_TRUE(runMainLoopUntil(
        [&] { return !log_.empty() && log_.back() == "a.resign" && manager_->keyPage() == nullptr; }, 20s));
    popover->unparent();
}

// A tooltip shown over the window (a popover that takes neither the pointer nor the keyboard)
// as the user goes to another application: the page resigns at once, and not only once the
// pointer moves the tooltip away.
TEST_F(TabGroupTest, LeavingWhileATooltipShowsResignsAtOnce) {
    auto a = makePage("a");
    auto& group = keyGroupOf(a);
    auto* tooltip = Gtk::make_managed<Gtk::Popover>();
    tooltip->set_autohide(false);
    tooltip->set_can_target(false);
    tooltip->set_child(*Gtk::make_managed<Gtk::Label>("Forward"));
    tooltip->set_parent(a.page->widget());
    tooltip->popup();
    ASSERT_TRUE(runMainLoopUntil([&] { return tooltip->get_mapped(); }, 20s));
    EXPECT_TRUE(group.window().is_active()) << "a tooltip takes no keyboard";
    Gtk::Window other;
    other.present();
    ASSERT_TRUE(runMainLoopUntil([&] { return !group.window().is_active(); }, 20s));
    EXPECT_TRUE(tooltip->get_mapped());
    EXPECT_EQ(log_, std::vector<std::string>{"a.resign"});
    EXPECT_EQ(manager_->keyPage(), nullptr);
    tooltip->popdown();
    tooltip->unparent();
}

TEST_F(TabGroupTest, SelectingInABackgroundGroupDoesNotMoveTheKey) {
    auto a = makePage("a"), b = makePage("b"), c = makePage("c");
    auto& first = manager_->makeGroup();
    first.insert(a.page);
    first.insert(b.page);
    auto& second = manager_->makeGroup();
    second.insert(c.page);
    first.present();
    second.present();
    ASSERT_EQ(manager_->keyPage(), c.page);
    first.select(*b.page);
    EXPECT_EQ(manager_->keyPage(), c.page);
    // The active group stays first; the background group shows its new selection.
    auto ordered = manager_->orderedGroups();
    ASSERT_EQ(ordered.size(), 2u);
    EXPECT_EQ(ordered[0], &second);
    EXPECT_EQ(ordered[1], &first);
    EXPECT_EQ(first.selectedPage(), b.page);
}

TEST_F(TabGroupTest, HeaderShowsTheSelectedTitleWithEditedBeneath) {
    auto a = makePage("notes.md"), b = makePage("todo.txt");
    auto& group = manager_->makeGroup();
    group.insert(a.page);
    group.insert(b.page);
    group.select(*a.page);
    EXPECT_EQ(group.headerTitleLabel().get_text(), "notes.md");
    EXPECT_FALSE(group.headerSubtitleLabel().get_visible());
    a.page->setEdited(true);
    EXPECT_TRUE(group.headerSubtitleLabel().get_visible());
    EXPECT_EQ(group.headerSubtitleLabel().get_text(), "Edited");
    b.page->setTitle("done.txt");
    group.select(*b.page);
    EXPECT_EQ(group.headerTitleLabel().get_text(), "done.txt");
    EXPECT_EQ(std::string(group.window().get_title()), "done.txt");
    EXPECT_FALSE(group.headerSubtitleLabel().get_visible());
}

TEST_F(TabGroupTest, ARefusedCloseKeepsThePage) {
    auto a = makePage("a");
    auto& group = manager_->makeGroup();
    group.insert(a.page);
    group.present();
    a.delegate->mayClose = false;
    EXPECT_FALSE(closeBlocking(group, a.page));
    EXPECT_EQ(a.page->group(), &group);
    EXPECT_EQ(log_.back(), "a.shouldClose");
    a.delegate->mayClose = true;
    EXPECT_TRUE(closeBlocking(group, a.page));
    EXPECT_TRUE(a.page->isClosed());
    EXPECT_EQ(log_.back(), "a.willClose");
    EXPECT_EQ(a.page->group(), nullptr);
    // The emptied group goes away on a later turn.
    EXPECT_TRUE(runMainLoopUntil([&] { return manager_->orderedGroups().empty(); }, 5s));
}

TEST_F(TabGroupTest, CloseAllStopsAtTheFirstPageThatRefuses) {
    auto a = makePage("a"), b = makePage("b"), c = makePage("c");
    auto& group = manager_->makeGroup();
    group.insert(a.page);
    group.insert(b.page);
    group.insert(c.page);
    group.present();
    b.delegate->mayClose = false;
    EXPECT_FALSE(penvarro::platform::runBlocking(group.closeAll()));
    EXPECT_TRUE(a.page->isClosed());
    EXPECT_FALSE(b.page->isClosed());
    EXPECT_FALSE(c.page->isClosed());
    EXPECT_EQ(titles(group), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "c.shouldClose"), 0);
}

TEST_F(TabGroupTest, CloseRequestOfTheTopLevelClosesPagesOneByOne) {
    auto a = makePage("a"), b = makePage("b");
    auto& group = manager_->makeGroup();
    group.insert(a.page);
    group.insert(b.page);
    group.present();
    b.delegate->mayClose = false;
    group.window().close(); // the window manager's close button
    ASSERT_TRUE(runMainLoopUntil([&] { return a.page->isClosed(); }, 5s));
    runMainLoopFor(50ms);
    EXPECT_FALSE(b.page->isClosed());
    EXPECT_EQ(b.page->group(), &group);
    EXPECT_TRUE(group.window().get_visible());
}

TEST_F(TabGroupTest, PerformCloseClosesTheSelectedPage) {
    auto a = makePage("a"), b = makePage("b");
    auto& group = manager_->makeGroup();
    group.insert(a.page);
    group.insert(b.page);
    group.present();
    group.select(*b.page);
    group.window().activate_action("win.performClose");
    ASSERT_TRUE(runMainLoopUntil([&] { return b.page->isClosed(); }, 5s));
    EXPECT_FALSE(a.page->isClosed());
    EXPECT_EQ(manager_->keyPage(), a.page);
    // The closing page was told it closes, never that it resigned.
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "b.resign"), 0);
}

TEST_F(TabGroupTest, DetachAndMergeAll) {
    auto a = makePage("a"), b = makePage("b"), c = makePage("c");
    auto& first = manager_->makeGroup();
    first.insert(a.page);
    first.insert(b.page);
    first.insert(c.page);
    first.present();
    auto& second = manager_->detach(b.page);
    EXPECT_EQ(b.page->group(), &second);
    EXPECT_EQ(titles(first), (std::vector<std::string>{"a", "c"}));
    second.present();
    manager_->mergeAll(second);
    EXPECT_EQ(titles(second), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_TRUE(runMainLoopUntil([&] { return manager_->orderedGroups().size() == 1; }, 5s));
    EXPECT_EQ(manager_->orderedGroups().front(), &second);
}

TEST_F(TabGroupTest, TheRootLeadsToTheSelectedPagesUndoManager) {
    auto a = makePage("a"), b = makePage("b");
    auto& group = manager_->makeGroup();
    group.insert(a.page);
    group.insert(b.page);
    group.select(*b.page);
    auto* root = a.page->widget().get_root();
    ASSERT_NE(root, nullptr);
    auto* found = TabGroup::fromRoot(root->gobj());
    ASSERT_EQ(found, &group);
    EXPECT_EQ(found->selectedPage()->delegate()->tabPageUndoManager(), &b.delegate->undo);
    EXPECT_EQ(found->selectedUndoManager(), &b.delegate->undo);
    group.select(*a.page);
    EXPECT_EQ(found->selectedUndoManager(), &a.delegate->undo);
    EXPECT_EQ(TabPage::containing(a.page->widget()), a.page.get());
}

TEST_F(TabGroupTest, ResizingTellsTheSelectedPage) {
    auto a = makePage("a");
    auto& group = manager_->makeGroup();
    group.setContentSize(700, 500);
    group.insert(a.page);
    group.present();
    group.setContentSize(820, 610);
    EXPECT_TRUE(runMainLoopUntil([&] { return a.delegate->lastSize == std::pair{820, 610}; }, 5s));
    EXPECT_EQ(group.contentSize(), (std::pair{820, 610}));
}

// What a window list follows: pages added, moved, retitled, marked edited, selected and closed,
// and the key page moving; nothing for a title set to itself, nothing once the token is gone.
TEST_F(TabGroupTest, PageObserversHearEveryChangeOfTheListUntilTheirTokenGoes) {
    auto a = makePage("a"), b = makePage("b"), c = makePage("c");
    int told = 0;
    auto token = manager_->observePages([&] { ++told; });
    auto& group = manager_->makeGroup();
    TabGroup* second = nullptr;
    struct Step {
        const char* what;
        std::function<void()> run;
    };
    const std::vector<Step> steps = {
        {"add", [&] { group.insert(a.page); }},
        {"add another", [&] { group.insert(b.page); }},
        {"present", [&] { manager_->present(*a.page); }},
        {"select", [&] { group.select(*b.page); }},
        {"move", [&] { group.insert(a.page, b.page.get()); }},
        {"retitle", [&] { a.page->setTitle("a2"); }},
        {"mark edited", [&] { a.page->setEdited(true); }},
        {"new group", [&] { second = &manager_->detach(c.page); }},
        {"close", [&] { EXPECT_TRUE(closeBlocking(group, a.page)); }},
    };
    for (const auto& step : steps) {
        const int before = told;
        step.run();
        EXPECT_GT(told, before) << step.what;
    }
    EXPECT_EQ(manager_->groupsInCreationOrder(), (std::vector<TabGroup*>{&group, second}));
    const int settled = told;
    b.page->setTitle("b");
    EXPECT_EQ(told, settled) << "the same title again";
    token.reset();
    b.page->setTitle("b2");
    EXPECT_EQ(told, settled) << "after the token went";
}

// The part of a title a narrow tab keeps whole: what follows the name's last dot, when that is
// a short run of letters and digits and the dot does not start the name.
TEST(TabTitleTest, TheExtensionIsAShortEndingAfterTheLastDot) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"garden-plan.md", "garden-plan", ".md"},
        {"archive.tar.gz", "archive.tar", ".gz"},
        {"Untitled", "Untitled", ""},
        {".gitignore", ".gitignore", ""},
        {"notes.", "notes.", ""},
        {"Draft v1.2 final", "Draft v1.2 final", ""},
        {"data.verylongsuffix", "data.verylongsuffix", ""},
        {"Ünïcode name.txt", "Ünïcode name", ".txt"},
    };
    for (const auto& [title, name, extension] : cases) {
        const auto parts = TabPage::titleParts(title);
        EXPECT_EQ(parts.name, name) << title;
        EXPECT_EQ(parts.extension, extension) << title;
    }
}

// Four tabs in a window 650 px wide: they share the bar in full while the sidebar is hidden.
// Beside a sidebar, and with a fifth of a long name, each keeps its extension whole beside its
// name shortened in the middle, a few characters left at both ends, and the tab bar scrolls
// rather than shrink the tabs further: some are out of view, and each comes into view, so
// titled, when it is selected.
TEST_F(TabGroupTest, NarrowTabsShortenTheMiddleOfTheNameAndKeepItsExtension) {
    const std::vector<std::string> names = {"shopping.md", "garden-plan.md", "Title3.md", "ideas.md",
                                            "meeting-notes-of-the-garden-club.md"};
    std::vector<Page> pages;
    for (const auto& name : names) pages.push_back(makePage(name));
    auto& group = manager_->makeGroup();
    group.setContentSize(650, 500);
    for (std::size_t i = 0; i < 4; ++i) group.insert(pages[i].page);
    group.select(*pages.front().page);
    group.present();

    // "garden…plan.md" or "gar…an.md": at least `ends` characters on each side of the "…".
    const auto readsAsShortenedName = [](const std::string& shown, const std::string& name, std::size_t ends) {
        const auto extension = name.substr(name.rfind('.')), stem = name.substr(0, name.rfind('.'));
        if (!shown.ends_with(extension)) return false;
        const auto shownName = shown.substr(0, shown.size() - extension.size());
        if (shownName == stem) return true;
        const auto dots = shownName.find("\u2026");
        if (dots == std::string::npos) return false;
        const auto head = shownName.substr(0, dots), tail = shownName.substr(dots + 3);
        return head.size() >= ends && tail.size() >= ends && stem.starts_with(head) && stem.ends_with(tail);
    };
    // The tabs in view, whether one of them is shortened, and a complaint for each that does not
    // read as its name. The layout is read again until it reads right, since a window may settle
    // its size after its first frame.
    struct Reading {
        std::size_t inView = 0;
        bool anyShortened = false;
        std::vector<std::string> faults;
    };
    const auto read = [&] {
        Reading reading;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            auto& page = *pages[i].page;
            if (!laidOut(page)) continue;
            ++reading.inView;
            const auto shown = shownTitle(page);
            if (shown.find("\u2026") != std::string::npos) reading.anyShortened = true;
            if (!readsAsShortenedName(shown, names[i], 3))
                reading.faults.push_back("\"" + shown + "\" for " + names[i]);
        }
        return reading;
    };
    Reading reading;
    runMainLoopUntil(
        [&] {
            reading = read();
            return reading.inView == 4 && reading.faults.empty();
        },
        20s);
    EXPECT_EQ(reading.inView, 4u) << "without a sidebar the four tabs share the bar";
    EXPECT_EQ(reading.faults, std::vector<std::string>{});

    for (auto& p : pages) p.page->setTabRowLeadingInset(240);
    group.insert(pages.back().page);
    group.select(*pages.back().page);
    runMainLoopUntil(
        [&] {
            reading = read();
            return reading.inView < pages.size() && reading.anyShortened && reading.faults.empty();
        },
        20s);
    EXPECT_LT(reading.inView, pages.size())
        << "all five tabs in view beside the sidebar: they were shrunk, not scrolled";
    EXPECT_TRUE(reading.anyShortened) << "the tabs in view are narrow enough to shorten a name";
    EXPECT_EQ(reading.faults, std::vector<std::string>{});
    for (std::size_t i = 0; i < pages.size(); ++i) {
        group.select(*pages[i].page);
        runMainLoopUntil([&] { return laidOut(*pages[i].page) && read().faults.empty(); }, 20s);
        EXPECT_TRUE(laidOut(*pages[i].page)) << names[i] << " selected is scrolled into view";
        EXPECT_EQ(read().faults, std::vector<std::string>{}) << names[i] << " selected";
    }
}

} // namespace tabGroupTests
