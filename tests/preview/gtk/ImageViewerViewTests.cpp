// The image viewer's widget over real image files written in the test, in a real window.
#include "../PDFTestSupport.h"
#include "PreviewGtkTestSupport.h"
#include "TestSupport.h"
#include "WebPFixtures.h"

#include "platform/BackgroundWork.h"
#include "LogLines.h"
#include "preview/ImageFileView.h"
#include "preview/PreviewPlaceholderView.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>

namespace imageViewerViewTests {

using namespace penvarro;
using namespace penvarro::preview;
using namespace std::chrono_literals;

namespace {

void writePNG(const std::filesystem::path& path, int width, int height, double red, double green, double blue) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, red, green, blue);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
}

void writeJPEG(const std::filesystem::path& path, int width, int height) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    gdk_pixbuf_fill(pixbuf, 0x3366ccff);
    gdk_pixbuf_save(pixbuf, path.c_str(), "jpeg", nullptr, "quality", "90", nullptr);
    g_object_unref(pixbuf);
}

// A PNG whose header declares the size; a few pixel bytes follow, nothing like enough.
std::string pngDeclaring(std::uint32_t width, std::uint32_t height) {
    using test::bigEndian32, test::pngChunk;
    return std::string("\x89PNG\r\n\x1a\n", 8) +
           pngChunk("IHDR", bigEndian32(width) + bigEndian32(height) + std::string("\x08\x02\x00\x00\x00", 5)) +
           pngChunk("IDAT", std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9));
}

class ImageViewerViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::initGtkOnce(); }
    void SetUp() override {
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(400, 300);
        window->present();
    }
    void TearDown() override {
        window->unset_child();
        window->destroy();
        window.reset();
        test::runMainLoopFor(20ms);
    }
    ImageFileView& show(const std::string& name) {
        view = Gtk::make_managed<ImageFileView>(platform::FileURL(dir / name));
        window->set_child(*view);
        return *view;
    }
    bool settled(ImageFileView& shown) {
        return test::runMainLoopUntil([&] { return shown.model().phase() != ImageViewerModel::Phase::loading; }, 30s);
    }

    test::TempDir dir;
    std::unique_ptr<Gtk::Window> window;
    ImageFileView* view = nullptr;
};

} // namespace

TEST_F(ImageViewerViewTest, AnImageIsDecodedAndDrawnFittedAndCentred) {
    writePNG(dir / "dot.png", 10, 10, 0, 0, 1);
    auto& shown = show("dot.png");
    EXPECT_EQ(shown.get_visible_child_name(), "loading");
    ASSERT_TRUE(settled(shown));
    ASSERT_EQ(shown.model().phase(), ImageViewerModel::Phase::showing);
    EXPECT_EQ(shown.model().imageSize(), (ImagePixelSize{10, 10}));
    // A widget waiting for its allocation draws nothing: take the frame after it.
    test::WidgetPixels pixels;
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        pixels = test::renderWidget(GTK_WIDGET(shown.gobj()));
        return pixels.width > 0;
    }));
    const int w = pixels.width;
    const int h = pixels.height;
    // Enlarged to the area less 24 on every side, centred: blue at the middle and near the
    // fitted edge, nothing in the margin.
    const auto fit = ImageViewerModel::fittedSize({10, 10}, w, h);
    ASSERT_GT(fit.width, 20);
    const auto centre = pixels.at(w / 2, h / 2);
    EXPECT_EQ(centre[2], 255);
    EXPECT_EQ(centre[0], 0);
    const auto edge = pixels.at(static_cast<int>((w - fit.width) / 2 + 3), h / 2);
    EXPECT_EQ(edge[2], 255);
    const auto margin = pixels.at(static_cast<int>((w - fit.width) / 2 - 3), h / 2);
    EXPECT_NE(margin, centre);
}

// On a loaded machine a frame can take longer than its interval, so the next one is always due:
// the decode must still start while the loading indicator animates.
TEST_F(ImageViewerViewTest, AnImageIsShownWhileEveryFrameRunsLate) {
    writePNG(dir / "dot.png", 10, 10, 0, 0, 1);
    const guint tick = gtk_widget_add_tick_callback(
        GTK_WIDGET(window->gobj()),
        [](GtkWidget*, GdkFrameClock*, gpointer) -> gboolean {
            g_usleep(40000);
            return G_SOURCE_CONTINUE;
        },
        nullptr, nullptr);
    auto& shown = show("dot.png");
    const bool done = settled(shown);
    gtk_widget_remove_tick_callback(GTK_WIDGET(window->gobj()), tick);
    ASSERT_TRUE(done);
    EXPECT_EQ(shown.model().phase(), ImageViewerModel::Phase::showing);
}

// The pane shows each file in a view of its own: the view it leaves may still be decoding.
TEST_F(ImageViewerViewTest, TwoQuickSwitchesShowTheSecondAndLargeImagesAreDecodedSmaller) {
    writePNG(dir / "first.png", 6000, 3000, 1, 0, 0);
    writePNG(dir / "second.png", 30, 20, 0, 1, 0);
    show("first.png");
    auto& shown = show("second.png");
    ASSERT_TRUE(settled(shown));
    // The slow first decode finishes after its view is gone, and nothing of it shows.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return platform::runningBackgroundJobs() == 0; }, 30s));
    EXPECT_EQ(shown.model().imageSize(), (ImagePixelSize{30, 20}));
    test::WidgetPixels pixels;
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        pixels = test::renderWidget(GTK_WIDGET(shown.gobj()));
        return pixels.width > 0;
    }));
    const auto centre = pixels.at(pixels.width / 2, pixels.height / 2);
    EXPECT_EQ(centre[1], 255) << "the second image is drawn";
    EXPECT_EQ(centre[0], 0);

    auto& back = show("first.png");
    ASSERT_TRUE(settled(back));
    ASSERT_EQ(back.model().phase(), ImageViewerModel::Phase::showing);
    // Scaled down while decoding, to about the size the pane shows it.
    const auto wanted = ImageViewerModel::decodeSizeForArea({6000, 3000}, back.get_width(), back.get_height(),
                                                            back.get_scale_factor());
    EXPECT_EQ(back.model().imageSize(), wanted);
    EXPECT_LT(wanted.width, ImageViewerModel::kMaximumDecodedSide);
}

