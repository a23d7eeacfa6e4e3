/*
 * Drives the PDF viewer's model with a real find bar state, a page view that records what it is
 * given, and a loader that is either scripted or the model's own. The fixture writes two small
 * PDFs, and make() builds a model whose callbacks append to the fixture's fields. A test then
 * calls start(), turns the main loop until a document, a phase or a match count appears, and
 * checks the model and the find bar together. The ports and callbacks capture the fixture, so a
 * model must be destroyed before it.
 */
#include "editing/FindBarState.h"
#include "editing/FindText.h"
#include "preview/PDFSearchController.h"
#include "preview/PDFViewerModel.h"
#include "PDFTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <deque>

namespace pDFViewerModelTests {

using namespace penvarro;
using namespace penvarro::preview;
using editing::FindMode;

namespace {

// Records what the search asks of the page view.
struct RecordingView : PDFSearchView {
    // Replaced whole at each call, so its size is that of the latest result and not a running
    // total.
    std::vector<PDFMatch> highlighted;
    void setHighlightedMatches(const std::vector<PDFMatch>& matches) override { highlighted = matches; }
    void clearSelection() override {}
    void selectMatch(const PDFMatch&, bool) override {}
    std::optional<std::string> selectedText() const override { return std::nullopt; }
    void focus() override {}
};

// A find bar target that is not the viewer's.
struct OtherTarget : editing::FindBarSearchHandling {
    // True here, while the find bar reports false as long as the viewer's own search is attached.
    bool supportsReplace() const override { return true; }
    bool supportsSearchOptions() const override { return true; }
    void updateSearch(const std::string&, bool) override {}
    void clearSearch() override {}
    void findNext() override {}
    void findPrevious() override {}
    void focusSearchTarget() override {}
    std::optional<std::string> selectedText() const override { return std::nullopt; }
};

class PDFViewerModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The page counts, 3 and 5, tell the tests which file was loaded. Here the word stands
        // once on each page in three spellings, so a search that ignores case finds 3. In five.pdf
        // it stands on page four alone.
        test::writeTextPDF(dir / "three.pdf", {{"A Word on page one"}, {"page two says WORD"}, {"word ends it"}});
        test::writeTextPDF(dir / "five.pdf", {{"1"}, {"2"}, {"3"}, {"4 word"}, {"5"}});
    }

    // A loader that answers the scripted results in order, each on a later main-loop turn (the
    // real one answers from the background), and counts its calls.
    PDFViewerModel::Ports fakePorts() {
        PDFViewerModel::Ports ports = realPorts();
        // With an empty script the answer is an unreadable file. The result is taken from the
        // script before the yield, so overlapping loads still get their results in the order of
        // the calls. After the yield only the local result is used, because captures live in the
        // lambda and not in the coroutine's frame.
        ports.load = [this](const platform::FileURL&) -> platform::Task<PDFLoadResult> {
            ++loads;
            PDFLoadResult result = platform::failure(PDFLoadError::unreadable);
            if (!script.empty()) {
                result = std::move(script.front());
                script.pop_front();
            }
            co_await platform::yieldOnce();
            co_return result;
        };
        return ports;
    }
    PDFViewerModel::Ports realPorts() {
        PDFViewerModel::Ports ports;
        ports.findBar = findBar;
        ports.findMode = [this] { return findMode; };
        ports.setFindMode = [this](FindMode mode) { findMode = mode; };
        ports.reportScrollTop = [this](double top) { reported.push_back(top); };
        ports.fileChangeDelay = std::chrono::milliseconds(50);
        return ports;
    }
    std::shared_ptr<PDFDocument> document(const std::string& name) {
        // Turns the main loop until the load is over. A file that fails to load gives null here
        // and does not stop the test.
        auto loaded = platform::runBlocking(PDFDocument::load(platform::FileURL(dir / name)));
        return loaded ? *loaded : nullptr;
    }
    std::unique_ptr<PDFViewerModel> make(const std::string& name, PDFViewerModel::Ports ports) {
        // The last two arguments start the model with dark mode off and toolbar underlap on, which
        // is why switching each of them once counts as two changes in the night mode test.
        auto model = std::make_unique<PDFViewerModel>(platform::FileURL(dir / name), std::move(ports), false, true);
        model->onDocument = [this](const std::shared_ptr<PDFDocument>& document, double top) {
            shown.emplace_back(document, top);
        };
        model->onChanged = [this] { ++changes; };
        model->setPageView(view);
        return model;
    }
    // Waits until the view has been handed `count` documents in all.
    void waitUntilShown(std::size_t count) {
        // The list only grows, so a count that has already been passed is never met and the wait
        // runs into its time limit. A failed ASSERT leaves this helper alone; the calling test
        // goes on.
        ASSERT_TRUE(test::runMainLoopUntil([&] { return shown.size() == count; }));
    }
    // Waits until the find bar counts `count` matches.
    void waitForMatches(int count) {
        // A count of 0 would be met before any search has run, so use this only for a positive
        // count.
        ASSERT_TRUE(test::runMainLoopUntil([&] { return findBar->matchCount() == count; }));
    }

