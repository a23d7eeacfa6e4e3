/*
 * Runs the whole export against a scripted page and checks the order of its calls, the resulting
 * PDF and the clean-up. The normal path is prepare, paginate, print and finish; when the print
 * does not have one page per slice, each slice is shown and printed alone before finish. The
 * scripted page ties these steps together through its fields: paginate stores the ends that decide
 * how many pages print writes, and showSlice switches print to single slices. Failures are
 * injected by setting fields before the run, and the recorded calls show how far the export got.
 */
#include "preview/PDFExportFlow.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <glib.h>
#include <poppler.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace pDFExportFlowTests {

using namespace penvarro;
using namespace penvarro::preview;
using nlohmann::json;

namespace {

// A page that answers from a script, and a printer that writes one page per forced end plus one
// (or as many as told), recording every call.
class ScriptedPage final : public PDFExportPage {
public:
    // With a content height of 939.29, both breaks fit on the first page and the lower one, 930,
    // is taken. The second page then runs a full height to 1869.29 and the third ends at 2500.
    std::optional<json> reply = json{{"width", 704}, {"height", 2500}, {"lineBreaks", {900, 930}}};
    // Where each page begins below its end, as the page answers (the margin of what follows).
    double startBelowEnd = 12;
    bool prepareThrows = false;
    bool printThrows = false;
    // Any count other than the number of slices sends the export down the path that prints slices
    // one by one.
    std::optional<int> printedPages; // default: one per slice
    bool slicePrintsUnreadable = false;
    std::vector<bool> finishFailures; // per finish call; missing entries succeed
    double scale = 0.75;

    std::vector<std::string> calls;
    std::vector<double> ends;
    std::vector<PDFExportRect> shown;
    std::string printedPath;

    platform::Task<std::optional<json>> prepare(double contentWidth) override {
        // Each method records itself before it can throw, so a failing call still appears in the
        // expected sequence.
        calls.push_back("prepare " + formatPDFExportNumber(contentWidth));
        if (prepareThrows) throw std::runtime_error("penvarroPDFExport.prepare is unavailable");
        co_return reply;
    }
    platform::Task<std::vector<double>> paginate(std::vector<double> e) override {
        calls.push_back("paginate");
        // Print counts its pages from these ends, so paginate has to run first. Two ends make
        // three pages.
        ends = std::move(e);
        std::vector<double> starts;
        for (double end : ends) starts.push_back(end + startBelowEnd);
        co_return starts;
    }
    platform::Task<void> showSlice(PDFExportRect slice) override {
        calls.push_back("showSlice");
        shown.push_back(slice);
        co_return;
    }
    platform::Task<double> print(std::string path, double pageHeight) override {
        calls.push_back("print");
        // The expectation runs inside the fake because the page height is not kept anywhere for
        // the test to look at later.
        printedPath = path;
        // Once a slice is shown, each print holds that slice alone on paper of its height.
        EXPECT_DOUBLE_EQ(pageHeight, shown.empty() ? kPDFExportContentHeight : shown.back().height);
        if (printThrows) throw std::runtime_error("The printer failed.");
        // Only prints of single slices are spoiled. The first print stays readable, so the export
        // gets as far as counting its pages and choosing the other path.
        if (!shown.empty() && slicePrintsUnreadable) {
            std::ofstream(path) << "not a PDF";
            co_return scale;
        }
        // Like WebKit: paper wider than the layout, and whole points of paper height.
        const double paperWidth = 1000 * scale;
        // For the content height of 939.29 this gives 941 pixels, or 705.75 points at 0.75. The
        // paper thus never matches the slice, and the output must be placed by the returned scale
        // and the slice, not by the paper size.
        const double paperHeight = std::ceil(pageHeight + 1) * scale;
        cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), paperWidth, paperHeight);
        cairo_t* cr = cairo_create(surface);
        const int pages = shown.empty() ? printedPages.value_or(static_cast<int>(ends.size()) + 1) : 1;
        for (int i = 0; i < pages; ++i) {
            cairo_move_to(cr, 10, 20);
            // The slice label counts the showSlice calls so far, so the text in the output reveals
            // which print each page came from.
            const std::string label = shown.empty() ? "Page " + std::to_string(i + 1)
                                                    : "Slice " + std::to_string(shown.size());
            cairo_show_text(cr, label.c_str());
            cairo_show_page(cr);
        }
        cairo_destroy(cr);
        cairo_surface_finish(surface);
        cairo_surface_destroy(surface);
        co_return scale;
    }
    platform::Task<void> finish() override {
        const std::size_t index = finishCount++;
        calls.push_back("finish");
        // The list is indexed by call, so one run can make the first finish and its repeat fail
        // separately. The number in the message starts at 1 and tells the two apart.
        if (index < finishFailures.size() && finishFailures[index]) {
            throw std::runtime_error("finish failed " + std::to_string(index + 1));
        }
        co_return;
    }
    std::size_t finishCount = 0;
};

