// File > Export as PDF... through the built program: the save chooser answered from the keyboard,
// the written PDF read back with poppler.

#include <glib.h>
#include <poppler.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "AppEndToEndSupport.h"
#include "PDFReadBack.h"

namespace appPDFExportEndToEndTests {

namespace {

struct AppPDFExportEndToEndTest : AppEndToEndTest {
    std::unique_ptr<penvarro::test::TempDir> exportFolder;

    // Launches the program on `name` holding `text` and exports it through the save chooser into
    // `exportFolder`; `program`, `main` and the opened PDF are the run's (`doc` stays null
    // when the PDF could not be read).
    void launchAndExport(const std::string& name, const std::string& text, std::unique_ptr<Program>& program,
                         Window& main, PopplerDocument*& doc) {
        const auto notes = file(name, text);
        exportFolder = std::make_unique<penvarro::test::TempDir>(penvarro::test::TempDir::Reach::everyUser);
        const auto pdf = *exportFolder / (fs::path(name).stem().string() + ".pdf");
        program = launch({notes.string()});
        ASSERT_TRUE(editorFocused(*program)) << program->log();
        main = keyboard.windowsOf(program->pid()).front();
        ASSERT_NO_FATAL_FAILURE(exportThroughChooser(*program, main, pdf));
        doc = penvarro::test::openPDF(pdf);
    }
};

TEST_F(AppPDFExportEndToEndTest, ExportAsPDFWritesPagedPDFWithWorkingLinksAndKeepsThePrintOutOfRecentFiles) {
    std::string text = "# First heading\n\n[site](https://example.org/a) and [mail](mailto:a@example.org)\n\n";
    for (int i = 1; i <= 60; ++i) {
        text += "Paragraph " + std::to_string(i) + " says a little about the document, at enough length to wrap " +
                "onto a second line in the export layout.\n\n";
    }
    const auto notes = file("notes.md", text);
    // The path is typed into the save dialog, so it must be one the test keyboard can type: the
    // build tree may lie below a folder with a space or a letter such as "ü".
    const penvarro::test::TempDir out(penvarro::test::TempDir::Reach::everyUser);
    const auto pdf = out / "notes.pdf";

    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const auto windows = keyboard.windowsOf(program->pid());
    ASSERT_EQ(windows.size(), 1u) << program->log();
    const Window main = windows.front();
    ASSERT_NO_FATAL_FAILURE(exportThroughChooser(*program, main, pdf));
    // Written through a temporary file beside it: once it is there, it is whole.
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(pdf.c_str(), nullptr, nullptr);
    PopplerDocument* doc = poppler_document_new_from_file(uri, nullptr, &error);
    g_free(uri);
    ASSERT_NE(doc, nullptr) << (error ? error->message : "");
    const int pages = poppler_document_get_n_pages(doc);
    EXPECT_GE(pages, 2);
    std::set<std::string> uris;
    for (int i = 0; i < pages; ++i) {
        PopplerPage* page = poppler_document_get_page(doc, i);
        double width = 0, height = 0;
        poppler_page_get_size(page, &width, &height);
        EXPECT_DOUBLE_EQ(width, 800);
        EXPECT_NEAR(height, 1035.29, 0.01);
        GList* mapping = poppler_page_get_link_mapping(page);
        for (GList* item = mapping; item; item = item->next) {
            auto* link = static_cast<PopplerLinkMapping*>(item->data);
            if (link->action->type == POPPLER_ACTION_URI) uris.insert(link->action->uri.uri);
        }
        poppler_page_free_link_mapping(mapping);
        g_object_unref(page);
    }
    EXPECT_EQ(penvarro::test::pdfPageText(doc, 0).rfind("First heading", 0), 0u)
        << penvarro::test::pdfPageText(doc, 0).substr(0, 80);
    EXPECT_EQ(uris, (std::set<std::string>{"https://example.org/a", "mailto:a@example.org"}));
    g_object_unref(doc);

    // No alert, and nothing but the PDF in the chosen folder.
    EXPECT_EQ(program->log().find("PDF export failed"), std::string::npos) << program->log();
    EXPECT_TRUE(eventually([&] { return keyboard.windowsOf(program->pid()).size() == 1; })) << program->log();
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(out.path())) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"notes.pdf"});

    // The keyboard back on the document window (no window manager hands it back here).
    keyboard.focus(main);
    ASSERT_TRUE(eventually([&] { return keyboard.hasFocus(main); })) << program->log();
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
    // The printed intermediate never joined the desktop's recently used files.
    const auto recent = dir / "xdg-data" / "recently-used.xbel";
    if (fs::exists(recent)) {
        EXPECT_EQ(readText(recent).find("penvarro-pdf-export"), std::string::npos) << readText(recent);
    }
}

