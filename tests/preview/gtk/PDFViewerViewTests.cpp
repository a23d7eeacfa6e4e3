// The PDF viewer's widgets over real PDFs written in the test, in a real window.
#include "PDFTestSupport.h"
#include "PreviewGtkTestSupport.h"
#include "TestSupport.h"

#include "editing/FindBarState.h"
#include "editing/FindText.h"
#include "preview/PDFDarkModeCube.h"
#include "preview/PDFFileView.h"
#include "preview/PDFPageView.h"
#include "preview/PDFSearchController.h"
#include "preview/PreviewPlaceholderView.h"
#include "HostilePDFs.h"

#include <gtest/gtest.h>
#include <gtkmm/eventcontrollerscroll.h>
#include <gtkmm/window.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace pDFViewerViewTests {

using namespace penvarro;
using namespace penvarro::preview;
using namespace std::chrono_literals;
using editing::FindMode;

namespace {

// Loads PDFs through the complete file view and judges the result by rendered pixels, scroll
// position, selected text and placeholder messages. A test writes a PDF into the temporary
// directory, calls show() to put a view of it in the window, runs the main loop until a condition
// holds, then acts and waits again. show() has to come first, because the helpers for waiting,
// scrolling and reading pixels go through the `view` pointer it sets. The view shares the
// fixture's find bar, and its ports read and write the fixture's find mode and list of reported
// scroll tops.
class PDFViewerViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::initGtkOnce(); }

    void SetUp() override {
        window = std::make_unique<Gtk::Window>();
        window->set_title(title);
        window->set_default_size(700, 800);
        window->present();
    }
    // The child is dropped first, so the view goes while the members its ports point to through
    // `this` still exist. The short run of the main loop afterwards lets work already queued by
    // the closing finish before the next test opens its window.
    void TearDown() override {
        window->unset_child();
        window->destroy();
        window.reset();
        test::runMainLoopFor(20ms);
    }

    // Replaces the window's child, so a second call in one test releases the view shown before it;
    // references taken from that view, such as its page view or layout, must not be used
    // afterwards. Without decoderLimits the load port keeps its default.
    PDFFileView& show(const std::string& name, bool dark = false,
                      std::optional<platform::DecoderLimits> decoderLimits = std::nullopt) {
        PDFViewerModel::Ports ports;
        if (decoderLimits)
            ports.load = [limits = *decoderLimits](const platform::FileURL& url) {
                // The limits are captured by value because the port is kept in the view and runs
                // after this function's parameter has gone.
                return PDFDocument::load(url, kPDFMaximumFileBytes, limits);
            };
        ports.findBar = findBar;
        // These ports capture the fixture, not a copy of its state: a mode the view sets is the
        // mode it reads back, and a test can look at both. They stay valid because TearDown
        // removes the view before the members are destroyed.
        ports.findMode = [this] { return findMode; };
        ports.setFindMode = [this](FindMode mode) { findMode = mode; };
        ports.reportScrollTop = [this](double top) { reported.push_back(top); };
        ports.fileChangeDelay = 100ms;
        view = Gtk::make_managed<PDFFileView>(platform::FileURL(dir / name), std::move(ports), dark, !dark);
        window->set_child(*view);
        return *view;
    }
    // Gives up after 30 s and returns false, so callers wrap it in ASSERT_TRUE or handle the
    // failure themselves. The time is a ceiling and not a delay: the wait ends as soon as the
    // condition holds.
    bool waitFor(const std::function<bool()>& done) { return test::runMainLoopUntil(done, 30s); }
    ::testing::AssertionResult waitShownAndRendered() {
        // All the conditions must hold in the same pass. The width shows that the pages have been
        // allocated, the tile count rules out a band that counts as complete with nothing drawn,
        // and a pending place would still move the scroll position under the test.
        auto& pages = view->pageView();
        if (waitFor([&] {
                return view->model().phase() == PDFViewerModel::Phase::showing && pages.get_width() > 0 &&
                       pages.isVisibleBandComplete() && pages.cachedTileCount() > 0 && !pages.isPlacePending();
            }))
            return ::testing::AssertionSuccess();
        // Reports the state behind each condition as it stands after the wait, so a timeout tells
        // which one held things up.
        return ::testing::AssertionFailure()
               << "phase " << int(view->model().phase()) << ", width " << pages.get_width() << ", band complete "
               << pages.isVisibleBandComplete() << ", tiles " << pages.cachedTileCount() << ", in flight "
               << pages.tilesInFlight() << ", place pending " << pages.isPlacePending() << ", value "
               << adjustment().get_value() << " of " << adjustment().get_upper();
    }
    // Looked up again through `view` on each call, so after another show() it is the new view's
    // adjustment.
    Gtk::Adjustment& adjustment() { return *view->scroller().get_vadjustment(); }
    // A pixel of the page view as shown (its visible band).
    std::array<int, 3> shownPixel(double x, double contentY) {
        // A widget waiting for its allocation draws nothing: take the frame after it.
        test::WidgetPixels pixels;
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(waitFor([&] {
            pixels = test::renderWidget(GTK_WIDGET(view->pageView().gobj()), adjustment().get_value());
            return pixels.width > 0;
        }));
        // The wait above has already failed the test here; returning early avoids reading a pixel
        // from an empty picture.
        if (pixels.width == 0) return {-1, -1, -1};
        // The picture starts at the scroll position, so content coordinates are shifted by it:
        // with a scroll of 40, content y 500 is row 460. Fractions are cut off, not rounded.
        return pixels.at(static_cast<int>(x), static_cast<int>(contentY - adjustment().get_value()));
    }

    // The process id keeps the name unique among test processes sharing a display. The xdotool
    // searches match this whole title, so a fixed one could send the pointer to another process's
    // window.
    std::string title = "pdf-viewer-test-" + std::to_string(::getpid());
    test::TempDir dir;
    // Declared before findBar, which is given its address: members are destroyed in reverse order,
    // so the text outlives the fixture's hold on the bar.
    editing::FindText findText;
    std::shared_ptr<editing::FindBarState> findBar = editing::FindBarState::create(
        editing::FindBarState::Options{std::chrono::milliseconds(100), &findText});
    FindMode findMode = FindMode::hidden;
    std::vector<double> reported;
    std::unique_ptr<Gtk::Window> window;
    // Not owned here. The widget is managed by the window it is placed in, so the pointer is good
    // until the next show() or TearDown.
    PDFFileView* view = nullptr;
};

