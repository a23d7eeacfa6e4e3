// Pictures as a user sees them, through the built program: a note's picture that lies outside
// the folder the program may read for it says so in its place (not "not found"), and an SVG in
// the image viewer is drawn sharp however far it is scaled up, also after the window grows.

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "AppEndToEndSupport.h" // before cairo and X11: gtest's names meet Xlib's macros otherwise

#include <cairo.h>

namespace pictureShowingEndToEndTests {

namespace {

// A JPEG-named picture (its bytes a PNG: the program goes by the bytes) of one colour.
void writePicture(const fs::path& path, int width, int height) {
    fs::create_directories(path.parent_path());
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.2, 0.6, 0.3);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
}

// The grey levels (0 black, 255 white) of row `y` of the screen from `left`, `width` pixels.
std::vector<int> screenRow(int left, int y, int width) {
    std::vector<int> levels;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return levels;
    if (XImage* image = XGetImage(display, DefaultRootWindow(display), left, y, static_cast<unsigned>(width), 1,
                                  AllPlanes, ZPixmap)) {
        for (int x = 0; x < width; ++x) {
            const unsigned long rgb = XGetPixel(image, x, 0);
            levels.push_back(static_cast<int>(((rgb >> 16) & 0xff) + ((rgb >> 8) & 0xff) + (rgb & 0xff)) / 3);
        }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return levels;
}

// Along a row that crosses a drawing's black half and then its white half: the black run's
// length and how many pixels the step from black to white takes. Nothing when the row holds no
// black run of 40 pixels.
struct Edge {
    int black = 0;
    int step = 0;
};
std::optional<Edge> blackToWhite(const std::vector<int>& row) {
    int bestStart = -1, bestLength = 0;
    for (int x = 0; x < static_cast<int>(row.size());) {
        if (row[x] > 40) {
            ++x;
            continue;
        }
        int end = x;
        while (end < static_cast<int>(row.size()) && row[end] <= 40) ++end;
        if (end - x > bestLength) bestStart = x, bestLength = end - x;
        x = end;
    }
    if (bestLength < 40) return std::nullopt;
    int x = bestStart + bestLength;
    int step = 0;
    while (x < static_cast<int>(row.size()) && row[x] < 235) ++x, ++step;
    return Edge{bestLength, step};
}

struct PictureShowingTest : AppEndToEndTest {};

} // namespace

// `penvarro Notes/projects/garden/garden-plan.md` showing ../../media/photo.jpg, which lies outside
// the folder the program may read for the note (the note's own, as no folder is pinned): its place
// says so and how to show it; a missing picture beside it says it is not found. Once Notes is
// pinned (File ▸ Pin to Sidebar…), the picture shows, the note still open.
TEST_F(PictureShowingTest, APictureOutsideTheNotesFolderSaysWhyItIsNotShownUntilItsFolderIsPinned) {
    // No desktop portal answers on this bus: the folder chooser is GTK's own dialog.
    bus = std::make_unique<SessionBus>(dir.path());
    ASSERT_FALSE(bus->address().empty());
    writePicture(files / "Notes/media/photo.jpg", 40, 30);
    writePicture(files / "Notes/projects/garden/bed.png", 40, 30);
    const auto note = files / "Notes/projects/garden/garden-plan.md";
    std::ofstream(note) << "# Garden plan\n\n![](../../media/photo.jpg)\n\n![](bed.png)\n\n![](gone.png)\n";
    auto program = launch({note.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    ASSERT_TRUE(program->logs("Image placeholder for ../../media/photo.jpg: Image outside the folder Penvarro may "
                              "read for this note \xE2\x80\x94 pin its folder to show it"))
        << program->log();
    ASSERT_TRUE(program->logs("Image placeholder for gone.png: Image not found")) << program->log();
    EXPECT_EQ(program->log().find("Image placeholder for ../../media/photo.jpg: Image not found"), std::string::npos);
    EXPECT_EQ(program->log().find("Image placeholder for bed.png"), std::string::npos) << "a picture inside shows";
    EXPECT_EQ(count(program->log(), "Image shown for ../../media/photo.jpg"), 0u);

    const Window main = mainWindow(*program);
    ASSERT_NE(main, 0u) << program->log();
    ASSERT_TRUE(activateAction("pinToSidebar")) << program->log();
    Window chooser = 0;
    ASSERT_TRUE(eventually([&] {
        for (auto window : keyboard.windowsOf(program->pid()))
            if (window != main && keyboard.title(window) == "Choose a folder to pin to the sidebar") chooser = window;
        return chooser != 0 || !program->running();
    })) << program->log();
    ASSERT_TRUE(eventually([&] {
        if (!keyboard.hasFocus(chooser)) keyboard.focus(chooser);
        return keyboard.hasFocus(chooser);
    })) << program->log();
    // A typed "/" opens the chooser's location field with it; Return goes into the folder, the
    // next one pins the folder shown.
    typePath(keyboard, (files / "Notes").string() + "/");
    keyboard.press({}, XK_Return);
    const auto pinned = [&] { return count(program->log(), "Pinned: Notes") >= 1; };
    for (int attempt = 0; attempt < 5 && !pinned(); ++attempt) {
        if (eventually(pinned, std::chrono::seconds(5))) break;
        keyboard.focus(chooser);
        keyboard.press({}, XK_Return);
    }
    ASSERT_TRUE(eventually(pinned)) << program->log();
    ASSERT_TRUE(program->logs("Image shown for ../../media/photo.jpg")) << program->log();
    keyboard.focus(main);
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

// A 10 × 10 SVG, its left half black and its right half white, fills the image viewer: the step
// from black to white is a pixel or two wide, as drawn at that size, not the smear of a 10-pixel
// bitmap stretched; and again once the window has grown.
TEST_F(PictureShowingTest, AnSVGInTheImageViewerIsDrawnSharpWhenScaledUp) {
    std::ofstream(files / "halves.svg")
        << "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><rect width='5' height='10' fill='#000'/>"
           "<rect x='5' width='5' height='10' fill='#fff'/></svg>";
    auto program = launch({(files / "halves.svg").string()});
    ASSERT_TRUE(program->logs("[ImageView] Showing halves.svg")) << program->log();
    const Window window = mainWindow(*program);
    ASSERT_NE(window, 0u) << program->log();

    auto edgeNow = [&]() -> std::optional<Edge> {
        const auto [left, top] = keyboard.origin(window);
        const auto [width, height] = keyboard.size(window);
        return blackToWhite(screenRow(left, top + height / 2, width));
    };
    std::optional<Edge> edge;
    // The drawing shows once its first frame with it is on screen.
    ASSERT_TRUE(eventually([&] { return (edge = edgeNow()).has_value(); })) << program->log();
    EXPECT_GT(edge->black, 100) << "scaled up well past its 10 pixels";
    EXPECT_LE(edge->step, 3) << "the edge of a drawing drawn at the size shown";

    // Larger: drawn again at the new size.
    const auto [width, height] = keyboard.size(window);
    const int blackBefore = edge->black;
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XResizeWindow(display, window, static_cast<unsigned>(width + 400), static_cast<unsigned>(height + 300));
    XSync(display, False);
    XCloseDisplay(display);
    ASSERT_TRUE(eventually([&] {
        edge = edgeNow();
        return edge && edge->black > blackBefore + 100 && edge->step <= 3;
    })) << (edge ? "black " + std::to_string(edge->black) + ", step " + std::to_string(edge->step) : "no edge")
        << program->log();
}

} // namespace pictureShowingEndToEndTests
