// Images whose files understate their pixels, through the built program: each is refused where
// the program would decode it (a PDF page, the editor's page, the image viewer), and the peak
// memory of the program and its WebKit processes stays low. Web images come from a server on
// 127.0.0.1.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "../../preview/PDFTestSupport.h"
#include "../LocalHTTPServer.h"
#include "AppEndToEndSupport.h"
#include "../../editor/PictureFixtures.h"

#include <glib.h>

namespace pixelGateEndToEndTests {

namespace {

std::string littleEndian16(std::uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8)};
}

// A GIF whose logical screen says 1 × 1 and whose only frame is `side` × `side`.
std::string gifWithLargeFrame(std::uint32_t side) {
    return "GIF89a" + littleEndian16(1) + littleEndian16(1) + std::string(3, '\0') + "," + littleEndian16(0) +
           littleEndian16(0) + littleEndian16(side) + littleEndian16(side) + std::string("\0\2\1\x44\0;", 6);
}

// The header of a PNG of `side` × `side` pixels.
std::string pngHeader(std::uint32_t side) {
    using penvarro::test::bigEndian32, penvarro::test::pngChunk;
    return std::string("\x89PNG\r\n\x1a\n", 8) +
           pngChunk("IHDR", bigEndian32(side) + bigEndian32(side) + std::string("\x08\x02\x00\x00\x00", 5));
}

std::string base64(const std::string& bytes) {
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string out(encoded);
    g_free(encoded);
    return out;
}

std::string percentEncoded(const std::string& bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : bytes) out += {'%', digits[c >> 4], digits[c & 0xF]};
    return out;
}

// A real grey PNG of `side` × `side` black pixels: a few hundred kilobytes that decode to side²
// bytes and more.
std::string pngBomb(std::uint32_t side) {
    using penvarro::test::bigEndian32, penvarro::test::pngChunk;
    const std::string header = bigEndian32(side) + bigEndian32(side) + std::string("\x08\x00\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) +
           pngChunk("IDAT", penvarro::test::deflatedZeros(std::uint64_t{side} * (side + 1))) + pngChunk("IEND", "");
}

// A GIF of `bytes` bytes whose only frame is `side` × `side` on a screen of 1 × 1 (a comment
// fills it up).
std::string gifOfOneLargeFrame(std::uint32_t side, std::size_t bytes) {
    const std::string head = "GIF89a" + littleEndian16(1) + littleEndian16(1) + std::string(3, '\0');
    const std::string frame = "," + littleEndian16(0) + littleEndian16(0) + littleEndian16(side) +
                              littleEndian16(side) + std::string("\0\2\1\x44\0;", 6);
    const std::size_t room = bytes - head.size() - frame.size() - 4; // "!\xfe", the length and the end
    return head + "!\xfe" + static_cast<char>(room) + std::string(room, 'x') + std::string(1, '\0') + frame;
}

// A 10 × 10 SVG drawing the image at `url`.
std::string svgShowing(const std::string& url) {
    return "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><image width='10' height='10' href=\"" +
           url + "\"/></svg>";
}

struct PixelGateTest : AppEndToEndTest {
    // Records and checks the peak resident memory of the program and its WebKit processes.
    void expectPeakMemoryBelowOneAndAHalfGiB(Program& program) {
        const long peak = processTreePeakKilobytes(program.pid());
        RecordProperty("peakKilobytes", static_cast<int>(peak));
        std::printf("peak resident memory of the program and its processes: %ld kB\n", peak);
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, 1536 * 1024) << "peak resident memory of the program and its processes, in kB";
    }

    // Waits, answering the local server meanwhile, until the log holds `text`.
    static bool logsServing(Program& program, const std::string& text) {
        return eventuallyServing([&] { return program.log().find(text) != std::string::npos || !program.running(); }) &&
               program.log().find(text) != std::string::npos;
    }
};

