// Export of a real editor page's document through WebKit's printing.
#include "RealPageTest.h"

#include "preview/PDFExport.h"
#include "preview/PDFExportWebView.h"

#include <gtk/gtk.h>
#include <poppler.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace pDFExportRealPageTests {

using namespace penvarro;
using namespace penvarro::preview;

namespace {

// Hosts the base fixture's web view in a presented window for the length of each test, so that
// exports run on a page that is part of a live widget tree.
class PDFExportRealPageTest : public test::RealPageTest {
protected:
    void SetUp() override {
        // GTK lists printed files among the recently used ones only for a program with a name,
        // as the application has; the export then takes the entry out again.
        if (!g_get_application_name()) g_set_prgname("penvarro_preview_webview_tests");
        test::RealPageTest::SetUp();
        // A skip or fatal failure inside the base's SetUp returns from that function alone, so it
        // has to be looked for here before view_ is used.
        if (IsSkipped() || HasFatalFailure()) return;
        window_ = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window_), 1000, 800);
        gtk_window_set_child(GTK_WINDOW(window_), view_->gtkWidget());
        gtk_window_present(GTK_WINDOW(window_));
    }
    // This runs after a skipped SetUp too, when window_ is still null.
    void TearDown() override {
        if (window_) {
            // The view's widget is taken out before its window is destroyed, so that it does not
            // go down with the window while the base's TearDown still has the view to deal with.
            gtk_window_set_child(GTK_WINDOW(window_), nullptr);
            gtk_window_destroy(GTK_WINDOW(window_));
        }
        test::RealPageTest::TearDown();
    }
    GtkWidget* window_ = nullptr;
};

// Takes a zero-based index, which callers keep below the document's page count. Poppler hands over
// both the page and the text, so both are released here after the text has been copied.
std::string pageText(PopplerDocument* doc, int index) {
    PopplerPage* page = poppler_document_get_page(doc, index);
    char* text = poppler_page_get_text(page);
    // A std::string must not be built from a null pointer, so a page without text counts as empty.
    std::string result = text ? text : "";
    g_free(text);
    g_object_unref(page);
    return result;
}

} // namespace