    test::TempDir dir;
    // Declared before the find bar, which keeps a pointer to it: members are destroyed in reverse
    // order, so the text outlives the bar.
    editing::FindText findText;
    std::shared_ptr<editing::FindBarState> findBar = editing::FindBarState::create(
        editing::FindBarState::Options{std::chrono::milliseconds(100), &findText});
    FindMode findMode = FindMode::hidden;
    std::vector<double> reported;
    std::deque<PDFLoadResult> script;
    int loads = 0;
    int changes = 0;
    // Each document handed to the view with the scroll top it should open at, across all models a
    // test makes.
    std::vector<std::pair<std::shared_ptr<PDFDocument>, double>> shown;
    std::shared_ptr<RecordingView> view = std::make_shared<RecordingView>();
};

} // namespace

TEST_F(PDFViewerModelTest, ShowsProgressThenTheDocument) {
    script.push_back(document("three.pdf"));
    auto model = make("three.pdf", fakePorts());
    model->start();
    // The scripted load answers on a later main-loop turn, so the loading phase can still be seen
    // right after start().
    EXPECT_EQ(model->phase(), PDFViewerModel::Phase::loading);
    EXPECT_TRUE(findBar->isSearchHandler(model->searchController().get())) << "searchable at once";
    EXPECT_FALSE(findBar->supportsReplace());
    waitUntilShown(1);
    EXPECT_EQ(model->phase(), PDFViewerModel::Phase::showing);
    ASSERT_TRUE(model->document());
    EXPECT_EQ(model->document()->pageCount(), 3);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].second, 0.0);
    EXPECT_FALSE(model->loadError());
}

TEST_F(PDFViewerModelTest, MissingBrokenAndLockedFilesShowTheirMessages) {
    dir.write("broken.pdf", "%PDF-1.4 nothing follows");
    dir.write("locked.pdf", test::lockedPDFBytes(dir / "three.pdf"));
    struct Case {
        std::string name;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"missing.pdf", "Could not read missing.pdf. The file may be corrupted or unsupported."},
        {"broken.pdf", "Could not read broken.pdf. The file may be corrupted or unsupported."},
        {"locked.pdf", "Password-protected PDFs are not supported in this preview."},
    };
    for (const auto& c : cases) {
        findMode = FindMode::find;
        // With a search text set, a match count of 0 comes from the missing document and not from
        // an empty query.
        findBar->setSearchText("word");
        // Destroyed at the end of each pass, so the next case starts with a find bar that the
        // earlier viewer has left.
        auto model = make(c.name, realPorts());
        model->start();
        ASSERT_TRUE(test::runMainLoopUntil([&] { return model->phase() == PDFViewerModel::Phase::failed; })) << c.name;
        EXPECT_EQ(model->loadError(), c.message) << c.name;
        EXPECT_FALSE(model->document()) << c.name;
        // Still the find bar's target, finding nothing.
        EXPECT_TRUE(findBar->isSearchHandler(model->searchController().get())) << c.name;
        EXPECT_EQ(findBar->matchCount(), 0) << c.name;
    }
    // Asked of the message function directly, so no huge file has to be made. It reads the same as
    // for an unreadable file.
    EXPECT_EQ(PDFViewerModel::loadErrorMessage(PDFLoadError::tooLarge, "huge.pdf"),
              "Could not read huge.pdf. The file may be corrupted or unsupported.");
}

TEST_F(PDFViewerModelTest, TheSearchTargetLivesAsLongAsTheViewer) {
    findMode = FindMode::find;
    findBar->setSearchText("word");
    auto model = make("three.pdf", realPorts());
    model->start();
    // The open find bar's text is searched as soon as the document is there, without case.
    waitForMatches(3);
    EXPECT_EQ(findBar->currentMatchIndex(), 1);
    EXPECT_EQ(view->highlighted.size(), 3u);
    // Destroys the viewer while the find bar lives on in the fixture.
    model.reset();
    EXPECT_FALSE(findBar->hasSearchHandler()) << "the viewer went: the find bar is reset";
    EXPECT_EQ(findBar->matchCount(), 0);

    // A viewer whose target has already moved on leaves the find bar alone.
    auto other = std::make_shared<OtherTarget>();
    model = make("three.pdf", realPorts());
    model->start();
    // Two in all: the first viewer's document is still counted in the fixture's list.
    waitUntilShown(2);
    findBar->attachSearchHandler(other);
    model.reset();
    EXPECT_TRUE(findBar->isSearchHandler(other.get()));
}