// The tolerance is inclusive: 255 with a tolerance of 8 accepts 247. Channels are checked
// separately, so a wrong colour reports all the channels that are off.
void expectNear(const std::array<int, 3>& seen, const std::array<int, 3>& wanted, int tolerance, const char* what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(seen[i], wanted[i], tolerance) << what << " channel " << i;
}

} // namespace

TEST_F(PDFViewerViewTest, AThreePagePDFRendersItsPages) {
    test::writeBoxPDF(dir / "doc.pdf", 3, 1, 0, 0);
    show("doc.pdf");
    ASSERT_TRUE(waitShownAndRendered());
    const auto& layout = view->pageView().layout();
    EXPECT_EQ(layout.pageCount(), 3);
    // The pages alone take 3 × 792 pt at the layout's scale; the strict comparison asks for space
    // around or between them as well.
    EXPECT_GT(layout.contentHeight(), 3 * 792 * layout.scale());
    // The red square, 72 pt in and down, is rendered through poppler; beside it, paper.
    const auto& page = layout.pageRect(0);
    const double s = layout.scale();
    // The square runs from 72 to 272 pt both ways, so 172 is its centre, and 400 across at the
    // same height is clear of it.
    expectNear(shownPixel(page.x + 172 * s, page.y + 172 * s), {255, 0, 0}, 8, "the square");
    expectNear(shownPixel(page.x + 400 * s, page.y + 172 * s), {255, 255, 255}, 8, "the paper");
    // At the page's scale: the square ends 272 pt in and down.
    expectNear(shownPixel(page.x + 262 * s, page.y + 262 * s), {255, 0, 0}, 8, "the square's far corner");
    // The points at 262 and 282 lie 10 pt to either side of the edge at 272, so a square drawn at
    // the wrong scale or offset by more than that fails one of them.
    expectNear(shownPixel(page.x + 282 * s, page.y + 262 * s), {255, 255, 255}, 8, "right of the square");
    expectNear(shownPixel(page.x + 262 * s, page.y + 282 * s), {255, 255, 255}, 8, "below the square");
    // Tiles of at most 512 × 512 device pixels cover the page once: no more than its pixels.
    const double pagePixels = (std::ceil(page.width) + 1) * (std::ceil(page.height) + 1) * 4;
    // An upper bound at four bytes a pixel, with one extra row and column for rounding. A page of
    // 612.5 × 792 allows 614 × 793 × 4 = 1,947,608 bytes, and three pages three times that.
    EXPECT_LE(double(view->pageView().cachedTileBytes()), 3 * pagePixels);
    EXPECT_LE(view->pageView().cachedTileBytes(), kPDFTileBudgetBytes);
}

