#include "RealPageTest.h"

#include "detail/NativeScrollEditorContainerHost.h"
#include "detail/NativeScrollEditorContainerView.h"
#include "editor/EditorEvents.h"
#include "editor/EditorWebViewInput.h"
#include "EditorWebViewTestAccess.h"

#include <gtkmm.h>
#include <gtkmm/init.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <tuple>
#include <string>

namespace nativeScrollContainerTests {

using namespace penvarro;
using namespace penvarro::detail;
using editor::DiffModeType;
using editor::DiffSource;
using test::js;
using test::runMainLoopFor;
using test::runMainLoopUntil;
using namespace std::chrono_literals;

namespace {

// A long Markdown document: `lines` numbered paragraphs.
std::string longDocument(int lines) {
    std::string text = "# Notes\n\n";
    for (int i = 0; i < lines; ++i) text += "Line " + std::to_string(i) + " of a long document.\n\n";
    return text;
}

// Hands the page's reports to the container as the editor's host does in the program.
class ContainerForwarder : public editor::EditorEventListener {
public:
    explicit ContainerForwarder(std::weak_ptr<NativeScrollEditorContainerView> container)
        : container_(std::move(container)) {}

    void onContentHeightChanged(double height) override {
        if (auto c = container_.lock()) c->handleContentHeightChanged(height);
    }
    void onScrollPositionChanged(double scrollTop) override {
        if (auto c = container_.lock()) c->handleWebScrollPositionChanged(scrollTop);
    }
    void onContentScrollRequest(double scrollTop) override {
        if (auto c = container_.lock()) c->scrollToContentOffset(scrollTop);
    }
    void onContentRevealRequest(double top, double bottom) override {
        if (auto c = container_.lock()) c->revealContentRange(top, bottom);
    }
    void onDragSelectAutoScroll(bool active) override {
        auto c = container_.lock();
        if (!c || active == c->dragAutoScrollActive) return;
        c->dragAutoScrollActive = active;
        if (active) {
            c->startDragAutoScroll();
        } else {
            c->stopDragAutoScroll();
        }
    }
    void onDiffIndicatorData(const editor::DiffIndicatorMarkers& markers) override {
        if (auto c = container_.lock()) c->setDiffIndicatorMarkers(markers);
    }
    void onDiffModeEntered() override { diffModeChanged(); }
    void onDiffModeExited() override { diffModeChanged(); }

private:
    void diffModeChanged() {
        auto c = container_.lock();
        if (!c) return;
        c->updateScrollWheelForwarding();
        c->setNeedsLayout();
    }

    std::weak_ptr<NativeScrollEditorContainerView> container_;
};

class NativeScrollContainerTest : public test::RealPageTest {
protected:
    static void SetUpTestSuite() {
        test::webViewResourceDir(); // gtk_init once for the binary
        Gtk::init_gtkmm_internals();
    }

    void SetUp() override {
        RealPageTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Every offset the program pushes, as the page receives it.
        js(*view_, R"JS(
            window.__pushes = [];
            const core = webModules.core;
            const original = core.setNativeScrollPosition;
            core.setNativeScrollPosition = (args) => { window.__pushes.push(args.scrollTop); return original(args); };
        )JS");
        container_ = NativeScrollEditorContainerView::create(view_);
        forwarder_ = std::make_shared<ContainerForwarder>(container_);
        editorEvents_ = view_->subscribe(forwarder_);
        window_ = std::make_unique<Gtk::Window>();
        window_->set_default_size(800, 600);
        window_->set_child(container_->widget());
        window_->present();
        ASSERT_TRUE(runMainLoopUntil([&] { return container_->scrollView().get_height() > 100; }, 10s));
    }

    void TearDown() override {
        if (window_) {
            window_->unset_child();
            window_->destroy();
        }
        window_.reset();
        editorEvents_.unsubscribe();
        container_.reset();
        RealPageTest::TearDown();
    }

