/*
 * Runs a PDFSearchController on small PDFs written for each test, with a fake view that records
 * what it is told. A file is loaded with a blocking call and attached together with the view. A
 * search then finishes later on the main loop, and its counter report is the sign that matches and
 * view can be read. Clearing, stepping and searching without a document report before they return,
 * so those checks need no wait. Reports pile up in the fixture over a whole test, even across
 * several controllers, so a wait looks for a new report and not for a value.
 */
#include "preview/PDFDocument.h"
#include "preview/PDFSearchController.h"
#include "PDFTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace pDFSearchControllerTests {

using namespace penvarro;
using namespace penvarro::preview;
namespace fs = std::filesystem;

namespace {

// Records what the controller asks of the view.
struct FakeView : PDFSearchView {
    std::vector<PDFMatch> highlighted;
    // Empty after clearSelection, so a test can tell "nothing selected" from a match at its
    // default values.
    std::optional<PDFMatch> selected;
    // One entry per selectMatch call, so back() tells how the latest match was shown; it may be
    // read only once a match has been selected.
    std::vector<bool> animations;
    // Set by a test to play text selected in the view; selectMatch leaves it alone.
    std::optional<std::string> selection;
    int focusCalls = 0;

    void setHighlightedMatches(const std::vector<PDFMatch>& matches) override { highlighted = matches; }
    void clearSelection() override { selected.reset(); }
    void selectMatch(const PDFMatch& match, bool animated) override {
        selected = match;
        animations.push_back(animated);
    }
    std::optional<std::string> selectedText() const override { return selection; }
    void focus() override { ++focusCalls; }
};

struct Counters {
    std::vector<std::pair<int, int>> reports;
    PDFSearchController::CounterHandler handler() {
        // The handler keeps a pointer to this object, so the Counters must outlive the controller.
        // Here it is a fixture member and the controllers are locals of the test bodies, which go
        // first.
        return [this](int count, int current) { reports.emplace_back(count, current); };
    }
    // The pair of -1 means no report at all, which differs from the {0, 0} reported when nothing
    // is found.
    std::pair<int, int> last() const { return reports.empty() ? std::pair{-1, -1} : reports.back(); }
};

class PDFSearchControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One "word" per page, each in another case, so a match's index equals its page number and
        // a case-sensitive search would find only one.
        test::writeTextPDF(
            dir / "three.pdf",
            {{"A Word on page one", "nothing else"}, {"page two says WORD"}, {"and word ends page three"}});
        test::writeTextPDF(dir / "other.pdf", {{"word", "word again"}});
    }
    std::shared_ptr<PDFDocument> open(const std::string& name) {
        // A failed load becomes a null pointer, which the tests also hand to attach.
        auto loaded = platform::runBlocking(PDFDocument::load(platform::FileURL(dir / name)));
        return loaded ? *loaded : nullptr;
    }
    // Runs `start` (which begins a search) and waits for the counter the search reports when it ends.
    void searchAndWait(const std::function<void()>& start) {
        // Counted before the start, so a report made during start() itself also ends the wait.
        const auto before = counters.reports.size();
        start();
        // A failed ASSERT leaves only this helper: after a timeout the calling test records the
        // failure but goes on.
        ASSERT_TRUE(test::runMainLoopUntil([&] { return counters.reports.size() > before; }, std::chrono::seconds(20)));
    }
    void searchAndWait(PDFSearchController& controller, const std::string& query) {
        searchAndWait([&] { controller.updateSearch(query, false); });
    }

    test::TempDir dir;
    Counters counters;
    std::shared_ptr<FakeView> view = std::make_shared<FakeView>();
};

} // namespace

