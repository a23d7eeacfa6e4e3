#include "preview/PDFExportAssembly.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <glib.h>
#include <poppler.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

namespace pDFExportAssemblyTests {

using namespace penvarro::preview;

namespace {

// A temporary folder removed with the fixture.
class PDFExportAssemblyTest : public ::testing::Test {
protected:
    void SetUp() override {
        char* made = g_dir_make_tmp("pdfexport-test-XXXXXX", nullptr);
        ASSERT_NE(made, nullptr);
        // The returned name is heap memory owned by the caller, so it is copied into the path
        // before it is freed.
        dir_ = made;
        g_free(made);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // A printed PDF as the web view makes it: one page per slice, each of the same paper size
    // (the page height at `scale`), with the slice's first line of text at its top.
    std::string writePrinted(const std::vector<PDFExportPageSlice>& slices, double scale) {
        // The name is fixed, so a second call in the same test overwrites the first print. That
        // works because each print has been assembled into bytes before the next is written.
        auto path = (dir_ / "printed.pdf").string();
        cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), kPDFExportPageWidth * scale,
                                                            kPDFExportPageHeight * scale);
        cairo_t* cr = cairo_create(surface);
        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 14 * scale);
        // The second text lands on the paper only when the slice is short enough. On paper 1035.29
        // units high, a slice of 930 puts it at 950, where only clipping keeps it out, while a
        // slice of 1030 puts it at 1050, already off the paper.
        for (std::size_t i = 0; i < slices.size(); ++i) {
            cairo_move_to(cr, 10 * scale, 20 * scale);
            cairo_show_text(cr, ("Slice " + std::to_string(i + 1) + " starts").c_str());
            // Below the slice's end: the paper's rest, which must not reach the output.
            cairo_move_to(cr, 10 * scale, (slices[i].rect.height + 20) * scale);
            cairo_show_text(cr, "Beyond the slice");
            cairo_show_page(cr);
        }
        cairo_destroy(cr);
        // Finishing the surface writes the end of the PDF. Without it the path could be returned
        // while the file is still incomplete.
        cairo_surface_finish(surface);
        cairo_surface_destroy(surface);
        return path;
    }

    std::filesystem::path dir_;
};

struct DocumentUnref {
    void operator()(PopplerDocument* d) const { g_object_unref(d); }
};

std::unique_ptr<PopplerDocument, DocumentUnref> openBytes(const std::string& bytes) {
    // g_bytes_new copies the string and the document holds its own reference to the copy, so both
    // the argument and the local reference may go. Bytes that do not parse give a null pointer,
    // which callers assert on before use.
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    PopplerDocument* doc = poppler_document_new_from_bytes(data, nullptr, nullptr);
    g_bytes_unref(data);
    return std::unique_ptr<PopplerDocument, DocumentUnref>(doc);
}

std::string pageText(PopplerDocument* doc, int index) {
    PopplerPage* page = poppler_document_get_page(doc, index);
    // The text is the caller's to free, and may be null, which becomes an empty string here.
    char* text = poppler_page_get_text(page);
    std::string result = text ? text : "";
    g_free(text);
    g_object_unref(page);
    return result;
}

struct FoundLink {
    std::string uri;
    double x1, y1, x2, y2;
};

std::vector<FoundLink> pageLinks(PopplerDocument* doc, int index) {
    PopplerPage* page = poppler_document_get_page(doc, index);
    std::vector<FoundLink> found;
    GList* mapping = poppler_page_get_link_mapping(page);
    for (GList* item = mapping; item; item = item->next) {
        auto* link = static_cast<PopplerLinkMapping*>(item->data);
        // The action is a union, and its uri member is valid only for this type.
        if (link->action->type != POPPLER_ACTION_URI) continue;
        // The URI is copied into a std::string because freeing the mapping below also frees the
        // action that holds it.
        found.push_back({link->action->uri.uri, link->area.x1, link->area.y1, link->area.x2, link->area.y2});
    }
    poppler_page_free_link_mapping(mapping);
    g_object_unref(page);
    return found;
}

} // namespace