// The white margin an exported page keeps around its text on every side, in points.
constexpr double kMargin = 48;

// The extent of the text drawn on a page, in its top-left coordinates.
struct TextExtent {
    double left, top, right, bottom;
};

TextExtent textExtent(PopplerPage* page) {
    double width = 0, height = 0;
    poppler_page_get_size(page, &width, &height);
    TextExtent extent{width, height, 0, 0};
    PopplerRectangle* boxes = nullptr;
    guint count = 0;
    if (!poppler_page_get_text_layout(page, &boxes, &count)) return extent;
    for (guint k = 0; k < count; ++k) {
        if (boxes[k].x2 - boxes[k].x1 <= 0) continue;
        extent.left = std::min(extent.left, boxes[k].x1);
        extent.right = std::max(extent.right, boxes[k].x2);
        extent.top = std::min(extent.top, boxes[k].y1);
        extent.bottom = std::max(extent.bottom, boxes[k].y2);
    }
    g_free(boxes);
    return extent;
}

// The page drawn on white at one pixel a point; the caller destroys it.
cairo_surface_t* renderPage(PopplerPage* page) {
    double width = 0, height = 0;
    poppler_page_get_size(page, &width, &height);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(width),
                                                          static_cast<int>(height));
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    poppler_page_render(page, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return surface;
}

// Inked (not near-white) pixels of `surface` in the box, and how many of them are blue.
std::pair<int, int> inkIn(cairo_surface_t* surface, double x1, double y1, double x2, double y2) {
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    int inked = 0, blue = 0;
    for (int y = std::max(0, static_cast<int>(y1)); y < std::min(h, static_cast<int>(y2)); ++y) {
        for (int x = std::max(0, static_cast<int>(x1)); x < std::min(w, static_cast<int>(x2)); ++x) {
            const auto pixel = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
            const int r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
            if (r + g + b > 600) continue;
            ++inked;
            if (b > r + 50) ++blue;
        }
    }
    return {inked, blue};
}