TEST_F(PDFSearchControllerTest, FindsEveryCaseAndWrapsBothWays) {
    PDFSearchController controller(counters.handler());
    EXPECT_FALSE(controller.supportsReplace());
    EXPECT_FALSE(controller.supportsSearchOptions());
    auto document = open("three.pdf");
    ASSERT_TRUE(document);
    EXPECT_EQ(document->pageCount(), 3);
    controller.attach(document, view);
    searchAndWait(controller, "word");
    ASSERT_EQ(controller.matches().size(), 3u) << "Word, WORD and word alike";
    EXPECT_EQ(controller.matches()[0].page, 0);
    EXPECT_EQ(controller.matches()[1].page, 1);
    EXPECT_EQ(controller.matches()[2].page, 2);
    // The current match is counted from 1, while matches() is indexed from 0.
    EXPECT_EQ(counters.last(), (std::pair{3, 1}));
    EXPECT_EQ(view->highlighted.size(), 3u);
    EXPECT_EQ(view->selected, controller.matches()[0]);
    EXPECT_EQ(view->animations.back(), false);

    controller.findNext();
    controller.findNext();
    // Two steps from the first match: 1 to 2 to 3.
    EXPECT_EQ(counters.last(), (std::pair{3, 3}));
    controller.findNext();
    EXPECT_EQ(counters.last(), (std::pair{3, 1})) << "next from the third wraps to the first";
    EXPECT_EQ(view->selected, controller.matches()[0]);
    EXPECT_EQ(view->animations.back(), true);
    controller.findPrevious();
    EXPECT_EQ(counters.last(), (std::pair{3, 3})) << "previous from the first wraps to the third";
    EXPECT_EQ(view->selected, controller.matches()[2]);

    for (const char* query : {"Word", "WORD"}) {
        // The previous loop state stood at the third match, so a current of 1 shows that a new
        // query starts over.
        searchAndWait(controller, query);
        EXPECT_EQ(counters.last(), (std::pair{3, 1})) << query;
    }
}

TEST_F(PDFSearchControllerTest, EmptyQueryAndNoMatches) {
    PDFSearchController controller(counters.handler());
    controller.attach(open("three.pdf"), view);
    searchAndWait(controller, "word");
    controller.updateSearch("", false);
    EXPECT_EQ(counters.last(), (std::pair{0, 0}));
    EXPECT_TRUE(view->highlighted.empty());
    EXPECT_FALSE(view->selected);

    // This search reports {0, 0} just like the emptied query before it; only the growing number of
    // reports shows that it has ended.
    searchAndWait(controller, "zebra");
    EXPECT_EQ(counters.last(), (std::pair{0, 0}));
    const size_t reports = counters.reports.size();
    controller.findNext();
    controller.findPrevious();
    EXPECT_EQ(counters.reports.size(), reports) << "no report without matches";
}

TEST_F(PDFSearchControllerTest, AfterClearSearchANewDocumentIsSearchedForTheOldQuery) {
    PDFSearchController controller(counters.handler());
    controller.attach(open("three.pdf"), view);
    searchAndWait(controller, "word");
    controller.clearSearch();
    EXPECT_EQ(counters.last(), (std::pair{0, 0}));
    EXPECT_TRUE(view->highlighted.empty());
    EXPECT_EQ(controller.query(), "word");

    auto newView = std::make_shared<FakeView>();
    view->highlighted = {PDFMatch{}}; // left over in the old view: cleared when another view comes
    // No query is given here: attach itself starts the search for the kept "word", found twice in
    // other.pdf.
    searchAndWait([&] { controller.attach(open("other.pdf"), newView); });
    EXPECT_EQ(counters.last(), (std::pair{2, 1}));
    EXPECT_EQ(newView->highlighted.size(), 2u);
    EXPECT_TRUE(view->highlighted.empty());

    // The file can no longer be opened: no document, nothing found, the query kept.
    controller.attach(nullptr, newView);
    EXPECT_EQ(counters.last(), (std::pair{0, 0}));
    EXPECT_TRUE(newView->highlighted.empty());
    EXPECT_EQ(controller.query(), "word");
}