// Works out the expected slices by driving the export page by hand, then exports the same document
// and reads the PDF back with Poppler. Numbered labels in the text make a lost or doubled line
// visible by name.
TEST_F(PDFExportRealPageTest, ExportsEveryLineOncePageByPageWithWebLinks) {
    std::string text = "# First heading\n\n[site](https://example.org/a) and [mail](mailto:a@example.org)\n\n";
    // Every eighth paragraph is followed by a block of four code lines, which makes 60 blocks.
    // Their numbers are i * 10 + k, so paragraph 8 gives 81 to 84 and paragraph 16 gives 161 to
    // 164, with no number used twice.
    for (int i = 1; i <= 480; ++i) {
        text += "Paragraph " + std::to_string(i) + " says something about the document at some length, so that " +
                "it wraps onto a second line in the export layout of eight hundred pixels, at least once.\n\n";
        // Code blocks, whose lines a page may end between.
        if (i % 8 == 0) {
            text += "```\n";
            for (int k = 1; k <= 4; ++k) text += "Codeline " + std::to_string(i * 10 + k) + " of a block\n";
            text += "```\n\n";
        }
    }
    commit(text, "notes.md", 1);

    // The slices the export will cut, from the same layout.
    auto page = makeWebViewPDFExportPage(view_);
    auto metrics = readPDFExportReply(
        platform::runBlocking(page->prepare(kPDFExportContentWidth), std::chrono::seconds(300)));
    auto slices = makePDFExportPageSlices(metrics.lineBreaks, metrics.width, metrics.height, kPDFExportContentWidth,
                                          kPDFExportContentHeight);
    // The measuring run is ended before exportDocumentPDF works on the same view.
    platform::runBlocking(page->finish(), std::chrono::seconds(60));
    // With few pages there would be few cuts to go wrong, so a short layout stops the test here.
    ASSERT_GE(slices.size(), 25u);

    auto bytes = platform::runBlocking(exportDocumentPDF(view_), std::chrono::seconds(300));
    // g_bytes_new copies the bytes, and the document keeps its own reference to them, so this one
    // can be dropped at once.
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    PopplerDocument* doc = poppler_document_new_from_bytes(data, nullptr, nullptr);
    g_bytes_unref(data);
    ASSERT_NE(doc, nullptr);
    const int pages = poppler_document_get_n_pages(doc);
    EXPECT_EQ(pages, static_cast<int>(slices.size()));

    // A multiset keeps repeats, so a line printed on two pages counts as 2. The link addresses go
    // into a plain set, because one link may be listed as several areas.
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
            // The action is a union, so its type has to be checked before the uri member is read.
            if (link->action->type == POPPLER_ACTION_URI) uris.insert(link->action->uri.uri);
        }
        poppler_page_free_link_mapping(mapping);
        g_object_unref(page);
        // Every paragraph's number appears on exactly one page: nothing is lost or repeated where
        // the pages were cut.
        auto body = pageText(doc, i);
        // The search for the closing space starts after the 10 characters of "Paragraph ". In
        // "Paragraph 12 says" that space is at 12, so the label is "Paragraph 12" and cannot be
        // mistaken for "Paragraph 1".
        for (std::size_t at = body.find("Paragraph "); at != std::string::npos; at = body.find("Paragraph ", at + 1)) {
            seen.insert(body.substr(at, body.find(' ', at + 10) - at));
        }
        // The same cut with the 9 characters of "Codeline ": "Codeline 81 of a block" gives
        // "Codeline 81".
        for (std::size_t at = body.find("Codeline "); at != std::string::npos; at = body.find("Codeline ", at + 1)) {
            seen.insert(body.substr(at, body.find(' ', at + 9) - at));
        }
        if (i == 0) {
            // rfind with position 0 can match at the very start alone, so this asks whether the
            // page's text begins with the heading.
            EXPECT_EQ(body.rfind("First heading", 0), 0u) << body.substr(0, 80);
            // The link's annotation lies over its text.
            PopplerPage* first = poppler_document_get_page(doc, 0);
            GList* areas = poppler_page_find_text(first, "site");
            ASSERT_NE(areas, nullptr);
            // The rectangle is copied out because the next line frees the list together with it.
            const auto text = *static_cast<PopplerRectangle*>(areas->data);
            g_list_free_full(areas, reinterpret_cast<GDestroyNotify>(poppler_rectangle_free));
            GList* links = poppler_page_get_link_mapping(first);
            bool over = false;
            for (GList* item = links; item; item = item->next) {
                auto* link = static_cast<PopplerLinkMapping*>(item->data);
                if (link->action->type != POPPLER_ACTION_URI ||
                    std::string(link->action->uri.uri) != "https://example.org/a")
                    continue;
                // The link may fall short of the text by 1 point at the sides and 2 at top and
                // bottom. For text from x 50 to 70, it has to start by 51 and reach at least 69.
                over = link->area.x1 <= text.x1 + 1 && link->area.x2 >= text.x2 - 1 && link->area.y1 <= text.y1 + 2 &&
                       link->area.y2 >= text.y2 - 2;
                EXPECT_TRUE(over) << link->area.x1 << "," << link->area.y1 << " " << link->area.x2 << ","
                                  << link->area.y2 << " over " << text.x1 << "," << text.y1 << " " << text.x2 << ","
                                  << text.y2;
            }
            poppler_page_free_link_mapping(links);
            g_object_unref(first);
            // If no area has the site's address, the loop never sets the flag, so a missing link
            // fails here just as a misplaced one does.
            EXPECT_TRUE(over);
        }
    }
    // A count of 0 means the line was lost at a cut, and 2 means that it was printed on both sides
    // of one.
    for (int i = 1; i <= 480; ++i) EXPECT_EQ(seen.count("Paragraph " + std::to_string(i)), 1u) << i;
    for (int i = 8; i <= 480; i += 8) {
        for (int k = 1; k <= 4; ++k) EXPECT_EQ(seen.count("Codeline " + std::to_string(i * 10 + k)), 1u) << i * 10 + k;
    }
    // Comparing the whole set also catches additional addresses, not just the absence of these
    // two.
    EXPECT_EQ(uris, (std::set<std::string>{"https://example.org/a", "mailto:a@example.org"}));
    g_object_unref(doc);

    // The page left its export mode.
    auto exporting = test::js(*view_, "return document.body.classList.contains('exporting') || "
                                      "document.querySelectorAll('.pdf-export').length > 0;");
    EXPECT_EQ(exporting, nlohmann::json(false));
}