    std::vector<double> pushes() {
        std::vector<double> out;
        auto answer = js(*view_, "return window.__pushes");
        if (answer && answer->is_array()) {
            for (const auto& v : *answer) out.push_back(v.get<double>());
        }
        return out;
    }
    double pageScrollTop() {
        auto answer = js(*view_, "return document.querySelector('.cm-scroller').scrollTop");
        return answer && answer->is_number() ? answer->get<double>() : -1;
    }
    double viewport() const { return container_->currentExtents().viewportHeight; }
    // Commits a long document and waits until the container knows its height.
    void loadLongDocument(int lines = 3000) {
        commit(longDocument(lines), "notes.md", ++version_);
        ASSERT_TRUE(runMainLoopUntil([&] { return container_->contentHeight() > 10 * viewport(); }, 15s))
            << "content height " << container_->contentHeight();
    }
    // Waits until the page shows the offset the container last laid the web view out for.
    bool pageShowsEditorOffset() {
        return runMainLoopUntil(
            [&] {
                const double offset = container_->editorFrame().y - container_->currentExtents().headerOffset;
                return std::abs(pageScrollTop() - offset) <= 1;
            },
            10s);
    }

    // Waits until the native position, the synced offset and the page's position have stopped
    // moving (the page corrects its scroll position as it measures lines it had estimated).
    void settle() {
        std::tuple<double, double, double> last{-1, -1, -1};
        int stable = 0;
        runMainLoopUntil(
            [&] {
                runMainLoopFor(40ms);
                std::tuple now{container_->nativePosition(), container_->lastSyncedScrollTop(), pageScrollTop()};
                stable = now == last ? stable + 1 : 0;
                last = now;
                return stable >= 3;
            },
            10s);
    }
    // The values the scroll assertions depend on, for failure messages.
    std::string state() {
        auto e = container_->currentExtents();
        return "native " + std::to_string(container_->nativePosition()) + ", content " +
               std::to_string(e.contentHeight) + ", viewport " + std::to_string(e.viewportHeight) + ", max " +
               std::to_string(e.maxPosition) + ", adjustment upper " +
               std::to_string(container_->verticalAdjustment()->get_upper()) + ", editor y " +
               std::to_string(container_->editorFrame().y) + ", synced " +
               std::to_string(container_->lastSyncedScrollTop()) + ", page " + std::to_string(pageScrollTop());
    }
    bool pushesContain(double offset) {
        auto all = pushes();
        return std::find(all.begin(), all.end(), offset) != all.end();
    }