// The screen below is rendered ahead while out of sight; scrolling there shows those tiles, drawn
// from the tiles alone once all have come.
TEST_F(PDFViewerViewTest, TilesRenderedAheadShowWhenScrolledTo) {
    test::writeBoxPDF(dir / "doc.pdf", 4, 1, 0, 0);
    show("doc.pdf");
    ASSERT_TRUE(waitShownAndRendered());
    const auto& layout = view->pageView().layout();
    const auto second = layout.pageRect(1);
    const double s = layout.scale();
    ASSERT_GT(second.y + 300 * s, adjustment().get_page_size()) << "the square starts out of sight";
    // A complete visible band says nothing about the tiles below it. Waiting until none are in
    // flight makes the count that follows include those rendered ahead.
    ASSERT_TRUE(waitFor([&] { return view->pageView().tilesInFlight() == 0; }));
    const auto tilesAhead = view->pageView().cachedTileCount();
    adjustment().set_value(second.y - 20);
    ASSERT_TRUE(waitFor([&] { return view->pageView().isVisibleBandComplete(); }));
    expectNear(shownPixel(second.x + 172 * s, second.y + 172 * s), {255, 0, 0}, 8, "the square");
    expectNear(shownPixel(second.x + 400 * s, second.y + 172 * s), {255, 255, 255}, 8, "the paper");
    expectNear(shownPixel(second.x + 2, second.y + 2), {255, 255, 255}, 8, "the page's corner");
    // At least as many, since scrolling may bring in further tiles; fewer would mean that those
    // rendered ahead had been dropped.
    EXPECT_GE(view->pageView().cachedTileCount(), tilesAhead);
}

TEST_F(PDFViewerViewTest, NightModeMapsAWhitePageThroughTheTableWithoutReloading) {
    test::writeBoxPDF(dir / "doc.pdf", 2, 1, 0, 0);
    show("doc.pdf");
    ASSERT_TRUE(waitShownAndRendered());
    const auto& layout = view->pageView().layout();
    const auto page = layout.pageRect(0);
    const double s = layout.scale();
    // The scrolled window takes the pages' height after their first frame: a place set before
    // that is clamped to the top.
    ASSERT_TRUE(waitFor([&] { return adjustment().get_upper() - adjustment().get_page_size() >= 40; }));
    adjustment().set_value(40);
    ASSERT_DOUBLE_EQ(adjustment().get_value(), 40);
    const auto generation = view->model().documentGeneration();
    view->setDarkMode(true);
    // The expected colours come from the mapping function itself, so the test checks that the
    // drawn tiles agree with it and does not fix particular shades.
    const auto white = pdfDarkModeMap(1, 1, 1);
    const auto red = pdfDarkModeMap(1, 0, 0);
    auto byte = [](float v) { return static_cast<int>(std::lround(v * 255)); };
    // Until the mapped tiles arrive the old ones stand in, each tile on its own: wait for the
    // square's and the paper's new colours.
    ASSERT_TRUE(waitFor([&] {
        // isDark() is tested first, so no picture is rendered until the mode has switched. One
        // channel of each colour is enough to notice the new tiles; all three are checked after
        // the wait.
        return view->pageView().isDark() &&
               std::abs(shownPixel(page.x + 172 * s, page.y + 172 * s)[0] - byte(red[0])) <= 4 &&
               std::abs(shownPixel(page.x + 400 * s, page.y + 172 * s)[0] - byte(white[0])) <= 3;
    }));
    expectNear(shownPixel(page.x + 400 * s, page.y + 172 * s), {byte(white[0]), byte(white[1]), byte(white[2])}, 3,
               "white paper");
    expectNear(shownPixel(page.x + 172 * s, page.y + 172 * s), {byte(red[0]), byte(red[1]), byte(red[2])}, 4,
               "the square");
    const auto backdrop = pdfDarkModeBackdrop();
    // Two pixels from the left edge is outside the page, so this reads the area around it.
    expectNear(shownPixel(2, page.y + 100), {backdrop[0], backdrop[1], backdrop[2]}, 2, "the backdrop");
    EXPECT_EQ(view->model().documentGeneration(), generation) << "no reload";
    EXPECT_DOUBLE_EQ(adjustment().get_value(), 40) << "the reading position stays";
}