// GTK's print-to-file printer lists every file it writes among the recently used files; the
// export's printed intermediate must never reach that list on disk.
TEST_F(PDFExportRealPageTest, ThePrintedFileNeverReachesTheRecentlyUsedList) {
    commit("# Short\n\nOne page.\n", "short.md", 1);
    GtkRecentManager* recent = gtk_recent_manager_get_default();
    // GTK writes the list on "changed", as the manager holds it then.
    struct Writes {
        int count = 0;
        std::vector<std::string> printed;
    } writes;
    // Picks out the export's own files by a part of their name, so whatever else the user's list
    // holds does not matter. The items come with references, which are given back once the
    // addresses are copied.
    auto printedEntries = [recent] {
        std::vector<std::string> found;
        GList* items = gtk_recent_manager_get_items(recent);
        for (GList* item = items; item; item = item->next) {
            const std::string uri = gtk_recent_info_get_uri(static_cast<GtkRecentInfo*>(item->data));
            if (uri.find("penvarro-pdf-export") != std::string::npos) found.push_back(uri);
        }
        g_list_free_full(items, reinterpret_cast<GDestroyNotify>(gtk_recent_info_unref));
        return found;
    };
    // A signal handler gets a single data pointer, so the record and the lookup travel together in
    // this struct.
    struct Watch {
        Writes* writes;
        std::function<std::vector<std::string>()> entries;
    } watch{&writes, printedEntries};
    const gulong changed = g_signal_connect(recent, "changed", G_CALLBACK(+[](GtkRecentManager*, gpointer data) {
                                                auto* w = static_cast<Watch*>(data);
                                                ++w->writes->count;
                                                // Finds from all emissions pile up, so an entry that
                                                // is there at one emission and gone at the next
                                                // still fails the test.
                                                for (auto& uri : w->entries()) w->writes->printed.push_back(uri);
                                            }),
                                            &watch);

    auto bytes = platform::runBlocking(exportDocumentPDF(view_), std::chrono::seconds(120));
    EXPECT_FALSE(bytes.empty());
    // The printer's addition is written a moment after it, and so is its removal: wait for it.
    platform::runBlocking(
        [&]() -> platform::Task<void> {
            while (writes.count == 0) co_await platform::sleepFor(std::chrono::milliseconds(20));
        },
        std::chrono::seconds(60));
    // The handler points at locals of this test, so it is disconnected before they go out of
    // scope.
    g_signal_handler_disconnect(recent, changed);
    // The wait above has seen at least one "changed", so an empty list here means that the lookup
    // ran and found nothing.
    EXPECT_EQ(writes.printed, std::vector<std::string>{});
    EXPECT_EQ(printedEntries(), std::vector<std::string>{});
}

// A picture the page could not show is left out of the PDF, and the export says which, and why.
TEST_F(PDFExportRealPageTest, APictureThePageCouldNotShowIsReportedLeftOut) {
    commit("# Pictures\n\n![a map](maps/gone.png)\n\nAfter it.\n", "pictures.md", 1);
    std::vector<PDFExportLeftOutPicture> leftOut;
    auto bytes = platform::runBlocking(exportDocumentPDF(view_, &leftOut), std::chrono::seconds(120));
    EXPECT_FALSE(bytes.empty());
    // The picture is named by the path written in the Markdown, not by a resolved one.
    EXPECT_EQ(leftOut, (std::vector<PDFExportLeftOutPicture>{{"maps/gone.png", "notFound"}}));
}

