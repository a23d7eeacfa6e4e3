// Export of a real editor page's document through WebKit's printing.
#include "RealPageTest.h"

#include "preview/PDFExport.h"
#include "preview/PDFExportWebView.h"

#include <gtk/gtk.h>
#include <poppler.h>

#include <gtest/gtest.h>

#include <set>

using namespace penvarro;
using namespace penvarro::preview;

namespace {

class PDFExportRealPageTest : public test::RealPageTest {
protected:
    void SetUp() override {
        test::RealPageTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        window_ = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window_), 1000, 800);
        gtk_window_set_child(GTK_WINDOW(window_), view_->gtkWidget());
        gtk_window_present(GTK_WINDOW(window_));
    }
    void TearDown() override {
        if (window_) {
            gtk_window_set_child(GTK_WINDOW(window_), nullptr);
            gtk_window_destroy(GTK_WINDOW(window_));
        }
        test::RealPageTest::TearDown();
    }
    GtkWidget* window_ = nullptr;
};

std::string pageText(PopplerDocument* doc, int index) {
    PopplerPage* page = poppler_document_get_page(doc, index);
    char* text = poppler_page_get_text(page);
    std::string result = text ? text : "";
    g_free(text);
    g_object_unref(page);
    return result;
}

} // namespace

TEST_F(PDFExportRealPageTest, ExportsEveryLineOncePageByPageWithWebLinks) {
    std::string text = "# First heading\n\n[site](https://example.org/a) and [mail](mailto:a@example.org)\n\n";
    for (int i = 1; i <= 480; ++i) {
        text += "Paragraph " + std::to_string(i) + " says something about the document at some length, so that " +
                "it wraps onto a second line in the export layout of eight hundred pixels, at least once.\n\n";
    }
    commit(text, "notes.md", 1);

    // The slices the export will cut, from the same layout.
    auto reply = test::js(*view_, kPDFExportPrepareScript, {{"options", {{"contentWidth", 800}}}});
    auto metrics = readPDFExportReply(reply);
    auto slices = makePDFExportPageSlices(metrics.lineBreaks, metrics.width, metrics.height, kPDFExportPageWidth,
                                          kPDFExportPageHeight);
    test::js(*view_, kPDFExportFinishScript);
    ASSERT_GE(slices.size(), 25u);

    auto bytes = platform::runBlocking(exportDocumentPDF(view_), std::chrono::seconds(300));
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    PopplerDocument* doc = poppler_document_new_from_bytes(data, nullptr, nullptr);
    g_bytes_unref(data);
    ASSERT_NE(doc, nullptr);
    const int pages = poppler_document_get_n_pages(doc);
    EXPECT_EQ(pages, static_cast<int>(slices.size()));

    std::multiset<std::string> seen;
    std::set<std::string> uris;
    for (int i = 0; i < pages; ++i) {
        PopplerPage* page = poppler_document_get_page(doc, i);
        double w = 0, h = 0;
        poppler_page_get_size(page, &w, &h);
        EXPECT_DOUBLE_EQ(w, 800);
        EXPECT_NEAR(h, kPDFExportPageHeight, 1e-3);
        GList* mapping = poppler_page_get_link_mapping(page);
        for (GList* item = mapping; item; item = item->next) {
            auto* link = static_cast<PopplerLinkMapping*>(item->data);
            if (link->action->type == POPPLER_ACTION_URI) uris.insert(link->action->uri.uri);
        }
        poppler_page_free_link_mapping(mapping);
        g_object_unref(page);
        // Every paragraph's number appears on exactly one page: nothing is lost or repeated where
        // the pages were cut.
        auto body = pageText(doc, i);
        for (std::size_t at = body.find("Paragraph "); at != std::string::npos; at = body.find("Paragraph ", at + 1)) {
            seen.insert(body.substr(at, body.find(' ', at + 10) - at));
        }
        if (i == 0) {
            EXPECT_EQ(body.rfind("First heading", 0), 0u) << body.substr(0, 80);
        }
    }
    for (int i = 1; i <= 480; ++i) EXPECT_EQ(seen.count("Paragraph " + std::to_string(i)), 1u) << i;
    EXPECT_EQ(uris, (std::set<std::string>{"https://example.org/a", "mailto:a@example.org"}));
    g_object_unref(doc);

    // The page left its export mode.
    auto exporting = test::js(*view_, "return document.body.classList.contains('exporting') || "
                                      "document.querySelectorAll('.pdf-export').length > 0;");
    EXPECT_EQ(exporting, nlohmann::json(false));
}
