// Many large pictures at once, through the built program, each legal alone: sixteen PNGs of
// 5000 × 5000 pixels, eight WebPs of 34 bytes that decode to 6500 × 6500, an AVIF, an animated
// WebP whose frames would take gigabytes, an HTML block that asks for one picture 48 times and one
// that makes 48 of it, and Export as PDF of such a note. The program decodes them a
// few at a time under one budget: every picture that fits is shown (no larger than the screen),
// one that does not says so in its place, export says what it left out, and the whole process
// tree stays under 1.5 GiB, sampled every quarter second as a system monitor would see it (the
// decoders that run included).

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "AppEndToEndSupport.h"
#include "HostilePictures.h"
#include "PDFReadBack.h"
#include "WebPFixtures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

namespace pictureBudgetEndToEndTests {

using penvarro::test::blockAskingAgain;
using penvarro::test::greyPNGs;
using penvarro::test::pngDataURL;

namespace {

// An AVIF of `side` × `side` pixels of one colour, from gdk-pixbuf's AVIF writer: a few hundred
// bytes.
std::string avifOfOneColour(int side) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, side, side);
    gdk_pixbuf_fill(pixbuf, 0x3070A0FF);
    gchar* buffer = nullptr;
    gsize size = 0;
    const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "avif", nullptr, nullptr);
    g_object_unref(pixbuf);
    std::string file = saved ? std::string(buffer, size) : std::string();
    g_free(buffer);
    return file;
}

// The largest number the regular expression's first group caught in `log`, 0 for none.
long largest(const std::string& log, const std::regex& pattern) {
    long most = 0;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), pattern); it != std::sregex_iterator(); ++it)
        most = std::max(most, std::stol((*it)[1].str()));
    return most;
}

// The size of every picture the program decoded, as it logged them.
std::vector<std::pair<int, int>> decodedSizes(const std::string& log) {
    static const std::regex decoded("Picture decode ended: decoded, ([0-9]+) x ([0-9]+)");
    std::vector<std::pair<int, int>> sizes;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), decoded); it != std::sregex_iterator(); ++it)
        sizes.emplace_back(std::stoi((*it)[1].str()), std::stoi((*it)[2].str()));
    return sizes;
}

// The screen's size in pixels.
std::pair<int, int> screenSize() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return {0, 0};
    const std::pair<int, int> size{DisplayWidth(display, DefaultScreen(display)),
                                   DisplayHeight(display, DefaultScreen(display))};
    XCloseDisplay(display);
    return size;
}

