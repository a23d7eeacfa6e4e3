// Appearance through the built program: the font pickers list the families installed here, the
// family picked is stored and reaches the editor page (read back from the fonts of an exported
// PDF) and the preview program's record; and the exported menu follows the sidebar toggled over
// the bus.

#include <glib.h>
#include <pango/pangocairo.h>
#include <poppler.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "AppEndToEndSupport.h"
#include "PDFReadBack.h"

namespace installedFontsEndToEndTests {

namespace {

std::string lowered(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The families the editor font picker lists after its default entry, as the toolkit's font map
// gives them here: each once, without its generic names, sorted by name without letter case.
std::vector<std::string> listedProseFamilies() {
    std::vector<std::string> names;
    PangoFontFamily** families = nullptr;
    int count = 0;
    pango_font_map_list_families(pango_cairo_font_map_get_default(), &families, &count);
    for (int i = 0; i < count; ++i) {
        const std::string name = pango_font_family_get_name(families[i]);
        const auto low = lowered(name);
        if (!name.empty() && low != "sans" && low != "serif" && low != "monospace" && low != "system-ui")
            names.push_back(name);
    }
    g_free(families);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return lowered(a) != lowered(b) ? lowered(a) < lowered(b) : a < b;
    });
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// The fonts a PDF uses, by name without a subset's tag ("DejaVuSerif-Bold").
std::set<std::string> pdfFontNames(PopplerDocument* doc) {
    std::set<std::string> names;
    PopplerFontInfo* info = poppler_font_info_new(doc);
    PopplerFontsIter* fonts = nullptr;
    while (poppler_font_info_scan(info, 20, &fonts)) {
        if (!fonts) continue;
        do {
            const char* name = poppler_fonts_iter_get_name(fonts);
            std::string text = name ? name : "";
            if (const auto plus = text.find('+'); plus == 6) text.erase(0, 7);
            if (!text.empty()) names.insert(text);
        } while (poppler_fonts_iter_next(fonts));
        poppler_fonts_iter_free(fonts);
        fonts = nullptr;
    }
    poppler_font_info_free(info);
    return names;
}

struct InstalledFontsEndToEndTest : AppEndToEndTest {
    // The program's window other than `main`, once there is one with the keyboard.
    Window otherFocusedWindow(Program& program, Window main) {
        Window found = 0;
        eventually([&] {
            for (auto window : keyboard.windowsOf(program.pid())) {
                if (window != main && keyboard.hasFocus(window)) found = window;
            }
            return found != 0 || !program.running();
        });
        return found;
    }
    // A record the program keeps in the store `name` of its config folder (data: base64 JSON).
    nlohmann::json storedRecord(const std::string& name, const std::string& key) const {
        const auto stored = nlohmann::json::parse(readText(home / "config" / name), nullptr, false);
        if (!stored.is_object() || !stored.contains(key) || !stored[key].is_object() ||
            !stored[key].contains("$data") || !stored[key]["$data"].is_string())
            return {};
        gsize length = 0;
        guchar* bytes = g_base64_decode(stored[key]["$data"].get<std::string>().c_str(), &length);
        auto json = nlohmann::json::parse(std::string(reinterpret_cast<char*>(bytes), length), nullptr, false);
        g_free(bytes);
        return json.is_discarded() ? nlohmann::json() : json;
    }
    nlohmann::json storedEditorFont() const {
        const auto record = storedRecord("defaults.json", "appearanceSettings");
        return record.is_object() && record.contains("editorFont") ? record["editorFont"] : nlohmann::json();
    }
};

// Settings ▸ Appearance lists the families installed here; the one picked from the keyboard is
// stored by its name, named (quoted) in the preview program's record, and the editor page draws
// the document's text in it: the PDF exported from the page embeds that font.
TEST_F(InstalledFontsEndToEndTest, TheEditorFontPickerListsInstalledFamiliesAndThePickedOneDrawsThePage) {
    const auto families = listedProseFamilies();
    auto wanted = std::find(families.begin(), families.end(), "DejaVu Serif");
    if (wanted == families.end()) {
        wanted = std::find_if(families.begin(), families.end(),
                              [](const std::string& name) { return name.find("Serif") != std::string::npos; });
    }
    if (wanted == families.end()) GTEST_SKIP() << "no serif family installed to pick";
    const std::string family = *wanted;
    // The picker's default entry comes first.
    const auto steps = static_cast<int>(wanted - families.begin()) + 1;

    setDefaults({{"settingsLastPaneIdentifier", "appearance"}});
    const auto notes = file("notes.md", "Plain prose, drawn in the editor font.\n");
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const Window main = keyboard.windowsOf(program->pid()).front();
    keyboard.focus(main);
    keyboard.press({XK_Control_L}, XK_comma);
    const Window settings = otherFocusedWindow(*program, main);
    ASSERT_NE(settings, 0u) << program->log();
    // The keyboard starts on the pane's first picker (the mode); the editor font is the next.
    keyboard.press({}, XK_Tab);
    keyboard.press({}, XK_space);
    // The list opens as a window of its own; keys sent before it shows would move nothing.
    ASSERT_TRUE(eventually([&] { return keyboard.windowsOf(program->pid()).size() == 3; })) << program->log();
    for (int i = 0; i < steps; ++i) keyboard.press({}, XK_Down);
    keyboard.press({}, XK_Return);
    ASSERT_TRUE(eventually([&] { return storedEditorFont().is_object(); })) << program->log();
    ASSERT_TRUE(eventually([&] {
        return storedEditorFont() == nlohmann::json{{"kind", "family"}, {"name", family}};
    })) << storedEditorFont().dump()
        << " (wanted " << family << ")";
    // The preview program's record is written after the setting, on its own.
    const auto previewFont = [&] {
        const auto preview = storedRecord("group.com.penvarro.json", "quickLookAppearance");
        return preview.is_object() ? preview.value("editorFont", "") : std::string();
    };
    EXPECT_TRUE(eventually([&] { return previewFont() == "\"" + family + "\", sans-serif"; }))
        << readText(home / "config" / "group.com.penvarro.json");
    // The picker's list is a window of its own until it has closed; then the settings close as
    // a window manager's close button closes them (a key sent while the list still lets go of the
    // keyboard would reach the list).
    ASSERT_TRUE(eventually([&] { return keyboard.windowsOf(program->pid()).size() == 2; })) << program->log();
    keyboard.close(settings);
    ASSERT_TRUE(eventually([&] { return keyboard.windowsOf(program->pid()).size() == 1; })) << program->log();

    // The page, exported: its text is drawn in the family picked.
    keyboard.focus(main);
    ASSERT_TRUE(eventually([&] { return keyboard.hasFocus(main); })) << program->log();
    const penvarro::test::TempDir out(penvarro::test::TempDir::Reach::everyUser);
    const auto pdf = out / "notes.pdf";
    ASSERT_TRUE(eventually([&] { return actionEnabled("exportPDF") == std::optional<bool>(true); })) << program->log();
    ASSERT_TRUE(activateAction("exportPDF")) << program->log();
    const Window chooser = otherFocusedWindow(*program, main);
    ASSERT_NE(chooser, 0u) << program->log();
    keyboard.press({XK_Control_L}, XK_a);
    typePath(keyboard, pdf.string());
    keyboard.press({}, XK_Return);
    ASSERT_TRUE(eventually([&] { return fs::exists(pdf) || !program->running(); }) && fs::exists(pdf))
        << program->log();
    PopplerDocument* doc = penvarro::test::openPDF(pdf);
    ASSERT_NE(doc, nullptr);
    EXPECT_NE(penvarro::test::pdfPageText(doc, 0).find("Plain prose"), std::string::npos)
        << penvarro::test::pdfPageText(doc, 0);
    const auto fonts = pdfFontNames(doc);
    g_object_unref(doc);
    std::string compact;
    for (char c : family)
        if (c != ' ') compact += c;
    EXPECT_TRUE(
        std::any_of(fonts.begin(), fonts.end(), [&](const std::string& name) { return name.rfind(compact, 0) == 0; }))
        << "wanted " << compact << ", the PDF uses: " << [&] {
               std::string all;
               for (const auto& name : fonts) all += name + " ";
               return all;
           }();

    keyboard.focus(main);
    ASSERT_TRUE(eventually([&] { return keyboard.hasFocus(main); })) << program->log();
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

using ExportedMenuEndToEndTest = AppEndToEndTest;

// View ▸ Toggle Sidebar activated over the bus, as a desktop's menu does it: the exported menu
// names what the item would do next, each time, without the window's own menu being opened.
TEST_F(ExportedMenuEndToEndTest, ToggleSidebarOverTheBusRenamesTheExportedMenuItem) {
    const auto notes = file("notes.md", "# Notes\n");
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    auto shown = [&]() -> std::string {
        const auto menus = menuBarText();
        if (menus.find("Hide Sidebar") != std::string::npos) return "Hide Sidebar";
        if (menus.find("Show Sidebar") != std::string::npos) return "Show Sidebar";
        return {};
    };
    std::string before;
    ASSERT_TRUE(eventually([&] { return !(before = shown()).empty(); })) << menuBarText() << program->log();
    for (int toggle = 0; toggle < 3; ++toggle) {
        ASSERT_TRUE(activateAction("toggleSidebar")) << program->log();
        const std::string expected = before == "Hide Sidebar" ? "Show Sidebar" : "Hide Sidebar";
        ASSERT_TRUE(eventually([&] { return shown() == expected; }))
            << "after toggle " << toggle + 1 << " the menu still says " << shown() << "\n"
            << program->log();
        before = expected;
    }
    ASSERT_TRUE(activateAction("quit")) << program->log();
    ASSERT_TRUE(program->waitForExit()) << program->log();
    EXPECT_TRUE(program->exitedCleanly()) << program->exitDescription() << "\n" << program->log();
}

} // namespace

} // namespace installedFontsEndToEndTests