std::string failureOf(ScriptedPage& page) {
    try {
        // The lambda is a coroutine that reaches the page through its captures, so the closure
        // must outlive it. It does: the temporary lasts to the end of this statement, and
        // runBlocking returns only when the work is done.
        platform::runBlocking([&]() -> platform::Task<void> { co_await runPDFExport(page); });
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

int pageCount(const std::string& bytes) {
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    PopplerDocument* doc = poppler_document_new_from_bytes(data, nullptr, nullptr);
    g_bytes_unref(data);
    // A value no real document can have makes the comparison in the test fail plainly when the
    // bytes do not parse.
    if (!doc) return -1;
    int count = poppler_document_get_n_pages(doc);
    g_object_unref(doc);
    return count;
}

} // namespace

TEST(PDFExportFlowTest, PreparesMarksPagesPrintsAssemblesAndFinishes) {
    ScriptedPage page;
    auto bytes = platform::runBlocking([&]() -> platform::Task<std::string> { co_return co_await runPDFExport(page); });
    // No showSlice appears: three printed pages match the three slices, so the one print is
    // enough.
    EXPECT_EQ(page.calls, (std::vector<std::string>{"prepare 704.0", "paginate", "print", "finish"}));
    // Each page holds at most what fits between its margins.
    ASSERT_EQ(page.ends.size(), 2u);
    // Only the inner ends are sent to the page. The end of the last slice, 2500, is not a place to
    // break.
    EXPECT_EQ(page.ends[0], 930);
    EXPECT_DOUBLE_EQ(page.ends[1], 930 + kPDFExportContentHeight);
    EXPECT_EQ(pageCount(bytes), 3);
    // Every printed page is drawn inside the margins of an output page of the same size.
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    PopplerDocument* doc = poppler_document_new_from_bytes(data, nullptr, nullptr);
    g_bytes_unref(data);
    ASSERT_NE(doc, nullptr);
    for (int i = 0; i < poppler_document_get_n_pages(doc); ++i) {
        PopplerPage* p = poppler_document_get_page(doc, i);
        double width = 0, height = 0;
        poppler_page_get_size(p, &width, &height);
        EXPECT_DOUBLE_EQ(width, kPDFExportPageWidth);
        EXPECT_NEAR(height, kPDFExportPageHeight, 1e-3);
        PopplerRectangle* boxes = nullptr;
        guint count = 0;
        ASSERT_TRUE(poppler_page_get_text_layout(p, &boxes, &count));
        ASSERT_GT(count, 0u);
        // The label's first letter, printed 10 × 20 points into the paper at 0.75 points a pixel.
        EXPECT_NEAR(boxes[0].x1, kPDFExportPageMargin + 10 / 0.75, 0.5) << i;
        EXPECT_GT(boxes[0].y1, kPDFExportPageMargin) << i;
        EXPECT_LT(boxes[0].y2, kPDFExportPageMargin + 20 / 0.75 + 6) << i; // its baseline, and a descent
        g_free(boxes);
        g_object_unref(p);
    }
    g_object_unref(doc);
    // The private folder is gone with the printed file.
    ASSERT_FALSE(page.printedPath.empty());
    // The folder is looked up through the path given to print, the only trace of it that the test
    // has.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(page.printedPath).parent_path()));
}

TEST(PDFExportFlowTest, WhenThePrintBreaksPagesElsewhereEachSliceIsPrintedOnItsOwn) {
    ScriptedPage page;
    // Two pages against three slices leave no sure way to tell which slice a printed page holds.
    page.printedPages = 2; // content that could not break where it was cut
    auto bytes = platform::runBlocking([&]() -> platform::Task<std::string> { co_return co_await runPDFExport(page); });
    EXPECT_EQ(page.calls, (std::vector<std::string>{"prepare 704.0", "paginate", "print", "showSlice", "print",
                                                    "showSlice", "print", "showSlice", "print", "finish"}));
    ASSERT_EQ(page.shown.size(), 3u);
    // Each slice shown from where its page begins, 12 below the end of the one before.
    EXPECT_EQ(page.shown[0], (PDFExportRect{0, 0, 704, 930}));
    // The start moves from 930 to 942 and the end stays at 1869.29, so this slice loses 12 of its
    // height instead of pushing the next one down.
    EXPECT_EQ(page.shown[1].y, 942);
    EXPECT_NEAR(page.shown[1].height, kPDFExportContentHeight - 12, 1e-9);
    // The third slice starts at 1881.29, 12 below the second end, and still reaches the end of the
    // content.
    EXPECT_DOUBLE_EQ(page.shown[2].y, 930 + kPDFExportContentHeight + 12);
    EXPECT_DOUBLE_EQ(page.shown[2].maxY(), 2500);
    // Output page i is the print of slice i.
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    PopplerDocument* doc = poppler_document_new_from_bytes(data, nullptr, nullptr);
    g_bytes_unref(data);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(poppler_document_get_n_pages(doc), 3);
    for (int i = 0; i < 3; ++i) {
        PopplerPage* p = poppler_document_get_page(doc, i);
        char* text = poppler_page_get_text(p);
        EXPECT_EQ(std::string(text ? text : "").rfind("Slice " + std::to_string(i + 1), 0), 0u) << text;
        g_free(text);
        g_object_unref(p);
    }
    g_object_unref(doc);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(page.printedPath).parent_path()));
}