// The look of an exported page: white margins all round (no text near the page's edges, on any
// page), task items as check boxes rather than bracket text, and a wikilink as plain text.
TEST_F(AppPDFExportEndToEndTest, ExportedPagesHaveMarginsCheckBoxesAndWikilinksAsText) {
    std::string text = "# Look\n\n- [x] Done item\n- [ ] Open item\n\nSee [[Other note]] for more.\n\n";
    for (int i = 1; i <= 60; ++i) {
        text += "Paragraph " + std::to_string(i) + " says a little about the document, at enough length to wrap " +
                "onto a second line in the export layout.\n\n";
    }
    text += "    an indented code line that runs on far beyond the width of the page, " + std::string(200, 'x') + "\n";
    std::unique_ptr<Program> program;
    Window main = 0;
    PopplerDocument* doc = nullptr;
    ASSERT_NO_FATAL_FAILURE(launchAndExport("look.md", text, program, main, doc));
    ASSERT_NE(doc, nullptr);
    const int pages = poppler_document_get_n_pages(doc);
    ASSERT_GE(pages, 2);
    std::string all;
    for (int i = 0; i < pages; ++i) {
        PopplerPage* page = poppler_document_get_page(doc, i);
        double width = 0, height = 0;
        poppler_page_get_size(page, &width, &height);
        EXPECT_DOUBLE_EQ(width, 800);
        EXPECT_NEAR(height, 1035.29, 0.01);
        // A glyph's box may reach a point or so beyond the line it sits on.
        const auto extent = textExtent(page);
        EXPECT_GE(extent.left, kMargin - 2) << "page " << i + 1;
        EXPECT_LE(extent.right, width - kMargin + 2) << "page " << i + 1;
        EXPECT_GE(extent.top, kMargin - 2) << "page " << i + 1;
        EXPECT_LE(extent.bottom, height - kMargin + 2) << "page " << i + 1;
        GList* mapping = poppler_page_get_link_mapping(page);
        EXPECT_EQ(g_list_length(mapping), 0u) << "a wikilink leads nowhere in a PDF";
        poppler_page_free_link_mapping(mapping);
        g_object_unref(page);
        all += penvarro::test::pdfPageText(doc, i);
    }
    EXPECT_NE(all.find("Done item"), std::string::npos);
    EXPECT_NE(all.find("Open item"), std::string::npos);
    EXPECT_NE(all.find("Other note"), std::string::npos);
    EXPECT_EQ(all.find("[x]"), std::string::npos) << all.substr(0, 200);
    EXPECT_EQ(all.find("[ ]"), std::string::npos) << all.substr(0, 200);
    EXPECT_EQ(all.find("[["), std::string::npos);

    PopplerPage* first = poppler_document_get_page(doc, 0);
    cairo_surface_t* surface = renderPage(first);
    double height = 0;
    poppler_page_get_size(first, nullptr, &height);
    // find_text answers in PDF space, y from the bottom.
    auto areaOf = [&](const char* needle) -> std::optional<PopplerRectangle> {
        GList* areas = poppler_page_find_text(first, needle);
        if (!areas) return std::nullopt;
        PopplerRectangle found = *static_cast<PopplerRectangle*>(areas->data);
        g_list_free_full(areas, reinterpret_cast<GDestroyNotify>(poppler_rectangle_free));
        return PopplerRectangle{found.x1, height - found.y2, found.x2, height - found.y1};
    };
    // A check box drawn just before each task item's text.
    for (const char* item : {"Done item", "Open item"}) {
        auto area = areaOf(item);
        ASSERT_TRUE(area) << item;
        EXPECT_GT(inkIn(surface, area->x1 - 22, area->y1, area->x1 - 2, area->y2).first, 10) << item;
    }
    // The wikilink's text drawn as text, not in the links' blue.
    auto wikilink = areaOf("Other note");
    ASSERT_TRUE(wikilink);
    auto [inked, blue] = inkIn(surface, wikilink->x1, wikilink->y1, wikilink->x2, wikilink->y2);
    EXPECT_GT(inked, 0);
    EXPECT_EQ(blue, 0) << "of " << inked << " inked pixels";
    cairo_surface_destroy(surface);
    g_object_unref(first);
    g_object_unref(doc);

    keyboard.focus(main);
    ASSERT_TRUE(eventually([&] { return keyboard.hasFocus(main); })) << program->log();
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

// Where the pages are cut: every numbered word of a long document of headings, wrapped
// paragraphs, lists and quotes is on exactly one page, the pages in the document's order, so no
// line is lost, repeated or cut through at a page end.
TEST_F(AppPDFExportEndToEndTest, EveryLineOfALongDocumentIsOnExactlyOnePageInOrder) {
    std::string text = "# Numbered words\n\n";
    int next = 1;
    auto words = [&](int count) {
        std::string run;
        for (int i = 0; i < count; ++i) {
            char word[16];
            std::snprintf(word, sizeof word, "w%05d ", next++);
            run += word;
        }
        return run;
    };
    for (int i = 0; i < 150; ++i) {
        switch (i % 5) {
        case 0: text += "## Part " + words(2) + "\n\n"; break;
        case 1: text += words(45) + "\n\n"; break;
        case 2: text += "- " + words(4) + "\n- " + words(24) + "\n- [x] " + words(3) + "\n\n"; break;
        case 3: text += "> " + words(30) + "\n\n"; break;
        default: text += words(12) + "\n\n"; break;
        }
    }
    const int total = next - 1;
    std::unique_ptr<Program> program;
    Window main = 0;
    PopplerDocument* doc = nullptr;
    ASSERT_NO_FATAL_FAILURE(launchAndExport("numbered.md", text, program, main, doc));
    ASSERT_NE(doc, nullptr);
    const int pages = poppler_document_get_n_pages(doc);
    EXPECT_GE(pages, 5);
    std::map<int, int> seen;
    const std::regex word("w(\\d{5})");
    int previousLast = 0;
    for (int i = 0; i < pages; ++i) {
        const std::string body = penvarro::test::pdfPageText(doc, i);
        int lowest = total + 1, highest = 0;
        for (auto it = std::sregex_iterator(body.begin(), body.end(), word); it != std::sregex_iterator(); ++it) {
            const int n = std::stoi((*it)[1].str());
            ++seen[n];
            lowest = std::min(lowest, n);
            highest = std::max(highest, n);
        }
        ASSERT_GT(highest, 0) << "page " << i + 1 << " holds no word";
        // The words of a page all follow those of the page before.
        EXPECT_EQ(lowest, previousLast + 1) << "page " << i + 1;
        previousLast = highest;
    }
    g_object_unref(doc);
    std::vector<int> wrong;
    for (int n = 1; n <= total; ++n) {
        if (seen[n] != 1) wrong.push_back(n);
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " words not once, the first w" << wrong.front() << " seen "
                               << seen[wrong.front()] << " times";
    EXPECT_EQ(previousLast, total);

    keyboard.focus(main);
    ASSERT_TRUE(eventually([&] { return keyboard.hasFocus(main); })) << program->log();
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

} // namespace

} // namespace appPDFExportEndToEndTests