// Each way a PDF hides a 12000 × 12000 image from a reading of its image objects (inline in
// compressed contents, after a stray "stream", a subtype by reference): the page is marked and
// never drawn, and memory stays low while every page is shown.
TEST_F(PixelGateTest, APDFsHiddenImageKeepsItsPageFromBeingDrawn) {
    using penvarro::test::HiddenImage;
    const std::vector<std::pair<HiddenImage, std::string>> cases{{HiddenImage::inlineImage, "inline.pdf"},
                                                                 {HiddenImage::bareStream, "stray-stream.pdf"},
                                                                 {HiddenImage::referencedType, "referenced.pdf"}};
    for (const auto& [how, name] : cases) {
        std::ofstream(files / name, std::ios::binary) << penvarro::test::hiddenImagePDF(how, 12000);
        auto program = launch({(files / name).string()});
        ASSERT_TRUE(program->logs("[PDFView] Showing " + name + ": 1 pages")) << name << program->log();
        ASSERT_TRUE(program->logs("PDF declares an image of 144000000 pixels; its pages with images are not rendered"))
            << name << program->log();
        ASSERT_TRUE(program->running()) << name << program->log();
        expectPeakMemoryBelowOneAndAHalfGiB(*program);
    }
}

// A note showing a GIF whose screen says 1 × 1 over a 23000 × 23000 frame, SVGs holding such a
// picture in data: URLs spelled ";BASE64,", with a character reference or percent-encoded, and
// the GIF again from the web and inline: the editor's page is given none of them, and the
// program with its WebKit processes stays small.
TEST_F(PixelGateTest, TheEditorsPageIsGivenNoImageThatUnderstatesItsPixels) {
    const std::string gif = gifWithLargeFrame(23000);
    const std::string png = pngHeader(23000);
    std::ofstream(files / "screen.gif", std::ios::binary) << gif;
    std::ofstream(files / "upper.svg") << svgShowing("data:image/png;BASE64," + base64(png));
    std::ofstream(files / "entity.svg") << svgShowing("data:image/png;base&#54;4," + base64(png));
    std::ofstream(files / "percent.svg") << svgShowing("data:image/png%3Bbase64%2C" + base64(png));
    std::ofstream(files / "raw.svg") << svgShowing("data:image/png," + percentEncoded(png));
    penvarro::test::LocalHTTPServer server;
    server.respond(404, "", "image/gif");
    server.respondAt("/remote.gif", 200, gif);
    const auto note = file("note.md", "# Pictures\n\n![a](screen.gif)\n\n![b](upper.svg)\n\n![c](entity.svg)\n\n"
                                      "![d](percent.svg)\n\n![e](raw.svg)\n\n![f](" +
                                          server.url("/remote.gif") + ")\n\n![g](data:image/gif;base64," + base64(gif) +
                                          ")\n");
    auto program = launch({note.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const std::vector<std::string> refused{
        "screen.gif", "upper.svg", "entity.svg", "percent.svg", "raw.svg", server.url("/remote.gif"), "<data: URL>"};
    for (const auto& name : refused) {
        ASSERT_TRUE(logsServing(*program, name + ": 23000 x 23000 pixels, more than")) << name << program->log();
    }
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests().front().path, "/remote.gif");
    ASSERT_TRUE(program->running()) << program->log();
    EXPECT_EQ(program->log().find("Web process ended"), std::string::npos) << program->log();
    expectPeakMemoryBelowOneAndAHalfGiB(*program);
}

// The image viewer opens an SVG holding a 23000 × 23000 PNG (as a 10 × 10 drawing) and a GIF
// whose frame is larger than its screen: it shows why it cannot, without decoding either.
TEST_F(PixelGateTest, TheImageViewerRefusesPicturesHiddenInsideAFile) {
    std::ofstream(files / "holder.svg") << svgShowing("data:image/png;base64," + base64(pngHeader(23000)));
    std::ofstream(files / "screen.gif", std::ios::binary) << gifWithLargeFrame(23000);
    auto program = launch({(files / "holder.svg").string()});
    ASSERT_TRUE(program->logs("[ImageView] Cannot load image holder.svg: an SVG holding an image of 23000 × 23000 "
                              "pixels, beyond what is decoded"))
        << program->log();
    ASSERT_TRUE(program->running()) << program->log();
    expectPeakMemoryBelowOneAndAHalfGiB(*program);
    program.reset();
    program = launch({(files / "screen.gif").string()});
    ASSERT_TRUE(program->logs("[ImageView] Cannot load image screen.gif: 23000 × 23000 pixels, beyond what is decoded"))
        << program->log();
    expectPeakMemoryBelowOneAndAHalfGiB(*program);
}

// An SVG drawing a 23000 × 23000 PNG (a real one, 700 kB) at 10 × 10, its data: URL spelled so
// that no reading of the text finds it: `&#0000000000058;`-style references, a media type with a
// parameter of 1,100 characters, a DTD entity holding "data:image/png;base64,".
std::string svgWithReferences(const std::string& png) {
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='10' "
           "height='10'><image width='10' height='10' "
           "xlink:href=\"data&#0000000000058;image/png;base64&#0000000000044;" +
           base64(png) + "\"/></svg>";
}
std::string svgWithLongParameter(const std::string& png) {
    return svgShowing("data:image/png;x=" + std::string(1100, 'a') + ";base64," + base64(png));
}
std::string svgWithEntity(const std::string& png) {
    return "<?xml version='1.0'?>\n<!DOCTYPE svg [<!ENTITY picture \"data:image/png;base64,\">]>\n"
           "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='10' "
           "height='10'><image width='10' height='10' xlink:href=\"&picture;" +
           base64(png) + "\"/></svg>";
}

// Whether a line of `log` says the image named `name` (its path ends so) was not given to the page.
bool readFailed(const std::string& log, const std::string& name) {
    for (std::size_t at = log.find("image read failed: "); at != std::string::npos;
         at = log.find("image read failed: ", at + 1)) {
        const auto line = log.substr(at, log.find('\n', at) - at);
        if (line.find(name + ": ") != std::string::npos) return true;
    }
    return false;
}

// A note showing each of those SVGs, and the first over http through a redirect: none reaches
// the page as an SVG or as the picture inside it; each shows the placeholder (too large where the
// decoder ended at its cap), and the program with its WebKit and decoder processes stays small.
TEST_F(PixelGateTest, SVGsHidingAPictureReachThePageOnlyAsAPlaceholder) {
    const std::string png = pngBomb(23000);
    std::ofstream(files / "references.svg") << svgWithReferences(png);
    std::ofstream(files / "parameter.svg") << svgWithLongParameter(png);
    std::ofstream(files / "entity.svg") << svgWithEntity(png);
    std::ofstream(files / "plain.svg") << "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><rect "
                                          "width='10' height='10' fill='#2a6'/></svg>";
    penvarro::test::LocalHTTPServer server;
    server.respond(404, "", "image/svg+xml");
    server.respondAt("/moved.svg", 302, "", {{"Location", "/references.svg"}});
    server.respondAt("/references.svg", 200, svgWithReferences(png));
    const std::string remote = server.url("/moved.svg");
    const auto note = file("note.md",
                           "# Drawings\n\n![a](references.svg)\n\n![b](parameter.svg)\n\n![c](entity.svg)\n\n"
                           "![d](" +
                               remote + ")\n\n![e](plain.svg)\n");
    auto program = launch({note.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    // The one no reading can size is not found; those the decoder ends at its cap are too large
    // (at its time limit, not found).
    ASSERT_TRUE(logsServing(*program, "Image placeholder for entity.svg: Image not found")) << program->log();
    EXPECT_TRUE(readFailed(program->log(), "entity.svg"));
    for (const std::string name : {"references.svg", "parameter.svg", remote.c_str()}) {
        ASSERT_TRUE(logsServing(*program, "Image placeholder for " + name + ": Image ")) << name << program->log();
        const auto log = program->log();
        EXPECT_TRUE(log.find("Image placeholder for " + name + ": Image too large to show") != std::string::npos ||
                    log.find("Image placeholder for " + name + ": Image not found") != std::string::npos)
            << name << log;
        EXPECT_TRUE(readFailed(log, name)) << name;
    }
    // What no reading of the text refuses is drawn by the decoder, which ends at its cap (or its
    // time limit), never by the page.
    EXPECT_NE(program->log().find("references.svg: the decoder ended: "), std::string::npos) << program->log();
    ASSERT_TRUE(program->running()) << program->log();
    EXPECT_EQ(program->log().find("Web process ended"), std::string::npos) << program->log();
    EXPECT_EQ(program->log().find("plain.svg: "), std::string::npos) << "a plain drawing shows " << program->log();
    expectPeakMemoryBelowOneAndAHalfGiB(*program);
}

// A note's HTML block of 1,079 bytes with a 250-byte GIF whose one frame is 23000 × 23000, in each
// form a block shows pictures in: <img>; a CSS background-image; srcset, <picture> and an SVG
// <image>. The frame is given none of the pictures, and the program with
// its WebKit processes stays small.
TEST_F(PixelGateTest, AnHTMLBlocksPicturesReachItsFrameOnlyUnderTheCap) {
    const std::string gif = "data:image/gif;base64," + base64(gifOfOneLargeFrame(23000, 250));
    ASSERT_EQ(gifOfOneLargeFrame(23000, 250).size(), 250u);
    const std::vector<std::pair<std::string, std::string>> blocks{
        {"img", "<div class=\"card\">\n<img src=\"" + gif + "\" alt=\"a map\" width=\"200\">\n</div>"},
        {"background",
         "<div class=\"card\" style=\"width:200px;height:120px;background-image:url('" + gif + "')\">\n</div>"},
        {"sources", "<div class=\"card\">\n<img srcset=\"" + gif +
                        " 1x\" alt=\"\" width=\"60\">\n<picture><source srcset=\"" + gif +
                        "\"><img alt=\"\" width=\"60\"></picture>\n<svg width=\"60\" height=\"60\"><image href=\"" +
                        gif + "\" width=\"60\" height=\"60\"/></svg>\n</div>"},
    };
    for (const auto& [form, block] : blocks) {
        std::string
            text = "# A card\n\n" + block +
                   "\n<script>document.querySelector('.card').dataset.ran = '1'</script>\n\nAfter the card.\n\n";
        if (text.size() < 1079) text += std::string(1079 - text.size() - 1, 'z') + "\n";
        const auto note = file(form + ".md", text);
        auto program = launch({note.string()});
        ASSERT_TRUE(editorFocused(*program)) << form << program->log();
        ASSERT_TRUE(logsServing(*program, "image read failed: <data: URL>: 23000 x 23000 pixels, more than"))
            << form << program->log();
        ASSERT_TRUE(program->running()) << form << program->log();
        EXPECT_EQ(program->log().find("Web process ended"), std::string::npos) << form << program->log();
        std::printf("%s: ", form.c_str());
        expectPeakMemoryBelowOneAndAHalfGiB(*program);
    }
}

// A GIF whose 23000 × 23000 frame no reading of its blocks finds (the scan passes it as 1 × 1),
// shown by a note as a file and by a note's HTML block inline: the page is given only what the
// capped decoder made of it, so each shows the placeholder, a normal picture beside them shows,
// and the program with its WebKit and decoder processes stays small.
TEST_F(PixelGateTest, ARasterWhoseFrameTheScanMissesReachesThePageOnlyAsAPlaceholder) {
    const std::string hidden = penvarro::test::gifWithHiddenFrame(23000);
    std::ofstream(files / "hidden.gif", std::ios::binary) << hidden;
    std::ofstream(files / "shot.png", std::ios::binary) << penvarro::test::pictureFile("png", 64, 48, 0xE0157A);
    const auto note = file("note.md", "# Pictures\n\n![a](hidden.gif)\n\n![b](shot.png)\n\n<div class=\"card\">\n<img "
                                      "src=\"data:image/gif;base64," +
                                          base64(hidden) + "\" alt=\"a map\" width=\"200\">\n</div>\n\nAfter.\n");
    auto program = launch({note.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    ASSERT_TRUE(logsServing(*program, "Image placeholder for hidden.gif: Image not found")) << program->log();
    EXPECT_TRUE(readFailed(program->log(), "hidden.gif")) << program->log();
    ASSERT_TRUE(logsServing(*program, "image read failed: <data: URL>: ")) << program->log();
    // The frame's picture is refused by the decoder, not by the scan.
    EXPECT_EQ(program->log().find("<data: URL>: 1 x 1"), std::string::npos) << program->log();
    ASSERT_TRUE(program->running()) << program->log();
    EXPECT_EQ(program->log().find("Web process ended"), std::string::npos) << program->log();
    EXPECT_EQ(program->log().find("shot.png: "), std::string::npos) << "a normal picture shows " << program->log();
    expectPeakMemoryBelowOneAndAHalfGiB(*program);
}

} // namespace

} // namespace pixelGateEndToEndTests
