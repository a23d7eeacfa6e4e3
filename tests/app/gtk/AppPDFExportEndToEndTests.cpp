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

} // namespace

} // namespace appPDFExportEndToEndTests