    std::shared_ptr<NativeScrollEditorContainerView> container_;
    std::shared_ptr<ContainerForwarder> forwarder_;
    editor::EditorEventSubscription editorEvents_;
    std::unique_ptr<Gtk::Window> window_;
    std::uint64_t version_ = 1;
};

TEST_F(NativeScrollContainerTest, MovingTheAdjustmentPushesTheEditorOffsetToThePage) {
    // The first layout pushes offset 0, although the page is already there.
    ASSERT_TRUE(runMainLoopUntil([&] { return !pushes().empty(); }, 10s));
    EXPECT_EQ(pushes().front(), 0);

    loadLongDocument();
    container_->verticalAdjustment()->set_value(20000);
    ASSERT_TRUE(runMainLoopUntil([&] { return container_->editorFrame().y > 10000; }, 10s));
    const double margin = scroll::overscanMargin(container_->contentHeight(), viewport());
    EXPECT_DOUBLE_EQ(container_->editorFrame().y, 20000 - margin);
    EXPECT_TRUE(runMainLoopUntil([&] { return pushesContain(20000 - margin); }, 10s));
    // However the page then corrects its estimated line heights, the two end up in step.
    settle();
    EXPECT_TRUE(pageShowsEditorOffset());
    EXPECT_DOUBLE_EQ(container_->lastSyncedScrollTop(), container_->editorFrame().y);
}

TEST_F(NativeScrollContainerTest, ThePageScrollingItselfMovesTheAdjustmentWithoutAPushBack) {
    loadLongDocument();
    container_->verticalAdjustment()->set_value(10000);
    ASSERT_TRUE(runMainLoopUntil([&] { return container_->lastSyncedScrollTop() > 9000; }, 10s));
    settle();
    ASSERT_TRUE(pageShowsEditorOffset());
    const double y = container_->nativePosition();
    const double depth = y - container_->editorFrame().y; // the viewport's depth in the web view
    const double before = pageScrollTop();
    js(*view_, "window.__pushes.length = 0");

    // The page scrolls itself (as for a caret movement) by 300 px or more (it may correct its
    // position once it has measured the lines it scrolled to).
    js(*view_, "document.querySelector('.cm-scroller').scrollTop += 300");
    ASSERT_TRUE(runMainLoopUntil([&] { return container_->nativePosition() >= y + 299; }, 10s))
        << container_->nativePosition();
    settle();
    const double page = pageScrollTop();
    EXPECT_GE(page, before + 299);
    // The native view followed with the viewport at the same depth in the web view, the page's
    // position is recorded as synced, and nothing was pushed back at the page.
    EXPECT_DOUBLE_EQ(container_->lastSyncedScrollTop(), page);
    EXPECT_DOUBLE_EQ(container_->nativePosition(), page + depth);
    EXPECT_DOUBLE_EQ(container_->editorFrame().y, page);
    EXPECT_TRUE(pushes().empty()) << testing::PrintToString(pushes());
    EXPECT_FALSE(container_->isApplyingWebScrollToNative());
}

TEST_F(NativeScrollContainerTest, ANewContainerTakesTheEditorOverAndTheOldOneLeavesItThere) {
    auto second = NativeScrollEditorContainerView::create(view_);
    EXPECT_EQ(view_->widget()->get_parent()->get_parent()->get_parent(), &second->scrollView());
    container_->layoutNow();
    window_->set_child(second->widget());
    runMainLoopFor(50ms);
    // Dropping the first container leaves the editor in the second one.
    container_.reset();
    auto* document = view_->widget()->get_parent();
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->get_parent()->get_parent(), &second->scrollView());
    container_ = second; // torn down by the fixture
}

TEST_F(NativeScrollContainerTest, ANativeScrollRightAfterThePagesOwnIsStillPushed) {
    loadLongDocument();
    container_->verticalAdjustment()->set_value(10000);
    ASSERT_TRUE(runMainLoopUntil([&] { return container_->lastSyncedScrollTop() > 9000; }, 10s));
    settle();
    // The page reports a scroll of its own, and in the same turn the user scrolls far away: the
    // layout for the user's scroll runs inside the feedback guard and does not push at once.
    container_->handleWebScrollPositionChanged(container_->lastSyncedScrollTop() + 100);
    EXPECT_TRUE(container_->isApplyingWebScrollToNative());
    container_->verticalAdjustment()->set_value(30000);
    ASSERT_TRUE(runMainLoopUntil([&] { return container_->editorFrame().y > 25000; }, 10s));
    // Once the guard is over the page is told, so it shows what the web view's frame says.
    settle();
    EXPECT_TRUE(pageShowsEditorOffset()) << pageScrollTop() << " " << container_->editorFrame().y;
    EXPECT_GT(pageScrollTop(), 25000);
}

TEST_F(NativeScrollContainerTest, WebViewStaysNearOneViewportWhateverTheDocumentLength) {
    loadLongDocument(6000);
    const double limit = viewport() + 840;
    const double max = container_->currentExtents().maxPosition;
    for (double fraction : {0.0, 0.25, 0.5, 0.999, 1.0}) {
        container_->verticalAdjustment()->set_value(fraction * max);
        ASSERT_TRUE(runMainLoopUntil([&] { return container_->lastSyncedScrollTop() >= 0; }, 5s));
        runMainLoopFor(50ms);
        EXPECT_LE(container_->editorFrame().height, limit) << fraction;
        EXPECT_LE(view_->widget()->get_height(), limit) << fraction;
        // The viewport is always covered by the web view.
        const double y = container_->nativePosition();
        EXPECT_LE(container_->editorFrame().y, y + 0.5) << fraction;
        EXPECT_GE(container_->editorFrame().maxY(), y + viewport() - 0.5) << fraction;
    }
}

TEST_F(NativeScrollContainerTest, SplitDiffModeKeepsThePositionAtTheTop) {
    loadLongDocument();
    container_->verticalAdjustment()->set_value(5000);
    ASSERT_TRUE(runMainLoopUntil([&] { return container_->lastSyncedScrollTop() > 4000; }, 10s));

    view_->enterDiffMode(longDocument(2900), std::string("notes.md"), DiffModeType::split, DiffSource::git);
    ASSERT_TRUE(runMainLoopUntil([&] { return view_->diffModeType() == DiffModeType::split; }, 10s));
    // What the host does when the page enters diff mode.
    container_->updateScrollWheelForwarding();
    container_->layoutNow();
    EXPECT_EQ(container_->nativePosition(), 0);
    EXPECT_EQ(container_->editorFrame(), (scroll::Rect{0, 0, container_->currentExtents().viewportWidth, viewport()}));
    EXPECT_FALSE(view_->forwardsScrollWheelToParent);
    EXPECT_FALSE(view_->forwardsVerticalScrollWheelToParent);
    EXPECT_FALSE(container_->inlineDiffIndicatorBar().get_visible());
    // Scrolling natively is taken back at the next layout.
    container_->verticalAdjustment()->set_value(300);
    runMainLoopFor(50ms);
    EXPECT_EQ(container_->nativePosition(), 0);

    view_->exitDiffMode();
    ASSERT_TRUE(runMainLoopUntil([&] { return !internals(view_).isInDiffMode(); }, 10s));
    container_->updateScrollWheelForwarding();
    EXPECT_TRUE(view_->forwardsScrollWheelToParent);
}

TEST_F(NativeScrollContainerTest, HeaderIsMeasuredAgainstTheTextColumnAndRemovingItCancelsTheMeasurement) {
    commit("# Notes\n\nSome text.\n", "notes.md", ++version_);
    auto* header = Gtk::make_managed<Gtk::Box>();
    container_->setDocumentHeader(header, 700.0, 80.4);
    EXPECT_EQ(container_->documentHeaderHeight(), 81);
    EXPECT_TRUE(container_->isMeasuringHeader());
    // Until measured, centred at its maximum width.
    const double width = container_->currentExtents().viewportWidth;
    EXPECT_EQ(container_->documentHeaderFrame(), (scroll::Rect{(width - 700) / 2, 0, 700, 81}));
    EXPECT_EQ(container_->editorFrame().y, 81 - 25);

    ASSERT_TRUE(runMainLoopUntil([&] { return container_->documentHeaderMeasurement().has_value(); }, 10s));
    runMainLoopFor(50ms);
    auto measured = *container_->documentHeaderMeasurement();
    ASSERT_TRUE(measured.textLeading);
    EXPECT_DOUBLE_EQ(container_->documentHeaderFrame().x, std::max(0.0, *measured.textLeading - 44));

    // Removed while a new measurement runs: it is cancelled and its answer dropped.
    // The same view again keeps its measurement; another view starts a new one at once.
    container_->setDocumentHeader(header, 500.0, 81);
    EXPECT_FALSE(container_->isMeasuringHeader());
    EXPECT_TRUE(container_->documentHeaderMeasurement().has_value());
    container_->setDocumentHeader(Gtk::make_managed<Gtk::Box>(), 500.0, 81);
    EXPECT_FALSE(container_->documentHeaderMeasurement().has_value());
    ASSERT_TRUE(container_->isMeasuringHeader());
    container_->setDocumentHeader(nullptr, std::nullopt, 0);
    EXPECT_FALSE(container_->isMeasuringHeader());
    runMainLoopFor(300ms);
    EXPECT_FALSE(container_->documentHeaderMeasurement().has_value());
    EXPECT_EQ(container_->documentHeaderView(), nullptr);
    EXPECT_EQ(container_->documentHeaderHeight(), 0);
    EXPECT_EQ(container_->editorFrame().y, 0);
}

TEST_F(NativeScrollContainerTest, AForwardedWheelMovementMovesTheAdjustment) {
    loadLongDocument();
    auto* input = editor::EditorWebViewInput::of(*view_);
    ASSERT_NE(input, nullptr);
    container_->isCodeMode = false;
    container_->updateScrollWheelForwarding();
    const double before = container_->nativePosition();
    EXPECT_TRUE(input->handleScroll(0, 120));
    EXPECT_GT(container_->nativePosition(), before);
    ASSERT_TRUE(runMainLoopUntil([&] { return container_->lastSyncedScrollTop() > 0; }, 10s));

    // In code mode sideways movements stay in the page.
    container_->isCodeMode = true;
    container_->updateScrollWheelForwarding();
    const double now = container_->nativePosition();
    EXPECT_FALSE(input->handleScroll(30, 2));
    EXPECT_EQ(container_->nativePosition(), now);
    EXPECT_TRUE(input->handleScroll(0, 60));
    EXPECT_GT(container_->nativePosition(), now);
}

TEST_F(NativeScrollContainerTest, RevealAndScrollRequestsMoveTheNativePosition) {
    loadLongDocument();
    container_->revealContentRange(8000, 8100);
    EXPECT_DOUBLE_EQ(container_->nativePosition(), 8050 - viewport() / 2) << state();
    container_->scrollToContentOffset(12000);
    EXPECT_DOUBLE_EQ(container_->nativePosition(), 12000) << state();
    EXPECT_TRUE(pageShowsEditorOffset()) << state();
    // Shrinking the document while at its end takes the position to the new end.
    container_->verticalAdjustment()->set_value(container_->currentExtents().maxPosition);
    container_->handleContentHeightChanged(3000);
    EXPECT_DOUBLE_EQ(container_->nativePosition(), 3000 - viewport()) << state();
}

TEST_F(NativeScrollContainerTest, DragAutoScrollFollowsThePointerAndStopsOnRelease) {
    loadLongDocument();
    container_->verticalAdjustment()->set_value(5000);
    runMainLoopFor(20ms);
    NativeScrollEditorContainerView::PointerState pointer{100, -10, true}; // above the visible area
    container_->pointerStateProvider = [&] { return std::optional(pointer); };
    container_->dragAutoScrollActive = true;
    // Each tick is measured from where the view is at that moment (the page may have corrected
    // its position meanwhile).
    double before = container_->nativePosition();
    container_->dragAutoScrollTick();
    EXPECT_DOUBLE_EQ(container_->nativePosition(), before - 26);
    pointer.y = viewport() - 14; // 14 px above the bottom edge
    before = container_->nativePosition();
    container_->dragAutoScrollTick();
    EXPECT_DOUBLE_EQ(container_->nativePosition(), before + 13);
    pointer.y = viewport() / 2; // away from both edges
    before = container_->nativePosition();
    container_->dragAutoScrollTick();
    EXPECT_DOUBLE_EQ(container_->nativePosition(), before);
    pointer.y = viewport() - 14;

    int ticks = 0;
    container_->pointerStateProvider = [&] {
        ++ticks;
        return std::optional(pointer);
    };
    const double start = container_->nativePosition();
    container_->startDragAutoScroll();
    ASSERT_TRUE(runMainLoopUntil([&] { return container_->nativePosition() > start + 100; }, 10s));
    pointer.primaryButtonDown = false;
    ASSERT_TRUE(runMainLoopUntil([&] { return !container_->dragAutoScrollActive; }, 10s));
    EXPECT_FALSE(container_->dragAutoScrollTask.has_value());
    // The loop has ended: no more ticks.
    const int stoppedAt = ticks;
    runMainLoopFor(100ms);
    EXPECT_EQ(ticks, stoppedAt);
}

TEST_F(NativeScrollContainerTest, DiffBarShowsThePagesMarkersAndNavigatesInInlineMode) {
    loadLongDocument();
    auto& bar = container_->inlineDiffIndicatorBar();
    EXPECT_FALSE(bar.get_visible()); // no markers yet
    container_->setDiffIndicatorMarkers(
        {nlohmann::json{{"topRatio", 0.5}, {"heightRatio", 0.01}, {"status", "added"}},
         nlohmann::json{{"topRatio", "0.7"}, {"heightRatio", 0.01}, {"status", "added"}}});
    ASSERT_EQ(bar.model().markers().size(), 1u);
    EXPECT_TRUE(bar.get_visible());
    ASSERT_TRUE(runMainLoopUntil([&] { return bar.get_height() > 0; }, 5s));
    EXPECT_EQ(bar.get_width(), 6);
    EXPECT_EQ(bar.get_height(), container_->widget().get_height());

    // Outside diff mode a click does not scroll.
    bar.model().click(bar.get_height() / 2.0);
    EXPECT_EQ(container_->nativePosition(), 0);

    view_->enterDiffMode(longDocument(2900), std::string("notes.md"), DiffModeType::inline_, DiffSource::git);
    ASSERT_TRUE(runMainLoopUntil([&] { return view_->diffModeType() == DiffModeType::inline_; }, 10s));
    container_->updateScrollWheelForwarding();
    container_->layoutNow();
    bar.model().click(bar.get_height() / 2.0);
    auto e = container_->currentExtents();
    EXPECT_NEAR(container_->nativePosition(), 0.5 * (e.contentHeight - e.viewportHeight), 1);
}

} // namespace