// A pane that grows past what was decoded gets a larger decode; the image shows throughout.
TEST_F(ImageViewerViewTest, AGrowingPaneDecodesTheImageLarger) {
    writePNG(dir / "wide.png", 6000, 3000, 1, 0, 0);
    auto& shown = show("wide.png");
    ASSERT_TRUE(settled(shown));
    const auto small = shown.model().imageSize();
    ASSERT_LT(small.width, 1000);
    window->set_default_size(1400, 900);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return shown.get_width() > 1000; }, 30s));
    EXPECT_EQ(shown.model().phase(), ImageViewerModel::Phase::showing);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return shown.model().imageSize().width > small.width; }, 30s));
    EXPECT_EQ(shown.model().imageSize(),
              ImageViewerModel::decodeSizeForArea({6000, 3000}, shown.get_width(), shown.get_height(),
                                                  shown.get_scale_factor()));
    // Shrinking keeps the larger image: nothing to decode. A decode the new size asked for would
    // start ahead of the next frame, so two frames after the pane shrank it would have begun.
    const auto large = shown.model().imageSize();
    const auto loads = shown.model().generation();
    platform::LogCapture capture;
    window->set_default_size(400, 300);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return shown.get_width() < 1000; }, 30s));
    int frames = 0;
    const guint tick = shown.add_tick_callback([&](const Glib::RefPtr<Gdk::FrameClock>&) {
        ++frames;
        return true;
    });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return frames >= 2; }, 30s));
    shown.remove_tick_callback(tick);
    EXPECT_EQ(test::countLogLines(capture, "ImageView", "[ImageView] Decoding "), 0u);
    EXPECT_EQ(shown.model().generation(), loads);
    EXPECT_EQ(shown.model().imageSize(), large);
    EXPECT_EQ(shown.model().phase(), ImageViewerModel::Phase::showing);
}

// WebP and AVIF pictures are shown as the decoder made them at the pane's size: this process never
// reads one with a loader of its own (some decode the whole picture before they say its size: a
// 34-byte WebP of 10000 × 10000 took 673 MB here so). An animation too large to decode shows the
// placeholder.
TEST_F(ImageViewerViewTest, WebPAndAVIFPicturesAreDecodedOnlyByTheDecoder) {
    dir.write("flat.webp", test::webpOfOneColour(10000, 10000, 0xFF3070A0));
    dir.write("moving.webp", test::animatedWebP(10000, 10000, 16));
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 64, 48);
    gdk_pixbuf_fill(pixbuf, 0x3366ccff);
    ASSERT_TRUE(gdk_pixbuf_save(pixbuf, (dir / "photo.avif").c_str(), "avif", nullptr, nullptr));
    g_object_unref(pixbuf);
    const auto resident = [] {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
        }
        return 0L;
    };
    const long before = resident();
    long most = before;
    for (const auto& [name, shows] :
         {std::pair{"flat.webp", true}, std::pair{"photo.avif", true}, std::pair{"moving.webp", false}}) {
        auto& shown = show(name);
        ASSERT_TRUE(test::runMainLoopUntil(
            [&] {
                most = std::max(most, resident());
                return shown.model().phase() != ImageViewerModel::Phase::loading;
            },
            60s))
            << name;
        EXPECT_EQ(shown.model().phase(), shows ? ImageViewerModel::Phase::showing : ImageViewerModel::Phase::failed)
            << name;
        if (shows) {
            EXPECT_LE(shown.model().imageSize().width, ImageViewerModel::kMaximumDecodedSide) << name;
        }
    }
    EXPECT_EQ(view->model().phase(), ImageViewerModel::Phase::failed);
    EXPECT_LT(most - before, 100 * 1024) << "kB more while the pictures were read";
}

TEST_F(ImageViewerViewTest, FilesThatAreNotDecodableShowThePlaceholderWithTheirName) {
    writeJPEG(dir / "photo.jpg", 400, 300);
    const std::string jpeg = test::readFile(dir / "photo.jpg");
    dir.write("truncated.jpg", jpeg.substr(0, 200));
    dir.write("huge.png", pngDeclaring(100000, 100000));
    dir.write("notes.png", "just some text, not an image\n");
    dir.write("empty.png", "");
    ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0600), 0);
    for (const std::string name : {"truncated.jpg", "huge.png", "notes.png", "empty.png", "fifo.png", "gone.png"}) {
        auto& shown = show(name);
        ASSERT_TRUE(settled(shown)) << name;
        EXPECT_EQ(shown.model().phase(), ImageViewerModel::Phase::failed) << name;
        EXPECT_EQ(shown.get_visible_child_name(), "failed") << name;
        EXPECT_EQ(shown.placeholder().title(), "Cannot load image") << name;
        EXPECT_EQ(shown.placeholder().description(), name) << name;
    }
}

} // namespace imageViewerViewTests
