// Windows and previews through the built program: the version chip's buttons and dates, an HTML
// preview following the files its page loaded, and the image menu's line in the log. Keys, clicks
// and the pointer go through XTest; the program tells what happened in its log.

#include <cairo.h>

#include <regex>

#include "AppEndToEndSupport.h"

namespace windowsAndPreviewEndToEndTests {

namespace {

// Where the version chip's parts lie on the screen, as the program reported them when the
// pointer came over the chip.
struct ChipPlaces {
    int pickerLeft = 0, pickerRight = 0;
    int revertLeft = 0, revertRight = 0;
    int exitLeft = 0, exitRight = 0;
    int top = 0, bottom = 0;
};

struct WindowsAndPreviewEndToEndTest : AppEndToEndTest {
    bool logsAtLeast(Program& program, const std::string& line, std::size_t times) {
        return eventually([&] { return count(program.log(), line) >= times || !program.running(); }) &&
               count(program.log(), line) >= times;
    }

    Window mainWindow(Program& program) {
        Window found = 0;
        eventually([&] {
            const auto windows = keyboard.windowsOf(program.pid());
            if (!windows.empty()) found = windows.front();
            return found != 0 || !program.running();
        });
        return found;
    }

    // The chip's parts on the screen: the pointer goes down the middle of the window until the
    // program reports it over the chip.
    std::optional<ChipPlaces> chipPlaces(Program& program, Window window) {
        static const std::regex line(
            R"(Pointer over the chip: picker at x (-?\d+) to (-?\d+), Revert at x (-?\d+) to )"
            R"((-?\d+), exit button at x (-?\d+) to (-?\d+), y (-?\d+) to (-?\d+) of the window)");
        const auto [left, top] = keyboard.origin(window);
        const auto [width, height] = keyboard.size(window);
        auto reported = [&]() -> std::optional<ChipPlaces> {
            const auto log = program.log();
            std::optional<ChipPlaces> places;
            for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
                const auto& m = *it;
                places = ChipPlaces{left + std::stoi(m[1]), left + std::stoi(m[2]), left + std::stoi(m[3]),
                                    left + std::stoi(m[4]), left + std::stoi(m[5]), left + std::stoi(m[6]),
                                    top + std::stoi(m[7]),  top + std::stoi(m[8])};
            }
            return places;
        };
        for (int y = top + 20; y < top + height / 2; y += 4) {
            keyboard.moveTo(left + width / 2, y);
            if (eventually([&] { return reported().has_value(); }, std::chrono::seconds(1))) return reported();
        }
        return reported();
    }

    // The darkest grey level (0 black, 255 white) of the screen's pixels in a box.
    int darkest(int left, int top, int right, int bottom) {
        int level = 255;
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                const auto rgb = keyboard.pixel(x, y);
                level = std::min(level,
                                 static_cast<int>(((rgb >> 16) & 0xff) + ((rgb >> 8) & 0xff) + (rgb & 0xff)) / 3);
            }
        }
        return level;
    }
};

// A PNG of `width` × `height` pixels, all of one bright red.
void writeRedPNG(const fs::path& path, int width, int height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
}

} // namespace