namespace {

// Before the page is ready offsets are recorded, not pushed, so the same offset is not pushed
// later; a header is not measured yet.
TEST(NativeScrollContainerNotReadyTest, RecordsOffsetsWithoutPushingUntilThePageIsReady) {
    test::webViewResourceDir();
    Gtk::init_gtkmm_internals();
    auto view = editor::EditorWebView::create(); // no page loading
    auto container = NativeScrollEditorContainerView::create(view);
    Gtk::Window window;
    window.set_default_size(600, 400);
    window.set_child(container->widget());
    window.present();
    ASSERT_TRUE(runMainLoopUntil([&] { return container->lastSyncedScrollTop() == 0; }, 10s));
    container->setDocumentHeader(Gtk::make_managed<Gtk::Box>(), std::nullopt, 40);
    EXPECT_FALSE(container->isMeasuringHeader());
    EXPECT_EQ(container->documentHeaderFrame(), (scroll::Rect{0, 0, container->currentExtents().viewportWidth, 40}));
    // Reports of bad values from the page change nothing that reaches the widgets.
    const auto frame = container->editorFrame();
    container->handleContentHeightChanged(std::nan(""));
    container->handleWebScrollPositionChanged(std::numeric_limits<double>::infinity());
    container->revealContentRange(std::nan(""), -5);
    EXPECT_EQ(container->contentHeight(), 1);
    EXPECT_EQ(container->editorFrame(), frame);
    EXPECT_EQ(container->nativePosition(), 0);
    window.unset_child();
}

// A document window that only says it is there.
class SilentDocumentWindow : public EditorHostWindow {
public:
    void refreshToolbar() override {}
    void focusSidebar() override {}
    bool closeFindBar() override { return false; }
    void setEditorModeState(editor::EditorModeState) override {}
    std::optional<editor::EditorRenderMode> currentEditorRenderMode() const override { return std::nullopt; }
    std::optional<model::FileItem> currentFile() const override { return std::nullopt; }
};

// The editor view host reaches the document window a container was made for, and only while
// the container is shown in a window.
TEST(NativeScrollContainerHostTest, AnswersItsDocumentWindowOnlyWhileShownInAWindow) {
    test::webViewResourceDir();
    Gtk::init_gtkmm_internals();
    auto documentWindow = std::make_shared<SilentDocumentWindow>();
    NativeScrollEditorContainerHost host(NativeScrollEditorContainerView::create(editor::EditorWebView::create()),
                                         documentWindow);
    EXPECT_EQ(host.windowController(), nullptr);
    Gtk::Window window;
    window.set_child(*host.widget());
    EXPECT_EQ(host.windowController(), documentWindow);
    window.unset_child();
    EXPECT_EQ(host.windowController(), nullptr);
}

} // namespace

} // namespace nativeScrollContainerTests