TEST_F(PDFViewerModelTest, AFileChangeReloadsAtTheSameScrollTop) {
    findMode = FindMode::find;
    findBar->setSearchText("word");
    // The model is made before doc.pdf exists; the file has to be there only by the time start()
    // is called.
    auto model = make("doc.pdf", realPorts());
    std::filesystem::copy_file(dir / "three.pdf", dir / "doc.pdf");
    model->start();
    waitForMatches(3);
    ASSERT_EQ(model->document()->pageCount(), 3);
    const auto firstGeneration = model->documentGeneration();
    // The position goes out through the port at once and is also kept by the model, which hands
    // the same 500 to the view after the reload below.
    model->handleScrollPositionChanged(500);
    EXPECT_EQ(reported.back(), 500);
    // An atomic replace by another program.
    std::filesystem::copy_file(dir / "five.pdf", dir / "doc.pdf.tmp");
    // A rename within one folder swaps the file in a single step, so a reader finds the old file
    // or the new one and never half a copy.
    std::filesystem::rename(dir / "doc.pdf.tmp", dir / "doc.pdf");
    waitUntilShown(2);
    EXPECT_EQ(model->document()->pageCount(), 5);
    EXPECT_GT(model->documentGeneration(), firstGeneration);
    EXPECT_EQ(shown[1].second, 500) << "the same reading position";
    EXPECT_EQ(findMode, FindMode::hidden) << "the find bar closes";
    // five.pdf does hold the word on page four, so 0 shows that the closed find bar's text was not
    // searched again.
    EXPECT_EQ(findBar->matchCount(), 0);
    EXPECT_TRUE(findBar->isSearchHandler(model->searchController().get()));

    // Deleted: the placeholder; back again: the document, by itself.
    std::filesystem::remove(dir / "doc.pdf");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return model->phase() == PDFViewerModel::Phase::failed; }));
    EXPECT_EQ(model->loadError(), "Could not read doc.pdf. The file may be corrupted or unsupported.");
    std::filesystem::copy_file(dir / "three.pdf", dir / "doc.pdf");
    // No method of the model is called here: the return of the file alone has to bring the
    // document back.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return model->phase() == PDFViewerModel::Phase::showing; }));
    EXPECT_EQ(model->document()->pageCount(), 3);
}

TEST_F(PDFViewerModelTest, ASmallScrollTopOpensAtTheTopAndALateLoadIsDropped) {
    script.push_back(document("three.pdf"));
    script.push_back(document("three.pdf"));
    // The scripted results go to the start, the first change and the second change in that order.
    // Were the middle one shown, the page count below would be 3 and not 5.
    script.push_back(document("five.pdf"));
    auto model = make("three.pdf", fakePorts());
    model->start();
    waitUntilShown(1);
    // Exactly the limit: 2.0 still counts as the top, so the reload opens at 0.
    model->handleScrollPositionChanged(2.0);
    // Two changes in a row: only the second load's document shows.
    model->handleFileChange();
    model->handleFileChange();
    waitUntilShown(2);
    EXPECT_EQ(shown[1].first->pageCount(), 5);
    EXPECT_EQ(shown[1].second, 0.0) << "2 points or less is the top";
    // Both changes did start a load; the first one's result was dropped, not its call.
    EXPECT_EQ(loads, 3);
}

TEST_F(PDFViewerModelTest, NightModeAndUnderlapSwitchWithoutReloading) {
    script.push_back(document("three.pdf"));
    auto model = make("three.pdf", fakePorts());
    model->start();
    waitUntilShown(1);
    // Loading may report changes too, so the switches are counted from here. Two real switches and
    // one repeat give 2.
    const int changesBefore = changes;
    model->setDarkMode(true);
    model->setUsesToolbarUnderlap(false);
    model->setDarkMode(true); // no change: nothing
    EXPECT_TRUE(model->darkMode());
    EXPECT_FALSE(model->usesToolbarUnderlap());
    EXPECT_EQ(changes, changesBefore + 2);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(shown.size(), 1u);
}

} // namespace pDFViewerModelTests