TEST_F(PDFViewerViewTest, TheFindBarFindsAWordOnPageThreeAndScrollsThere) {
    test::writeTextPDF(dir / "doc.pdf", {{"first page"}, {"second page"}, {"the zebra lives here"}});
    show("doc.pdf");
    ASSERT_TRUE(waitShownAndRendered());
    EXPECT_DOUBLE_EQ(adjustment().get_value(), 0);
    // Typed in capitals while the page has the word in lower case, so the single match also shows
    // that the search ignores case.
    findBar->setSearchText("ZEBRA");
    findBar->followFindMode(FindMode::find);
    // The current match counts from one, with the only match being number 1, whereas the page
    // below counts from zero, so 2 is the third page.
    ASSERT_TRUE(waitFor([&] { return findBar->matchCount() == 1 && findBar->currentMatchIndex() == 1; }));
    ASSERT_TRUE(view->pageView().selectedMatch());
    EXPECT_EQ(view->pageView().selectedMatch()->page, 2);
    // Scrolled so the match shows.
    ASSERT_TRUE(waitFor([&] {
        const auto match = view->pageView().layout().matchRect(*view->pageView().selectedMatch());
        const double top = adjustment().get_value();
        return match.y >= top && match.bottom() <= top + adjustment().get_page_size();
    }));
    // Being past the top of the second page rules out a match that was visible without scrolling.
    EXPECT_GT(adjustment().get_value(), view->pageView().layout().pageRect(1).y);
    ASSERT_FALSE(reported.empty());
    EXPECT_DOUBLE_EQ(reported.back(), adjustment().get_value()) << "the window hears the scroll top";
}

TEST_F(PDFViewerViewTest, AnAtomicReplaceReloadsAtTheSamePage) {
    test::writeBoxPDF(dir / "doc.pdf", 5, 0, 0, 1);
    show("doc.pdf");
    ASSERT_TRUE(waitShownAndRendered());
    const double third = view->pageView().layout().pageRect(2).y;
    adjustment().set_value(third);
    // Waits until the model has taken note of the new place, so that the reload has this position
    // to keep and not an earlier one.
    ASSERT_TRUE(waitFor([&] { return view->model().preservedScrollTop() == third; }));
    const auto generation = view->model().documentGeneration();
    // Written under another name and then renamed within the same directory, so a reader sees
    // either the old file or the finished new one. The sixth page and the green square tell the
    // new document from the old.
    test::writeBoxPDF(dir / "doc.pdf.tmp", 6, 0, 1, 0);
    std::filesystem::rename(dir / "doc.pdf.tmp", dir / "doc.pdf");
    ASSERT_TRUE(waitFor([&] {
        // Exact equality is fair because the first pages have the same size in both documents, so
        // the third page starts at the same height.
        return view->model().documentGeneration() > generation && view->pageView().layout().pageCount() == 6 &&
               adjustment().get_value() == third;
    })) << "generation "
        << view->model().documentGeneration() << " pages " << view->pageView().layout().pageCount() << " value "
        << adjustment().get_value() << " wanted " << third << " upper " << adjustment().get_upper();
    ASSERT_TRUE(waitShownAndRendered());
    const auto& layout = view->pageView().layout();
    const auto page = layout.pageRect(2);
    expectNear(shownPixel(page.x + 172 * layout.scale(), page.y + 172 * layout.scale()), {0, 255, 0}, 8,
               "the new document's square");
}

// The reader scrolls while a kept place still waits to be applied (on a busy machine the wait
// can be long): the scroll wins, the kept place does not pull the view back.
TEST_F(PDFViewerViewTest, AScrollWhileAKeptPlaceWaitsIsNotUndone) {
    test::writeBoxPDF(dir / "doc.pdf", 5, 0, 0, 1);
    show("doc.pdf");
    ASSERT_TRUE(waitShownAndRendered());
    auto& pages = view->pageView();
    const double second = pages.layout().pageRect(1).y;
    const double fourth = pages.layout().pageRect(3).y;
    pages.restoreScrollTop(fourth);
    // The main loop has not run since restoreScrollTop(), so the place must still be waiting.
    // Without this check the test could pass with nothing left for the scroll to override.
    ASSERT_TRUE(pages.isPlacePending());
    adjustment().set_value(second);
    ASSERT_TRUE(waitFor([&] { return !pages.isPlacePending(); }));
    // Gives a late restore the chance to move the view; checking straight away could miss it.
    test::runMainLoopFor(50ms);
    EXPECT_EQ(adjustment().get_value(), second);
    EXPECT_EQ(view->model().preservedScrollTop(), second);
}

