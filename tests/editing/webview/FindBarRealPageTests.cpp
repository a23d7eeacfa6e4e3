// The find bar and its host in a window beside the real editor page: typing in the bar searches
// the page, the counter follows, keys steer it and closing gives the focus back.
#include "RealPageTest.h"

#include "editing/EditorWebViewFindEditing.h"
#include "editing/FindBarHostView.h"
#include "editing/FindBarState.h"
#include "EditorWebViewTestAccess.h"

#include <algorithm>

#include <gtkmm/entry.h>
#include <gtkmm/init.h>
#include <gtkmm/root.h>
#include <gtkmm/window.h>

namespace findBarRealPageTests {

using namespace penvarro;
using editing::FindBarField;
using editing::FindMode;
using namespace std::chrono_literals;

namespace {

class FindBarRealPageTest : public test::RealPageTest {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }
    void SetUp() override {
        test::RealPageTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        editing::FindBarState::Options options;
        options.findText = &findText_;
        state_ = editing::FindBarState::create(options);
        auto page = std::make_shared<editing::EditorWebViewFindEditing>(view_);
        state_->bridgeProvider = [page] { return page; };
        std::weak_ptr<editing::FindBarState> weak = state_;
        hooks_ = test::ViewHooks::on(*view_);
        hooks_->searchCounterChanged = [weak](std::int64_t count, std::int64_t index, std::int64_t generation) {
            if (auto s = weak.lock()) s->applySearchCounter(count, index, generation);
        };

        // The window as the detail pane lays it out: the bar above the editor, and another
        // field that has the keyboard focus before the bar opens.
        editing::FindBarHostView::ModePorts ports;
        ports.findMode = [this] { return mode_; };
        ports.setFindMode = [this](FindMode mode) { setMode(mode); };
        host_ = Gtk::make_managed<editing::FindBarHostView>(state_, std::move(ports));
        auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
        column->append(*host_);
        other_ = Gtk::make_managed<Gtk::Entry>();
        column->append(*other_);
        view_->widget()->set_vexpand(true);
        column->append(*view_->widget());
        window_ = std::make_unique<Gtk::Window>();
        window_->set_default_size(800, 600);
        window_->set_child(*column);
        window_->present();
        ASSERT_TRUE(test::runMainLoopUntil([&] { return other_->get_mapped(); }, 60s));
        other_->grab_focus();
        ASSERT_TRUE(test::runMainLoopUntil([&] { return focusIsIn(*other_); }, 60s));
    }
    void TearDown() override {
        if (window_) {
            // The editor view outlives the window: take it out first.
            if (auto* parent = view_->widget()->get_parent()) static_cast<Gtk::Box*>(parent)->remove(*view_->widget());
            window_->destroy();
            window_.reset();
        }
        test::runMainLoopFor(20ms);
        test::RealPageTest::TearDown();
    }

    // As the window does: the state and the bar follow the mode.
    void setMode(FindMode mode) {
        mode_ = mode;
        state_->setShowsReplaceRow(mode == FindMode::replace);
        state_->followFindMode(mode);
        host_->setMode(mode);
    }
    bool focusIsIn(Gtk::Widget& widget) {
        auto* focus = window_->get_focus();
        return focus && (focus == &widget || focus->is_ancestor(widget));
    }
    editing::EditorFindBar& bar() { return host_->bar(); }
    // Types `text` into the search field one character at a time, as the field reports it.
    void typeIntoSearch(const std::string& text) {
        std::string typed = bar().searchField().get_text();
        for (char c : text) {
            typed += c;
            bar().searchField().set_text(typed);
        }
    }
    bool counterShows(const std::string& text) {
        return test::runMainLoopUntil([&] { return std::string(bar().counterLabel().get_text()) == text; }, 60s);
    }

    editing::FindText findText_;
    std::shared_ptr<editing::FindBarState> state_;
    std::shared_ptr<test::ViewHooks> hooks_;
    FindMode mode_ = FindMode::hidden;
    editing::FindBarHostView* host_ = nullptr;
    Gtk::Entry* other_ = nullptr;
    std::unique_ptr<Gtk::Window> window_;
};

} // namespace