TEST_F(PDFExportAssemblyTest, DrawsEachSliceAtThePageTopWithItsLinks) {
    // With the break at 1030 and a page height of 1035.29, the slices end at 1030, 2065.29 and
    // 2500. The first link, from 1020 to 1040, therefore has 10 units on each side of the first
    // cut.
    const auto slices = makePDFExportPageSlices({1030}, 800, 2500, kPDFExportPageWidth, kPDFExportPageHeight);
    ASSERT_EQ(slices.size(), 3u);
    const std::vector<PDFExportLinkAnnotation> links = {
        {"https://example.org/a", {{100, 1020, 200, 20}}}, // across the first page end
        {" mailto:a@example.org ", {{50, 2100, 80, 12}}},
        {"#top", {{50, 100, 80, 12}}},
        {"javascript:alert(1)", {{50, 200, 80, 12}}},
        {"notes/other.md", {{50, 300, 80, 12}}},
        {"https://example.org/it's\\odd", {{50, 400, 80, 12}}},
        {"https://example.org/" + std::string(10000, 'x'), {{50, 500, 80, 12}}},
    };
    // The scale changes only the size of the print. The output must come back to the same content
    // units, so every expectation in the loop is the same for both values.
    for (double scale : {1.0, 0.75}) {
        SCOPED_TRACE(scale);
        auto bytes = assemblePDF(writePrinted(slices, scale), slices, links, scale, kPDFExportPageWidth,
                                 kPDFExportPageHeight, 0);
        auto doc = openBytes(bytes);
        ASSERT_TRUE(doc);
        ASSERT_EQ(poppler_document_get_n_pages(doc.get()), 3);
        for (int i = 0; i < 3; ++i) {
            PopplerPage* page = poppler_document_get_page(doc.get(), i);
            double w = 0, h = 0;
            poppler_page_get_size(page, &w, &h);
            g_object_unref(page);
            EXPECT_DOUBLE_EQ(w, 800);
            EXPECT_NEAR(h, 1035.2941176470588, 1e-3);
            auto text = pageText(doc.get(), i);
            // Searching backwards from position 0 can match only at the start, so this asks that
            // the slice's own first line is the first text on its page.
            EXPECT_EQ(text.rfind("Slice " + std::to_string(i + 1) + " starts", 0), 0u) << text;
            EXPECT_EQ(text.find("Beyond the slice"), std::string::npos) << text;
        }
        // poppler gives link areas with the origin at the page's bottom left.
        const double H = kPDFExportPageHeight;
        auto first = pageLinks(doc.get(), 0);
        // The relative link is not written: a reader would resolve it to a file of its own machine.
        ASSERT_EQ(first.size(), 3u);
        std::map<std::string, FoundLink> byURI;
        for (const auto& l : first) byURI[l.uri] = l;
        // Presence is asserted before the lookups because operator[] would add a zeroed entry for
        // a missing URI and the checks after it would then compare against made-up numbers.
        ASSERT_TRUE(byURI.count("https://example.org/a"));
        EXPECT_NEAR(byURI["https://example.org/a"].x1, 100, 0.01);
        EXPECT_NEAR(byURI["https://example.org/a"].x2, 300, 0.01);
        EXPECT_NEAR(byURI["https://example.org/a"].y1, H - 1030, 0.01);
        EXPECT_NEAR(byURI["https://example.org/a"].y2, H - 1020, 0.01);
        EXPECT_FALSE(byURI.count("notes/other.md"));
        // The apostrophe comes through as it was, while the backslash is percent-encoded.
        EXPECT_TRUE(byURI.count("https://example.org/it's%5Codd"));
        EXPECT_TRUE(byURI.count("https://example.org/" + std::string(10000, 'x')));

        // The rest of the crossing link, 1030 to 1040, starts at the top of the second page, so it
        // spans H - 10 to H.
        auto second = pageLinks(doc.get(), 1);
        ASSERT_EQ(second.size(), 1u);
        EXPECT_EQ(second[0].uri, "https://example.org/a");
        EXPECT_NEAR(second[0].y1, H - 10, 0.01);
        EXPECT_NEAR(second[0].y2, H, 0.01);

        auto third = pageLinks(doc.get(), 2);
        ASSERT_EQ(third.size(), 1u);
        EXPECT_EQ(third[0].uri, "mailto:a@example.org");
        // cairo widens annotation rectangles to whole points.
        const double top = 2100 - slices[2].rect.y;
        // The link starts 34.71 below the page top, not on a whole point, so its edges may move by
        // up to one point. They may only move outwards: the area must still cover the whole link.
        // The links above start at whole distances from the top and allow a closer tolerance.
        EXPECT_NEAR(third[0].y2, H - top, 1.0);
        EXPECT_GE(third[0].y2, H - top);
        EXPECT_NEAR(third[0].y1, H - top - 12, 1.0);
        EXPECT_LE(third[0].y1, H - top - 12);
    }
}