// A real drag with the pointer over the first line selects its text, drawn over the page; Edit ▸
// Copy ("clipboard.copy" on the focused view) puts it on the clipboard; "Use Selection for Find"
// reads it through the search; a click clears it.
TEST_F(PDFViewerViewTest, ADragSelectsTextThatCopyPutsOnTheClipboard) {
    test::writeTextPDF(dir / "doc.pdf", {{"first line here", "second line"}, {"page two"}});
    show("doc.pdf");
    ASSERT_TRUE(waitShownAndRendered());
    auto& pages = view->pageView();
    const auto& page = pages.layout().pageRect(0);
    const double s = pages.layout().scale();
    // From the X window's corner to the view's content (no scroll yet).
    auto toSurface = [&](double x, double y) {
        // Two steps: from the page view to the window widget, then by the offset of that widget
        // within its surface, which covers things such as client-side shadows. xdotool measures
        // from the surface's corner.
        double wx = 0, wy = 0, sx = 0, sy = 0;
        pages.translate_coordinates(*window, x, y, wx, wy);
        gtk_native_get_surface_transform(GTK_NATIVE(window->gobj()), &sx, &sy);
        return std::pair<int, int>{static_cast<int>(std::lround(wx + sx)), static_cast<int>(std::lround(wy + sy))};
    };
    // The first line's baseline is 72 pt down; drag from before it to past its end.
    const auto [x1, y1] = toSurface(page.x + 60 * s, page.y + 62 * s);
    // With the baseline at 72 pt, the drag starts 10 pt above it, within the height of the
    // letters, and ends 2 pt below it, still nearer the first line than the second.
    const auto [x2, y2] = toSurface(page.x + 400 * s, page.y + 74 * s);
    // --sync waits for the window to appear, and %1 is the first window found. The stop halfway
    // gives the view motion with the button held, as in a real drag, instead of a single jump to
    // the end.
    const std::string command = "xdotool search --sync --name '^" + title + "$' mousemove --window %1 " +
                                std::to_string(x1) + " " + std::to_string(y1) + " mousedown 1 mousemove --window %1 " +
                                std::to_string((x1 + x2) / 2) + " " + std::to_string(y1) + " mousemove --window %1 " +
                                std::to_string(x2) + " " + std::to_string(y2) + " mouseup 1";
    // This call blocks the main loop, so the events queue up and are handled in the wait that
    // follows.
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_TRUE(waitFor([&] { return !pages.isReadingSelection() && pages.selectedText() == "first line here"; }))
        << pages.selectedText();
    const auto rects = pages.selectionRects();
    ASSERT_FALSE(rects.empty());
    // The first line's baseline at 72 pt lies between these bounds of 40 and 90, so a rectangle
    // placed on another line or at the wrong scale falls outside.
    EXPECT_GE(rects.front().y, page.y + 40 * s);
    EXPECT_LE(rects.front().bottom(), page.y + 90 * s);
    EXPECT_TRUE(pages.has_focus()) << "the drag gives the view the keyboard";
    // The search's view answers with it.
    ASSERT_EQ(view->model().searchController()->selectedText(), std::optional<std::string>("first line here"));

    // Returns false when the widget has no such action or it is disabled, so this also checks that
    // copying is available while text is selected.
    ASSERT_TRUE(gtk_widget_activate_action(GTK_WIDGET(pages.gobj()), "clipboard.copy", nullptr));
    // Empty until the read has finished, which keeps "no answer yet" apart from an empty
    // clipboard.
    std::optional<std::string> copied;
    pages.get_clipboard()->read_text_async([&](const Glib::RefPtr<Gio::AsyncResult>& result) {
        try {
            copied = pages.get_clipboard()->read_text_finish(result);
        } catch (const Glib::Error&) {
            // An error still counts as an answer, so the wait ends at once and the comparison
            // fails instead of running into the timeout.
            copied = "";
        }
    });
    ASSERT_TRUE(waitFor([&] { return copied.has_value(); }));
    EXPECT_EQ(*copied, "first line here");

    // A click without a drag lets it go.
    const std::string click = "xdotool search --sync --name '^" + title + "$' mousemove --window %1 " +
                              std::to_string(x1) + " " + std::to_string(y1) + " click 1";
    ASSERT_EQ(std::system(click.c_str()), 0);
    ASSERT_TRUE(waitFor([&] { return pages.selectedText().empty(); }));
    EXPECT_TRUE(pages.selectionRects().empty());
}