// The resident memory of `root` and every process below it, in kilobytes.
long treeResidentKilobytes(pid_t root) {
    const auto table = processTable();
    long total = 0;
    for (const auto& [p, process] : table) {
        if (!isAtOrBelow(table, p, root)) continue;
        std::ifstream status("/proc/" + std::to_string(p) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmRSS:", 0) == 0) total += std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return total;
}

// The peak of a process tree's resident memory, sampled every quarter second from when it is
// made until it goes (as a user's system monitor would see it).
class TreeSampler {
public:
    explicit TreeSampler(pid_t root)
        : thread_([this, root] {
              while (!stop_) {
                  peak_ = std::max(peak_.load(), treeResidentKilobytes(root));
                  std::this_thread::sleep_for(250ms);
              }
          }) {}
    ~TreeSampler() {
        stop_ = true;
        thread_.join();
    }
    long peakKilobytes() const { return peak_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long> peak_{0};
    std::thread thread_;
};

struct PictureBudgetTest : AppEndToEndTest {
    // Decoders that ran at once, as the program logged their starts.
    static long decodersAtOnce(const std::string& log) {
        return largest(log, std::regex("Picture decode started \\(([0-9]+) running"));
    }

    // Checks that the whole process tree stayed under 1.5 GiB as `sampler` saw it (the program,
    // its WebKit processes and the decoders running, every quarter second). Records it as `name`.
    void expectTreeUnderTheCap(Program& program, const TreeSampler& sampler, const std::string& name) {
        const std::string log = program.log();
        const long atOnce = decodersAtOnce(log);
        const long peak = sampler.peakKilobytes();
        std::printf("%s: the process tree at most %ld kB (%ld decoders at once; the program and its WebKit "
                    "processes' own peaks add to %ld kB)\n",
                    name.c_str(), peak, atOnce, processTreePeakKilobytes(program.pid()));
        RecordProperty(name, static_cast<int>(peak));
        EXPECT_LE(atOnce, 2) << name;
        EXPECT_GT(peak, 0) << name;
        EXPECT_LT(peak, 1536 * 1024) << name << ": kB";
    }

    // Presses Page Down in the editor until `done` holds (the page asks for a picture only once
    // its line comes near the screen), then Ctrl+Home.
    bool scrollUntil(Program& program, const std::function<bool()>& done) {
        const bool reached = eventually([&] {
            if (done() || !program.running()) return true;
            keyboard.press({}, XK_Page_Down);
            return eventually([&] { return done(); }, 2s);
        });
        keyboard.press({XK_Control_L}, XK_Home);
        return reached && done();
    }
};

} // namespace

// One note shows sixteen PNGs of 5000 × 5000, eight 34-byte WebPs of 6500 × 6500, an AVIF of
// 4000 × 4000 and an animated WebP of sixteen frames of 10000 × 10000: every one but the animation is decoded
// (two decoders at most at once) and shown no larger than the screen; the animation says in its
// place that it is too large.
TEST_F(PictureBudgetTest, ManyLargePicturesAreDecodedAFewAtATimeAndTheTreeStaysSmall) {
    const auto pngs = greyPNGs(5000, 5000, 16);
    std::string note = "# Pictures\n\n";
    for (std::size_t i = 0; i < pngs.size(); ++i) {
        file("grey-" + std::to_string(i) + ".png", pngs[i]);
        note += "![](grey-" + std::to_string(i) + ".png)\n\n";
    }
    for (int i = 0; i < 8; ++i) {
        const std::string webp = penvarro::test::webpOfOneColour(6500, 6500, 0xFF203040u + std::uint32_t(i) * 0x10);
        ASSERT_EQ(webp.size(), 34u);
        file("flat-" + std::to_string(i) + ".webp", webp);
        note += "![](flat-" + std::to_string(i) + ".webp)\n\n";
    }
    const std::string avif = avifOfOneColour(4000);
    ASSERT_FALSE(avif.empty()) << "gdk-pixbuf cannot write AVIF here (scripts/setup installs its loader)";
    file("photo.avif", avif);
    file("moving.webp", penvarro::test::animatedWebP(10000, 10000, 16));
    note += "![](photo.avif)\n\n![](moving.webp)\n\nThe end.\n";
    const auto pictures = file("pictures.md", note);

    auto program = launch({pictures.string()});
    TreeSampler sampler(program->pid());
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const std::size_t shown = 16 + 8 + 1;
    ASSERT_TRUE(scrollUntil(*program,
                            [&] {
                                const auto log = program->log();
                                return decodedSizes(log).size() >= shown &&
                                       log.find("Image placeholder for moving.webp: Image too large to show") !=
                                           std::string::npos;
                            }))
        << decodedSizes(program->log()).size() << " decoded\n"
        << program->log();
    const std::string log = program->log();
    // Only the animation has a placeholder (the page says so each time it draws it).
    EXPECT_GE(count(log, "Image placeholder for moving.webp"), 1u) << log;
    EXPECT_EQ(count(log, "Image placeholder for"), count(log, "Image placeholder for moving.webp")) << log;
    EXPECT_NE(log.find("moving.webp: decoding it would take more memory than a picture may"), std::string::npos) << log;
    // Each no larger than the screen.
    const auto [screenWidth, screenHeight] = screenSize();
    for (const auto& [width, height] : decodedSizes(log)) {
        EXPECT_LE(width, screenWidth);
        EXPECT_LE(height, screenHeight);
        EXPECT_EQ(width, height) << "scaled keeping its shape";
    }
    ASSERT_TRUE(program->running()) << program->log();
    EXPECT_EQ(log.find("Web process ended"), std::string::npos) << log;
    expectTreeUnderTheCap(*program, sampler, "sixteen PNGs, eight WebPs, an AVIF, an animated WebP");
    program.reset();
}

// A note's HTML block whose script asks for one picture 48 times, each under a name of its own:
// the picture is decoded once (and given under as many names as the frames' pictures may decode
// to together: the page holds a copy for each). Then a block that makes 48 pictures of it, each
// different: they are decoded a few at a time, and the frame is refused the pictures past what
// the frames' pictures may decode to together. The tree stays small both times.
TEST_F(PictureBudgetTest, ABlockAskingForPicturesAgainAndAgainIsBounded) {
    // A grey PNG of 3600 × 2700: 39 MB as a page would decode it at that size.
    const std::string url = pngDataURL(greyPNGs(3600, 2700, 1).front());
    const auto once = file("once.md", "# One picture\n\n" + blockAskingAgain(url, false) + "\nAfter.\n");
    auto program = launch({once.string()});
    auto sampler = std::make_unique<TreeSampler>(program->pid());
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    // The block's frame loads once it comes near the screen.
    keyboard.press({XK_Control_L}, XK_End);
    ASSERT_TRUE(program->logs("Picture decode ended: decoded, ")) << program->log();
    // Every request was answered (none is running), and none failed.
    ASSERT_TRUE(program->running()) << program->log();
    EXPECT_EQ(count(program->log(), "Picture decode started"), 1u) << program->log();
    EXPECT_EQ(program->log().find("image load failed"), std::string::npos) << program->log();
    expectTreeUnderTheCap(*program, *sampler, "a block asking for one picture 48 times");
    program.reset();

    // 48 different pictures: the picture's bytes with a byte more after its end each time.
    const auto many = file("many.md", "# Many pictures\n\n" + blockAskingAgain(url, true) + "\nAfter.\n");
    program = launch({many.string()});
    sampler = std::make_unique<TreeSampler>(program->pid());
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    keyboard.press({XK_Control_L}, XK_End);
    ASSERT_TRUE(program->logs("frame picture refused: the frames' pictures would decode to more than 128 MiB"))
        << program->log();
    ASSERT_TRUE(program->running()) << program->log();
    EXPECT_EQ(program->log().find("Web process ended"), std::string::npos) << program->log();
    expectTreeUnderTheCap(*program, *sampler, "a block making 48 different pictures");
}

// Export as PDF of a note of four PNGs of 7000 × 7000, eight 34-byte WebPs of 6500 × 6500, an
// animated WebP too large to decode and a picture that is not there: the PDF is written with every
// picture that fits, the window says which two were left out and why, and the tree stays small.
TEST_F(PictureBudgetTest, ExportOfManyLargePicturesSaysWhatItLeftOut) {
    const auto pngs = greyPNGs(7000, 7000, 4);
    std::string note = "# Export\n\n";
    for (std::size_t i = 0; i < pngs.size(); ++i) {
        file("grey-" + std::to_string(i) + ".png", pngs[i]);
        note += "![](grey-" + std::to_string(i) + ".png)\n\n";
    }
    for (int i = 0; i < 8; ++i) {
        file("flat-" + std::to_string(i) + ".webp",
             penvarro::test::webpOfOneColour(6500, 6500, 0xFF406080u + std::uint32_t(i) * 0x10));
        note += "![](flat-" + std::to_string(i) + ".webp)\n\n";
    }
    file("moving.webp", penvarro::test::animatedWebP(10000, 10000, 16));
    note += "![](moving.webp)\n\n![](gone.png)\n\nThe end.\n";
    const auto exported = file("export.md", note);
    const penvarro::test::TempDir out(penvarro::test::TempDir::Reach::everyUser);
    const auto pdf = out / "export.pdf";

    auto program = launch({exported.string()});
    TreeSampler sampler(program->pid());
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const Window main = keyboard.windowsOf(program->pid()).front();
    ASSERT_NO_FATAL_FAILURE(exportThroughChooser(*program, main, pdf));
    ASSERT_TRUE(program->logs("PDF export left out 2 pictures: moving.webp (tooLarge), gone.png (notFound)"))
        << program->log();
    // The window says so: an alert over it.
    EXPECT_TRUE(eventually([&] { return keyboard.windowsOf(program->pid()).size() == 2 || !program->running(); }))
        << program->log();
    PopplerDocument* doc = penvarro::test::openPDF(pdf);
    ASSERT_NE(doc, nullptr);
    int images = 0;
    for (int i = 0; i < poppler_document_get_n_pages(doc); ++i) {
        PopplerPage* page = poppler_document_get_page(doc, i);
        GList* mapping = poppler_page_get_image_mapping(page);
        images += static_cast<int>(g_list_length(mapping));
        poppler_page_free_image_mapping(mapping);
        g_object_unref(page);
    }
    g_object_unref(doc);
    EXPECT_EQ(images, 12) << "every picture that fits is in the PDF";
    ASSERT_TRUE(program->running()) << program->log();
    expectTreeUnderTheCap(*program, sampler, "export of four PNGs and eight WebPs");
}

} // namespace pictureBudgetEndToEndTests