// Browse All Versions shows the chip: its version dates read the same in every country (the
// month by name, the whole year), its Revert is drawn as plainly as the picker's label (it
// acts), and one click on × leaves the compare.
TEST_F(WindowsAndPreviewEndToEndTest, TheVersionChipsDatesReadPlainlyRevertIsNotDimmedAndOneClickOnExitLeaves) {
    const std::string original = "# Notes\n\nfirst draft\n";
    const auto notes = file("notes.md", original);
    auto program = launch({notes.string()}, {{"LANG", "C.UTF-8"}, {"LC_ALL", ""}});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const Window window = mainWindow(*program);
    keyboard.type("typed ");
    keyboard.press({XK_Control_L}, XK_s);
    ASSERT_TRUE(eventually([&] { return readText(notes) != original; })) << program->log();
    ASSERT_TRUE(eventually([&] { return actionEnabled("browseVersions") == true; })) << program->log();

    ASSERT_TRUE(activateAction("browseVersions"));
    ASSERT_TRUE(program->logs("[ModuleDiff] Compare session: ready")) << program->log();
    ASSERT_TRUE(eventually([&] {
        const auto log = program->log();
        return log.find("[VersionCompare] Chip shows picker", log.find("[ModuleDiff] Compare session: ready")) !=
               std::string::npos;
    })) << program->log();

    // The version's date: "Dec 15, 2026 14:03" in the C locale, never "12/15/26".
    static const std::regex offered(R"(\[VersionCompare\] Versions offered: ([^\n]*))");
    std::smatch dates;
    const auto log = program->log();
    ASSERT_TRUE(std::regex_search(log, dates, offered)) << log;
    EXPECT_TRUE(std::regex_search(dates[1].str(), std::regex(R"([A-Z][a-z]{2} \d{1,2}, \d{4} \d{2}:\d{2})")))
        << dates[1];
    EXPECT_FALSE(std::regex_search(dates[1].str(), std::regex(R"(\d+/\d+/\d+)"))) << dates[1];

    const auto chip = chipPlaces(*program, window);
    ASSERT_TRUE(chip) << program->log();
    ASSERT_LT(chip->pickerLeft, chip->revertLeft);
    ASSERT_LT(chip->revertRight, chip->exitLeft + 1);
    // The Revert's text is as dark as the picker's "Compare with": a dimmed one is far lighter.
    keyboard.moveTo(chip->exitRight + 40, chip->bottom + 40);
    ASSERT_TRUE(eventually([&] {
        return darkest(chip->pickerLeft, chip->top, chip->pickerRight, chip->bottom) < 128 || !program->running();
    })) << program->log();
    const int picker = darkest(chip->pickerLeft, chip->top, chip->pickerRight, chip->bottom);
    const int revert = darkest(chip->revertLeft, chip->top, chip->revertRight, chip->bottom);
    EXPECT_LE(revert, picker + 30) << "Revert's darkest " << revert << ", the picker's " << picker;

    // The keyboard in the text, as after a click there: the click on × still counts at once.
    const std::string gained = "Editor web view gained the keyboard focus";
    const auto focusedBefore = count(program->log(), gained);
    keyboard.click((chip->pickerLeft + chip->exitRight) / 2, chip->bottom + 200);
    ASSERT_TRUE(logsAtLeast(*program, gained, focusedBefore + 1)) << program->log();
    keyboard.click((chip->exitLeft + chip->exitRight) / 2, (chip->top + chip->bottom) / 2);
    ASSERT_TRUE(program->logs("[VersionCompare] Chip hidden")) << program->log();
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

// Another program changes only the style sheet an HTML page links: the preview loads the page
// again, as it does when the page itself changes.
TEST_F(WindowsAndPreviewEndToEndTest, AChangedStyleSheetReloadsTheHTMLPreview) {
    std::ofstream(files / "style.css") << "body { color: rgb(1, 2, 3); }\n";
    std::ofstream(files / "page.html") << "<!doctype html><html><head><link rel='stylesheet' href='style.css'></head>"
                                          "<body><p>Styled</p></body></html>\n";
    auto program = launch({(files / "page.html").string()});
    const std::string loaded = "[HTMLPreview] Loaded page.html";
    ASSERT_TRUE(logsAtLeast(*program, loaded, 1)) << program->log();
    // Saved as editors save: a new file renamed over the old one.
    std::ofstream(files / ".style.css.new") << "body { color: rgb(200, 2, 3); }\n";
    fs::rename(files / ".style.css.new", files / "style.css");
    ASSERT_TRUE(logsAtLeast(*program, loaded, 2)) << program->log();
    EXPECT_NE(program->log().find("[HTMLPreview] style.css changed: reloading page.html"), std::string::npos);
    // Written in place as well.
    std::ofstream(files / "style.css", std::ios::trunc) << "body { color: rgb(1, 200, 3); }\n";
    ASSERT_TRUE(logsAtLeast(*program, loaded, 3)) << program->log();
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

// A right-click on a picture in the text opens the image menu, and the log says where.
TEST_F(WindowsAndPreviewEndToEndTest, TheImageMenuLogsWhereItOpened) {
    writeRedPNG(files / "red.png", 320, 160);
    const auto notes = file("notes.md", "# Picture\n\nSome words.\n\n![red](red.png)\n\nMore words.\n");
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const Window window = mainWindow(*program);
    const auto [left, top] = keyboard.origin(window);
    const auto [width, height] = keyboard.size(window);
    std::optional<std::pair<int, int>> onPicture;
    ASSERT_TRUE(eventually([&] {
        for (int y = top + 40; y < top + height - 10 && !onPicture; y += 4) {
            for (int x = left + 10; x < left + width - 10 && !onPicture; x += 4) {
                const auto rgb = keyboard.pixel(x, y);
                if (((rgb >> 16) & 0xff) > 220 && ((rgb >> 8) & 0xff) < 40 && (rgb & 0xff) < 40)
                    onPicture = std::make_pair(x + 8, y + 8);
            }
        }
        return onPicture.has_value() || !program->running();
    })) << program->log();
    ASSERT_TRUE(onPicture) << program->log();
    keyboard.click(onPicture->first, onPicture->second, 3u);
    ASSERT_TRUE(program->logs("Image menu opened at ")) << program->log();
    static const std::regex opened(R"(Image menu opened at (-?\d+), (-?\d+)\n)");
    const auto log = program->log();
    EXPECT_TRUE(std::regex_search(log, opened)) << log.substr(log.find("Image menu opened at "), 80);
    ASSERT_TRUE(activateAction("quit"));
    ASSERT_TRUE(program->waitForExit()) << program->log();
    EXPECT_TRUE(program->exitedCleanly()) << program->exitDescription();
}

} // namespace windowsAndPreviewEndToEndTests
