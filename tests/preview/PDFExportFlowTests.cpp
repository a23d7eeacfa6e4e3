#include "preview/PDFExportFlow.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <glib.h>
#include <poppler.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <stdexcept>

using namespace penvarro;
using namespace penvarro::preview;
using nlohmann::json;

namespace {

// A page that answers from a script, and a printer that writes one page per forced end plus one
// (or as many as told), recording every call.
class ScriptedPage final : public PDFExportPage {
public:
    std::optional<json> reply = json{{"width", 800}, {"height", 2500}, {"lineBreaks", {1000, 1030}}};
    bool prepareThrows = false;
    bool printThrows = false;
    std::optional<int> printedPages;  // default: one per slice
    std::vector<bool> finishFailures; // per finish call; missing entries succeed
    double scale = 0.75;

    std::vector<std::string> calls;
    std::vector<double> ends;
    std::string printedPath;

    platform::Task<std::optional<json>> prepare(double contentWidth) override {
        calls.push_back("prepare " + formatPDFExportNumber(contentWidth));
        if (prepareThrows) throw std::runtime_error("penvarroPDFExport.prepare is unavailable");
        co_return reply;
    }
    platform::Task<void> paginate(std::vector<double> e) override {
        calls.push_back("paginate");
        ends = std::move(e);
        co_return;
    }
    platform::Task<double> print(std::string path, double pageHeight) override {
        calls.push_back("print");
        printedPath = path;
        EXPECT_DOUBLE_EQ(pageHeight, kPDFExportPageHeight);
        if (printThrows) throw std::runtime_error("The printer failed.");
        // Like WebKit: paper wider than the layout, and whole points of paper height.
        const double paperWidth = 1000 * scale;
        const double paperHeight = std::ceil(pageHeight + 1) * scale;
        cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), paperWidth, paperHeight);
        cairo_t* cr = cairo_create(surface);
        const int pages = printedPages.value_or(static_cast<int>(ends.size()) + 1);
        for (int i = 0; i < pages; ++i) {
            cairo_move_to(cr, 10, 20);
            cairo_show_text(cr, ("Page " + std::to_string(i + 1)).c_str());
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
        if (index < finishFailures.size() && finishFailures[index]) {
            throw std::runtime_error("finish failed " + std::to_string(index + 1));
        }
        co_return;
    }
    std::size_t finishCount = 0;
};

std::string failureOf(ScriptedPage& page) {
    try {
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
    if (!doc) return -1;
    int count = poppler_document_get_n_pages(doc);
    g_object_unref(doc);
    return count;
}

} // namespace

TEST(PDFExportFlowTest, PreparesMarksPagesPrintsAssemblesAndFinishes) {
    ScriptedPage page;
    auto bytes = platform::runBlocking([&]() -> platform::Task<std::string> { co_return co_await runPDFExport(page); });
    EXPECT_EQ(page.calls, (std::vector<std::string>{"prepare 800.0", "paginate", "print", "finish"}));
    ASSERT_EQ(page.ends.size(), 2u);
    EXPECT_EQ(page.ends[0], 1030);
    EXPECT_DOUBLE_EQ(page.ends[1], 1030 + kPDFExportPageHeight);
    EXPECT_EQ(pageCount(bytes), 3);
    // The private folder is gone with the printed file.
    ASSERT_FALSE(page.printedPath.empty());
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(page.printedPath).parent_path()));
}

TEST(PDFExportFlowTest, FinishesOnEveryFailure) {
    struct Case {
        const char* name;
        std::function<void(ScriptedPage&)> setUp;
        std::string error;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"prepare throws",
         [](ScriptedPage& p) { p.prepareThrows = true; },
         "penvarroPDFExport.prepare is unavailable",
         {"prepare 800.0", "finish"}},
        {"no reply",
         [](ScriptedPage& p) { p.reply.reset(); },
         "The editor PDF export bridge is not available.",
         {"prepare 800.0", "finish"}},
        {"reply without height",
         [](ScriptedPage& p) {
             p.reply = json{{"width", 800}};
         },
         "The editor PDF export bridge is not available.",
         {"prepare 800.0", "finish"}},
        {"zero height",
         [](ScriptedPage& p) {
             p.reply = json{{"width", 800}, {"height", 0}};
         },
         "The editor returned invalid PDF export metrics: width=800.0, height=0.0.",
         {"prepare 800.0", "finish"}},
        {"more than the page cap",
         [](ScriptedPage& p) {
             p.reply = json{{"width", 800}, {"height", 1e16}};
         },
         "The editor returned invalid PDF export metrics: width=800.0, height=1e+16.",
         {"prepare 800.0", "finish"}},
        {"printer fails",
         [](ScriptedPage& p) { p.printThrows = true; },
         "The printer failed.",
         {"prepare 800.0", "paginate", "print", "finish"}},
        {"printed pages do not match",
         [](ScriptedPage& p) { p.printedPages = 2; },
         "A PDF page slice could not be rendered.",
         {"prepare 800.0", "paginate", "print", "finish"}},
        {"finish fails on a failed export",
         [](ScriptedPage& p) {
             p.prepareThrows = true;
             p.finishFailures = {true};
         },
         "penvarroPDFExport.prepare is unavailable",
         {"prepare 800.0", "finish"}},
        {"finish fails after a good assembly",
         [](ScriptedPage& p) {
             p.finishFailures = {true, true};
         },
         "finish failed 1",
         {"prepare 800.0", "paginate", "print", "finish", "finish"}},
    };
    for (const auto& c : cases) {
        ScriptedPage page;
        c.setUp(page);
        EXPECT_EQ(failureOf(page), c.error) << c.name;
        EXPECT_EQ(page.calls, c.calls) << c.name;
        if (!page.printedPath.empty()) {
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(page.printedPath).parent_path())) << c.name;
        }
    }
}