// The fallback when one print does not keep the cuts: the page shows one slice alone, and its
// print is one page that begins where the slice does (as that page of a normal export does).
TEST_F(PDFExportRealPageTest, ASliceShownAlonePrintsAsOnePageBeginningWhereTheSliceDoes) {
    // Takes the second page of a normal export as the reference, then goes through the export
    // page's steps one at a time to print that slice alone.
    std::string text = "# First heading\n\n";
    for (int i = 1; i <= 120; ++i) {
        text += "Paragraph " + std::to_string(i) + " says something about the document at some length, so that " +
                "it wraps onto a second line in the export layout of eight hundred pixels, at least once.\n\n";
    }
    commit(text, "notes.md", 1);
    auto exported = platform::runBlocking(exportDocumentPDF(view_), std::chrono::seconds(300));
    GBytes* data = g_bytes_new(exported.data(), exported.size());
    PopplerDocument* whole = poppler_document_new_from_bytes(data, nullptr, nullptr);
    g_bytes_unref(data);
    ASSERT_NE(whole, nullptr);
    // With three pages or more, the second one is cut at both its start and its end.
    ASSERT_GE(poppler_document_get_n_pages(whole), 3);
    const std::string second = pageText(whole, 1);
    g_object_unref(whole);

    auto page = makeWebViewPDFExportPage(view_);
    auto metrics = readPDFExportReply(platform::runBlocking(page->prepare(kPDFExportContentWidth)));
    auto slices = makePDFExportPageSlices(metrics.lineBreaks, metrics.width, metrics.height, kPDFExportContentWidth,
                                          kPDFExportContentHeight);
    ASSERT_GE(slices.size(), 3u);
    std::vector<double> ends;
    // Collects the bottom edge of each slice but the last, so 5 slices give 4 cuts. Writing i + 1
    // < size() keeps the unsigned arithmetic from wrapping when there are none.
    for (std::size_t i = 0; i + 1 < slices.size(); ++i) ends.push_back(slices[i].rect.maxY());
    // The slices are replaced by ones adjusted to the answer from paginate, so slices[1] below is
    // no longer the rectangle first computed.
    slices = startPDFExportPagesAt(std::move(slices), platform::runBlocking(page->paginate(ends)));
    platform::runBlocking(page->showSlice(slices[1].rect));
    // The folder has to outlast the reading of the PDF below, which it does as a local of the
    // whole test.
    penvarro::test::TempDir dir;
    const auto printed = (dir / "slice.pdf").string();
    platform::runBlocking(page->print(printed, slices[1].rect.height), std::chrono::seconds(120));
    platform::runBlocking(page->finish());

    // Poppler opens documents by URI, not by path.
    gchar* uri = g_filename_to_uri(printed.c_str(), nullptr, nullptr);
    PopplerDocument* alone = poppler_document_new_from_file(uri, nullptr, nullptr);
    g_free(uri);
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(poppler_document_get_n_pages(alone), 1);
    const std::string shown = pageText(alone, 0);
    g_object_unref(alone);
    // The beginning is what matters here, so 40 characters are compared, and longer stretches are
    // printed if they differ.
    EXPECT_EQ(shown.substr(0, 40), second.substr(0, 40)) << shown.substr(0, 200) << "\n---\n" << second.substr(0, 200);
    // The heading belongs to the first slice, so finding it would mean that content before the cut
    // was printed too.
    EXPECT_EQ(shown.find("First heading"), std::string::npos);
    auto exporting = test::js(*view_, "return document.querySelectorAll('.pdf-export, .pdf-slice').length;");
    EXPECT_EQ(exporting, nlohmann::json(0));
}

} // namespace pDFExportRealPageTests