// With page margins: each slice, cut at the height between them, is drawn that far in from the
// page's left and top edges, nothing of the paper below it shows, and its links move with it.
TEST_F(PDFExportAssemblyTest, DrawsEachSliceInsideThePageMarginsWithItsLinks) {
    const double m = kPDFExportPageMargin;
    // The slices are cut to the content height of 939.29, not the page height, so they end at 930,
    // 1869.29 and 2300. Cutting at the page height would leave no room for the margins.
    const auto slices = makePDFExportPageSlices({930}, kPDFExportContentWidth, 2300, kPDFExportContentWidth,
                                                kPDFExportContentHeight);
    ASSERT_EQ(slices.size(), 3u);
    const std::vector<PDFExportLinkAnnotation> links = {{"https://example.org/a", {{100, 920, 200, 20}}}};
    const double scale = 0.8;
    auto bytes = assemblePDF(writePrinted(slices, scale), slices, links, scale, kPDFExportPageWidth,
                             kPDFExportPageHeight, m);
    auto doc = openBytes(bytes);
    ASSERT_TRUE(doc);
    ASSERT_EQ(poppler_document_get_n_pages(doc.get()), 3);
    for (int i = 0; i < 3; ++i) {
        PopplerPage* page = poppler_document_get_page(doc.get(), i);
        double w = 0, h = 0;
        poppler_page_get_size(page, &w, &h);
        EXPECT_DOUBLE_EQ(w, 800);
        EXPECT_NEAR(h, 1035.2941176470588, 1e-3);
        PopplerRectangle* boxes = nullptr;
        guint count = 0;
        // One box is returned for each character, and unlike the link areas these are measured
        // down from the page top. With a margin of 48, the first letter must start near x = 58 and
        // lie between 48 and 74 vertically.
        ASSERT_TRUE(poppler_page_get_text_layout(page, &boxes, &count));
        ASSERT_GT(count, 0u);
        // "Slice n starts" was printed 10 × 20 content units into the paper.
        EXPECT_NEAR(boxes[0].x1, m + 10, 0.5) << i;
        EXPECT_GT(boxes[0].y1, m) << i;
        EXPECT_LT(boxes[0].y2, m + 20 + 6) << i; // its baseline, and a descent
        g_free(boxes);
        g_object_unref(page);
        auto text = pageText(doc.get(), i);
        EXPECT_EQ(text.rfind("Slice " + std::to_string(i + 1) + " starts", 0), 0u) << text;
        EXPECT_EQ(text.find("Beyond the slice"), std::string::npos) << text;
    }
    const double H = kPDFExportPageHeight;
    auto first = pageLinks(doc.get(), 0);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NEAR(first[0].x1, m + 100, 0.01);
    EXPECT_NEAR(first[0].x2, m + 300, 0.01);
    // The link covers 920 to 930 of the first slice, and the margin shifts it down by 48 as well,
    // so both edges are lowered by m from where they would be on a page without margins.
    EXPECT_NEAR(first[0].y1, H - m - 930, 0.01);
    EXPECT_NEAR(first[0].y2, H - m - 920, 0.01);
    auto second = pageLinks(doc.get(), 1);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NEAR(second[0].y1, H - m - 10, 0.01);
    EXPECT_NEAR(second[0].y2, H - m, 0.01);
    // The third slice starts at 1869.29, far below the link's end at 940.
    EXPECT_TRUE(pageLinks(doc.get(), 2).empty());
}