// Across pages: the rest of the first, the start of the second.
TEST_F(PDFViewerViewTest, ASelectionAcrossPagesReadsEachPagesPart) {
    test::writeTextPDF(dir / "doc.pdf", {{"alpha one", "alpha two"}, {"beta one", "beta two"}});
    show("doc.pdf");
    ASSERT_TRUE(waitShownAndRendered());
    auto& pages = view->pageView();
    // Pages count from zero. Height 88 on the first page is below its first line's baseline at 72,
    // so "alpha one" is left out; height 70 on the second page ends within its first line, so
    // "beta two" is too. The two parts are joined by a line break.
    pages.selectText(PDFPagePoint{0, 60, 88}, PDFPagePoint{1, 200, 70});
    ASSERT_TRUE(waitFor([&] { return !pages.isReadingSelection() && !pages.selectedText().empty(); }));
    EXPECT_EQ(pages.selectedText(), "alpha two\nbeta one");
    // A new document lets the selection go.
    view->pageView().clearSelection();
    EXPECT_TRUE(pages.selectedText().empty());
}

TEST_F(PDFViewerViewTest, AWheelEventStillReachesTheWindowsCaptureControllers) {
    test::writeTextPDF(dir / "doc.pdf", {{"one"}, {"two"}, {"three"}, {"four"}});
    show("doc.pdf");
    ASSERT_TRUE(waitShownAndRendered());
    // Counts wheel events in the window's capture phase, which comes before the widgets inside it
    // get them. The handler returns false so that the event travels on to the scrolled window.
    int seen = 0;
    auto controller = Gtk::EventControllerScroll::create();
    controller->set_flags(Gtk::EventControllerScroll::Flags::VERTICAL);
    controller->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    controller->signal_scroll().connect(
        [&](double, double) {
            ++seen;
            return false;
        },
        false);
    window->add_controller(controller);
    // A real wheel click over the pages, through the X server.
    const std::string command = "xdotool search --sync --name '^" + title +
                                "$' mousemove --window %1 300 300 click --repeat 3 5";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Both halves matter: the count shows that the controller was reached, and the moved position
    // that the event was not swallowed on the way to the pages.
    ASSERT_TRUE(waitFor([&] { return seen > 0 && adjustment().get_value() > 0; }));
}