// Each row sets up one failure and gives the message that must reach the caller and the exact
// calls made before it. In every row finish is called, so the page is put back even when prepare
// itself fails.
TEST(PDFExportFlowTest, FinishesOnEveryFailure) {
    struct Case {
        const char* name;
        std::function<void(ScriptedPage&)> setUp;
        std::string error;
        std::vector<std::string> calls;
    };
    // The last two rows settle which error wins. If the export has already failed, its own error
    // is reported and the failing finish is neither reported nor repeated. If the assembly was
    // good, the failure of finish becomes the error; finish is tried once more, and when that
    // fails too the first message stands. In the row with unreadable slices, all three are shown
    // and printed before the failure ends the run.
    const std::vector<Case> cases = {
        {"prepare throws",
         [](ScriptedPage& p) { p.prepareThrows = true; },
         "penvarroPDFExport.prepare is unavailable",
         {"prepare 704.0", "finish"}},
        {"no reply",
         [](ScriptedPage& p) { p.reply.reset(); },
         "The editor PDF export bridge is not available.",
         {"prepare 704.0", "finish"}},
        {"reply without height",
         [](ScriptedPage& p) {
             p.reply = json{{"width", 800}};
         },
         "The editor PDF export bridge is not available.",
         {"prepare 704.0", "finish"}},
        {"zero height",
         [](ScriptedPage& p) {
             p.reply = json{{"width", 800}, {"height", 0}};
         },
         "The editor returned invalid PDF export metrics: width=800.0, height=0.0.",
         {"prepare 704.0", "finish"}},
        {"more than the page cap",
         [](ScriptedPage& p) {
             p.reply = json{{"width", 800}, {"height", 1e16}};
         },
         "The editor returned invalid PDF export metrics: width=800.0, height=1e+16.",
         {"prepare 704.0", "finish"}},
        {"printer fails",
         [](ScriptedPage& p) { p.printThrows = true; },
         "The printer failed.",
         {"prepare 704.0", "paginate", "print", "finish"}},
        {"a print of one slice is unreadable",
         [](ScriptedPage& p) {
             p.printedPages = 2;
             p.slicePrintsUnreadable = true;
         },
         "A PDF page slice could not be rendered.",
         {"prepare 704.0", "paginate", "print", "showSlice", "print", "showSlice", "print", "showSlice", "print",
          "finish"}},
        {"finish fails on a failed export",
         [](ScriptedPage& p) {
             p.prepareThrows = true;
             p.finishFailures = {true};
         },
         "penvarroPDFExport.prepare is unavailable",
         {"prepare 704.0", "finish"}},
        {"finish fails after a good assembly",
         [](ScriptedPage& p) {
             p.finishFailures = {true, true};
         },
         "finish failed 1",
         {"prepare 704.0", "paginate", "print", "finish", "finish"}},
    };
    for (const auto& c : cases) {
        ScriptedPage page;
        c.setUp(page);
        EXPECT_EQ(failureOf(page), c.error) << c.name;
        EXPECT_EQ(page.calls, c.calls) << c.name;
        // Rows that fail before print never learn a path, so there is no folder to look for.
        if (!page.printedPath.empty()) {
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(page.printedPath).parent_path())) << c.name;
        }
    }
}

} // namespace pDFExportFlowTests