TEST_F(PDFSearchControllerTest, SelectedTextAndFocusGoToTheView) {
    PDFSearchController controller(counters.handler());
    EXPECT_EQ(controller.selectedText(), std::nullopt) << "no view";
    controller.attach(open("three.pdf"), view);
    EXPECT_EQ(controller.selectedText(), std::nullopt) << "no selection";
    // Set after attach, so the text must be asked of the view at the time of the call.
    view->selection = "page two";
    EXPECT_EQ(controller.selectedText(), "page two");
    controller.focusSearchTarget();
    EXPECT_EQ(view->focusCalls, 1);
}

TEST_F(PDFSearchControllerTest, ASupersededSearchIsDropped) {
    // The two queries differ in their totals: "word" would give 200 × 3 = 600 matches, "more"
    // gives 200 × 1 = 200.
    std::vector<std::vector<std::string>> pages(200, std::vector<std::string>{"word word word", "more text here"});
    test::writeTextPDF(dir / "long.pdf", pages);
    PDFSearchController controller(counters.handler());
    controller.attach(open("long.pdf"), view);
    searchAndWait([&] {
        controller.updateSearch("word", false);
        controller.updateSearch("more", false); // overtakes the first before it finishes
    });
    // Gives a late report of the first search time to arrive before the reports are checked.
    test::runMainLoopFor(std::chrono::milliseconds(50));
    EXPECT_EQ(counters.last(), (std::pair{200, 1}));
    for (const auto& report : counters.reports) EXPECT_NE(report.first, 600) << "the dropped search never reports";
}

TEST_F(PDFSearchControllerTest, BadPDFsGiveNoMatchesAndNeverStick) {
    std::string good = test::fileBytes(dir / "three.pdf");
    dir.write("empty.pdf", "");
    dir.write("corrupt.pdf", "%PDF-1.7\n" + std::string(4000, '\x13') + "\n%%EOF\n");
    // The first third of the file lacks the cross-reference table and trailer, which stand at its
    // end.
    dir.write("truncated.pdf", good.substr(0, good.size() / 3));
    dir.write("garbage.pdf", std::string("\x89PNG not a pdf at all"));
    // The last name is never written, so it covers a file that does not exist.
    for (const char* name : {"empty.pdf", "corrupt.pdf", "garbage.pdf", "missing.pdf"}) {
        SCOPED_TRACE(name);
        auto document = open(name);
        EXPECT_FALSE(document);
        PDFSearchController controller(counters.handler());
        controller.attach(document, view);
        // Counted after attach, so that only reports made by updateSearch are compared.
        const auto before = counters.reports.size();
        controller.updateSearch("word", false);
        EXPECT_EQ(counters.reports.size(), before + 1) << "answered at once: no search runs";
        EXPECT_EQ(counters.last(), (std::pair{0, 0}));
        EXPECT_TRUE(view->highlighted.empty());
    }
    // A truncated file may open with what poppler can recover: a search still finishes.
    if (auto document = open("truncated.pdf")) {
        PDFSearchController controller(counters.handler());
        controller.attach(document, view);
        searchAndWait(controller, "word");
        // The whole file holds three matches, so a recovered part can give at most three.
        EXPECT_LE(counters.last().first, 3);
    }
    // And the good one still works afterwards.
    PDFSearchController controller(counters.handler());
    controller.attach(open("three.pdf"), view);
    searchAndWait(controller, "word");
    EXPECT_EQ(counters.last(), (std::pair{3, 1}));
}

TEST_F(PDFSearchControllerTest, APasswordProtectedPDFIsNotOpened) {
    // Built from other.pdf, which opens without trouble in another test, so the added encryption
    // is what stops it here.
    dir.write("locked.pdf", test::lockedPDFBytes(dir / "other.pdf"));
    EXPECT_FALSE(open("locked.pdf"));
    PDFSearchController controller(counters.handler());
    controller.attach(open("locked.pdf"), view);
    controller.updateSearch("word", false);
    EXPECT_EQ(counters.last(), (std::pair{0, 0}));
}

} // namespace pDFSearchControllerTests