TEST_F(PDFViewerViewTest, HostileFilesShowAPlaceholderOrABlankPage) {
    test::writeTextPDF(dir / "good.pdf", {{"words"}, {"more words"}});
    const std::string good = test::fileBytes(dir / "good.pdf");
    dir.write("zero.pdf", "");
    dir.write("truncated.pdf", good.substr(0, good.size() / 3));
    dir.write("corrupt.pdf", "%PDF-1.7\n" + std::string(4000, '\x07') + "\n%%EOF\n");
    dir.write("locked.pdf", test::lockedPDFBytes(dir / "good.pdf"));
    dir.write("huge-box.pdf", test::handMadePDF("0 0 200000 200000"));
    dir.write("empty-box.pdf", test::handMadePDF("0 0 0 0"));
    dir.write("xref-loop.pdf", test::handMadePDF("0 0 612 792", true));
    // Opening a pipe that has no writer can block a reader for good, so this case must fail as
    // unreadable and not leave the view loading.
    ASSERT_EQ(::mkfifo((dir / "fifo.pdf").c_str(), 0600), 0);
    struct Case {
        std::string name;
        std::optional<std::string> message; // none: the document shows (blank pages allowed)
    };
    const std::string unreadable = ". The file may be corrupted or unsupported.";
    // The cases with a message must fail with exactly that text. Those without one may end either
    // way, but must leave the loading phase.
    const std::vector<Case> cases = {
        {"zero.pdf", "Could not read zero.pdf" + unreadable},
        {"corrupt.pdf", "Could not read corrupt.pdf" + unreadable},
        {"fifo.pdf", "Could not read fifo.pdf" + unreadable},
        {"locked.pdf", "Password-protected PDFs are not supported in this preview."},
        {"huge-box.pdf", std::nullopt},
        {"empty-box.pdf", std::nullopt},
        {"xref-loop.pdf", std::nullopt},
        {"truncated.pdf", std::nullopt}, // either: poppler may recover what it can
    };
    for (const auto& c : cases) {
        auto& shown = show(c.name);
        ASSERT_TRUE(waitFor([&] { return shown.model().phase() != PDFViewerModel::Phase::loading; })) << c.name;
        if (c.message) {
            EXPECT_EQ(shown.model().phase(), PDFViewerModel::Phase::failed) << c.name;
            EXPECT_EQ(shown.placeholder().title(), "Cannot load PDF") << c.name;
            EXPECT_EQ(shown.placeholder().description(), *c.message) << c.name;
            // Checks the visible child by identity, so a placeholder that has the right text but
            // is not the one on show fails. The const_cast is there only to match pointer types.
            EXPECT_EQ(shown.get_visible_child(), &const_cast<PreviewPlaceholderView&>(shown.placeholder())) << c.name;
        } else if (shown.model().phase() == PDFViewerModel::Phase::showing) {
            // Unlike waitShownAndRendered(), this does not ask for a cached tile, since a blank or
            // empty page may have none.
            ASSERT_TRUE(waitFor([&] {
                return shown.pageView().get_width() > 0 && shown.pageView().isVisibleBandComplete() &&
                       shown.pageView().tilesInFlight() == 0;
            })) << c.name;
            // Matters most for the page of 200000 × 200000 pt, which could not be held whole
            // within a budget for tiles.
            EXPECT_LE(shown.pageView().cachedTileBytes(), kPDFTileBudgetBytes) << c.name;
        }
    }
}

// A page whose drawing takes its decoder past the memory cap (here lowered to 768 MB, below the
// 2.1 GB its picture asks for) shows the placeholder with the reason, in the placeholder's grey;
// the first page is drawn beside it and the view goes on drawing after a scroll.
TEST_F(PDFViewerViewTest, APageWhoseDecoderEndsAtTheCapShowsWhyAndTheOthersDraw) {
    dir.write("bomb.pdf", test::hostilePDF(test::HostilePDF::pngPredictor));
    platform::DecoderLimits limits;
    // 768 << 20 is 805,306,368 bytes. The value is made 64 bits wide before the shift.
    limits.addressSpaceBytes = std::uint64_t{768} << 20;
    show("bomb.pdf", false, limits);
    auto& pages = view->pageView();
    // The view is still at the top here: the second page, index 1, gets its placeholder without
    // being scrolled to.
    ASSERT_TRUE(waitFor([&] { return pages.showsPlaceholder(1); }));
    ASSERT_TRUE(view->model().document());
    EXPECT_EQ(view->model().document()->pageFailure(1), PDFPageFailure::memoryCap);
    EXPECT_STREQ(pdfPageFailureText(PDFPageFailure::memoryCap),
                 "This page needs more memory to show than a page may take.");
    // The failure belongs to one page; the page before it must not be marked as well.
    EXPECT_FALSE(pages.showsPlaceholder(0));
    ASSERT_TRUE(waitShownAndRendered());
    const auto& second = pages.layout().pageRect(1);
    adjustment().set_value(second.y);
    ASSERT_TRUE(waitFor([&] { return pages.isVisibleBandComplete() && pages.tilesInFlight() == 0; }));
    // Four pixels in from the page's corner is within the page, so the grey read here is the
    // placeholder's and not the surroundings.
    expectNear(shownPixel(second.x + 4, second.y + 4), {237, 237, 237}, 3, "the placeholder");
    const auto& first = pages.layout().pageRect(0);
    // Going back after the failed page has been on show checks that the first page is still drawn
    // as paper.
    adjustment().set_value(0);
    ASSERT_TRUE(waitFor([&] { return pages.isVisibleBandComplete() && pages.tilesInFlight() == 0; }));
    expectNear(shownPixel(first.x + 4, first.y + 4), {255, 255, 255}, 3, "the first page's paper");
}

} // namespace pDFViewerViewTests