TEST_F(PDFExportAssemblyTest, RefusesPrintedFilesThatDoNotMatchTheSlices) {
    const auto slices = makePDFExportPageSlices({}, 800, 2500, kPDFExportPageWidth, kPDFExportPageHeight);
    ASSERT_EQ(slices.size(), 3u);
    // Two printed pages for three slices: the mismatch must be an error, since otherwise the last
    // output page would be missing or blank.
    auto printed = writePrinted({slices[0], slices[1]}, 1.0);
    const std::string rendered = "A PDF page slice could not be rendered.";
    // Only PDFExportError is turned into text. An exception of another type leaves the lambda and
    // fails the test.
    auto failure = [&](const std::string& path) -> std::string {
        try {
            assemblePDF(path, slices, {}, 1.0, kPDFExportPageWidth, kPDFExportPageHeight, kPDFExportPageMargin);
        } catch (const PDFExportError& e) {
            return e.what();
        }
        return "no error";
    };
    EXPECT_EQ(failure(printed), rendered);
    EXPECT_EQ(failure((dir_ / "missing.pdf").string()), rendered);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next line opens the file.
    std::ofstream(dir_ / "garbage.pdf") << "not a pdf";
    EXPECT_EQ(failure((dir_ / "garbage.pdf").string()), rendered);
}

TEST(PDFExportLinksBySliceTest, SplitsLinksAcrossSlicesAndCapsTheirNumber) {
    const std::vector<PDFExportPageSlice> slices = {{{0, 0, 800, 100}}, {{0, 100, 800, 100}}, {{0, 200, 800, 50}}};
    const std::vector<PDFExportLinkAnnotation> links = {
        {"a", {{0, 90, 10, 20}, {0, 10, 10, 10}}},
        {"b", {{0, 200, 10, 10}}},
    };
    // A rectangle is listed under each slice it overlaps and is not cut here: the one from 90 to
    // 110 appears whole in the first two. Touching an edge is not overlap, so the one starting at
    // 200 belongs to the third slice and not to the second, which ends there.
    auto bySlice = pdfExportLinksBySlice(links, slices);
    ASSERT_EQ(bySlice.size(), 3u);
    EXPECT_EQ(bySlice[0], (std::vector<PDFExportLinkAnnotation>{{"a", {{0, 90, 10, 20}, {0, 10, 10, 10}}}}));
    EXPECT_EQ(bySlice[1], (std::vector<PDFExportLinkAnnotation>{{"a", {{0, 90, 10, 20}}}}));
    EXPECT_EQ(bySlice[2], (std::vector<PDFExportLinkAnnotation>{{"b", {{0, 200, 10, 10}}}}));

    PDFExportLinkAnnotation many{"https://example.org", {}};
    // Tops run over the whole numbers 0 to 249 with a height of 1, so each rectangle lies inside
    // exactly one slice and a million would be listed without the cap.
    for (int i = 0; i < 1000000; ++i) many.rects.push_back({0, static_cast<double>(i % 250), 1, 1});
    auto capped = pdfExportLinksBySlice({many}, slices);
    std::size_t total = 0;
    for (const auto& s : capped) {
        for (const auto& l : s) total += l.rects.size();
    }
    // The cap counts rectangles over all slices together, not for each slice or link.
    EXPECT_EQ(total, kPDFExportMaxLinkRects);
}

} // namespace pDFExportAssemblyTests
