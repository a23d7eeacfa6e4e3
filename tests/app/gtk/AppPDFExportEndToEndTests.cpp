// File > Export as PDF... through the built program: the save chooser answered from the keyboard,
// the written PDF read back with poppler.

#include <glib.h>
#include <poppler.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <set>
#include <string>

#include "AppEndToEndSupport.h"
#include "PDFReadBack.h"

namespace appPDFExportEndToEndTests {

namespace {

// Types `text` into the focused widget, holding Shift for capitals and for the symbols a path
// may hold that need it.
void typePath(Keyboard& keyboard, const std::string& text) {
    for (char c : text) {
        if (std::isupper(static_cast<unsigned char>(c))) {
            keyboard.press({XK_Shift_L}, static_cast<KeySym>(std::tolower(static_cast<unsigned char>(c))));
        } else if (c == '_') {
            keyboard.press({XK_Shift_L}, XK_minus);
        } else {
            keyboard.type(std::string(1, c));
        }
    }
}

struct AppPDFExportEndToEndTest : AppEndToEndTest {
    // File > Export as PDF... in `main`, the save chooser told `pdf` from the keyboard; returns
    // once the PDF is written.
    void exportThroughChooser(Program& program, Window main, const fs::path& pdf) {
        ASSERT_TRUE(eventually([&] { return actionEnabled("exportPDF") == std::optional<bool>(true); }))
            << program.log();
        ASSERT_TRUE(activateAction("exportPDF")) << program.log();
        // GTK's own save dialog, with the keyboard in its name field.
        Window chooser = 0;
        ASSERT_TRUE(eventually([&] {
                        for (auto window : keyboard.windowsOf(program.pid())) {
                            if (window != main && keyboard.hasFocus(window)) chooser = window;
                        }
                        return chooser != 0 || !program.running();
                    }) &&
                    chooser != 0)
            << program.log();
        keyboard.press({XK_Control_L}, XK_a);
        typePath(keyboard, pdf.string());
        keyboard.press({}, XK_Return);
        ASSERT_TRUE(eventually([&] { return fs::exists(pdf) || !program.running(); }) && fs::exists(pdf))
            << program.log();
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

// The look of an exported page: white margins all round (no text at the page's edges, on any
// page), task items as check boxes rather than bracket text, and a wikilink as plain text.
TEST_F(AppPDFExportEndToEndTest, ExportedPagesHaveMarginsCheckBoxesAndWikilinksAsText) {
    std::string text = "# Look\n\n- [x] Done item\n- [ ] Open item\n\nSee [[Other note]] for more.\n\n";
    for (int i = 1; i <= 60; ++i) {
        text += "Paragraph " + std::to_string(i) + " says a little about the document, at enough length to wrap " +
                "onto a second line in the export layout.\n\n";
    }
    const auto notes = file("look.md", text);
    // Typed into the save dialog: a path the test keyboard can type wherever the build tree lies.
    const penvarro::test::TempDir out(penvarro::test::TempDir::Reach::everyUser);
    const auto pdf = out / "look.pdf";
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const Window main = keyboard.windowsOf(program->pid()).front();
    ASSERT_NO_FATAL_FAILURE(exportThroughChooser(*program, main, pdf));

    gchar* uri = g_filename_to_uri(pdf.c_str(), nullptr, nullptr);
    PopplerDocument* doc = poppler_document_new_from_file(uri, nullptr, nullptr);
    g_free(uri);
    ASSERT_NE(doc, nullptr);
    const int pages = poppler_document_get_n_pages(doc);
    ASSERT_GE(pages, 2);
    std::string all;
    for (int i = 0; i < pages; ++i) {
        PopplerPage* page = poppler_document_get_page(doc, i);
        double width = 0, height = 0;
        poppler_page_get_size(page, &width, &height);
        PopplerRectangle* boxes = nullptr;
        guint n = 0;
        ASSERT_TRUE(poppler_page_get_text_layout(page, &boxes, &n));
        double left = width, right = 0, top = height, bottom = 0;
        for (guint k = 0; k < n; ++k) {
            if (boxes[k].x2 - boxes[k].x1 <= 0) continue;
            left = std::min(left, boxes[k].x1);
            right = std::max(right, boxes[k].x2);
            top = std::min(top, boxes[k].y1);
            bottom = std::max(bottom, boxes[k].y2);
        }
        g_free(boxes);
        EXPECT_GE(left, 36) << "page " << i + 1;
        EXPECT_LE(right, width - 36) << "page " << i + 1;
        EXPECT_GE(top, 30) << "page " << i + 1;
        EXPECT_LE(bottom, height - 30) << "page " << i + 1;
        GList* mapping = poppler_page_get_link_mapping(page);
        EXPECT_EQ(g_list_length(mapping), 0u) << "a wikilink leads nowhere in a PDF";
        poppler_page_free_link_mapping(mapping);
        g_object_unref(page);
        all += penvarro::test::pdfPageText(doc, i);
    }
    EXPECT_NE(all.find("Done item"), std::string::npos);
    EXPECT_NE(all.find("Other note"), std::string::npos);
    EXPECT_EQ(all.find("[x]"), std::string::npos) << all.substr(0, 200);
    EXPECT_EQ(all.find("[ ]"), std::string::npos);
    EXPECT_EQ(all.find("[["), std::string::npos);

    // The wikilink's text is drawn as text, not in the links' blue.
    PopplerPage* first = poppler_document_get_page(doc, 0);
    GList* areas = poppler_page_find_text(first, "Other note");
    ASSERT_NE(areas, nullptr);
    auto* area = static_cast<PopplerRectangle*>(areas->data);
    double width = 0, height = 0;
    poppler_page_get_size(first, &width, &height);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(width),
                                                          static_cast<int>(height));
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    poppler_page_render(first, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // find_text answers in PDF space, y from the bottom.
    int inked = 0, blue = 0;
    for (int y = static_cast<int>(height - area->y2); y < static_cast<int>(height - area->y1); ++y) {
        for (int x = static_cast<int>(area->x1); x < static_cast<int>(area->x2); ++x) {
            const auto pixel = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
            const int r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
            if (r + g + b > 600) continue;
            ++inked;
            if (b > r + 50) ++blue;
        }
    }
    cairo_surface_destroy(surface);
    g_list_free_full(areas, reinterpret_cast<GDestroyNotify>(poppler_rectangle_free));
    g_object_unref(first);
    g_object_unref(doc);
    EXPECT_GT(inked, 0);
    EXPECT_EQ(blue, 0) << "of " << inked << " inked pixels";

    keyboard.focus(main);
    ASSERT_TRUE(eventually([&] { return keyboard.hasFocus(main); })) << program->log();
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

} // namespace

} // namespace appPDFExportEndToEndTests