TEST_F(FindBarRealPageTest, TypingSearchesEnterMovesOnEscapeGivesTheFocusBack) {
    commit("cat dog cat\nbird cat\n", "pets.md", 1);
    setMode(FindMode::find);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return focusIsIn(bar().searchField()); }, 60s)) << "the field has focus";

    // Every text the counter shows on the way to the page's first answer.
    std::vector<std::string> shown;
    auto watch = bar().counterLabel().property_label().signal_changed().connect(
        [&] { shown.push_back(bar().counterLabel().get_text()); });
    typeIntoSearch("cat");
    ASSERT_TRUE(counterShows("1 of 3"));
    watch.disconnect();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "No results"), 0) << "nothing before the page answers";
    // A pause after typing sends the query only: the current match stays the first.
    const auto generation = state_->queryGeneration();
    test::runMainLoopFor(400ms);
    EXPECT_EQ(state_->queryGeneration(), generation);
    EXPECT_EQ(bar().counterLabel().get_text(), "1 of 3");

    EXPECT_TRUE(bar().model().handleKey(FindBarField::search, {GDK_KEY_Return, 0}));
    ASSERT_TRUE(counterShows("2 of 3"));
    EXPECT_TRUE(bar().model().handleKey(FindBarField::search, {GDK_KEY_ISO_Left_Tab, model::KeyModifiers::shift}));
    EXPECT_TRUE(bar().model().handleKey(FindBarField::search, {GDK_KEY_Return, model::KeyModifiers::shift}));
    ASSERT_TRUE(counterShows("1 of 3"));

    // Nothing found, then an empty field.
    bar().searchField().set_text("zebra");
    ASSERT_TRUE(counterShows("No results"));
    bar().searchField().set_text("");
    ASSERT_TRUE(counterShows(""));

    // Escape closes the bar and gives the focus back to the field that had it.
    other_->grab_focus();
    setMode(FindMode::hidden);
    setMode(FindMode::find);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return focusIsIn(bar().searchField()); }, 60s));
    EXPECT_TRUE(bar().model().handleKey(FindBarField::search, {GDK_KEY_Escape, 0}));
    EXPECT_EQ(mode_, FindMode::hidden);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return focusIsIn(*other_); }, 60s));
}

TEST_F(FindBarRealPageTest, HostileInputNeverFreezesTheBar) {
    commit("a(b a(b\n", "code.md", 1);
    setMode(FindMode::find);
    // A long paste: one debounced query.
    const auto before = state_->queryGeneration();
    bar().searchField().set_text(std::string(100000, 'x'));
    EXPECT_EQ(state_->queryGeneration(), before + 1);
    ASSERT_TRUE(counterShows("No results"));
    // An invalid regular expression finds nothing and fails nothing.
    bar().model().toggleOption(editing::EditorFindBarModel::Option::useRegex);
    EXPECT_TRUE(state_->useRegex());
    bar().searchField().set_text("a(b");
    ASSERT_TRUE(counterShows("No results"));
    bar().model().toggleOption(editing::EditorFindBarModel::Option::useRegex);
    ASSERT_TRUE(counterShows("1 of 2"));
    // Text in other scripts.
    commit("日本語 テキスト 日本\n", "ja.md", 2);
    bar().searchField().set_text("日本");
    ASSERT_TRUE(counterShows("1 of 2"));
}

TEST_F(FindBarRealPageTest, TheReplaceRowReplacesThroughTheState) {
    commit("cat cat cat\n", "pets.md", 1);
    setMode(FindMode::replace);
    EXPECT_TRUE(bar().replaceRow().get_visible());
    EXPECT_EQ(host_->barHeight(), 60);
    typeIntoSearch("cat");
    ASSERT_TRUE(counterShows("1 of 3"));
    EXPECT_TRUE(bar().model().handleKey(FindBarField::search, {GDK_KEY_Tab, 0}));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return focusIsIn(bar().replaceField()); }, 60s));
    bar().replaceField().set_text("dog");
    g_signal_emit_by_name(bar().replaceAllButton().gobj(), "clicked");
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] { return internals(view_).coreModule().currentContent().toUtf8() == "dog dog dog\n"; }, 60s));
    // Unticking Replace goes back to find mode and closes the row.
    bar().replaceToggle().set_active(false);
    EXPECT_EQ(mode_, FindMode::find);
    EXPECT_FALSE(bar().replaceRow().get_visible());
    EXPECT_EQ(host_->barHeight(), 32);
}

} // namespace findBarRealPageTests
