// A PDF in the decoder program, as the viewer, the search, export and print use it: pages drawn,
// text found and selected, pages composed; the layouts of HostilePDFs.h end their decoder at the
// memory cap on the page that draws the bomb while the other page is drawn by a new one; a decoder
// that hangs ends the opening at the time limit.
#include "preview/PDFRenderSession.h"
#include "HostilePDFs.h"
#include "PDFTestSupport.h"
#include "TestSupport.h"
#include "LogLines.h"

#include <gtest/gtest.h>

#include <cstring>

namespace pDFRenderSessionTests {

using namespace penvarro;
using namespace penvarro::preview;
using platform::DecodeOutcome;

namespace {

// Below what each layout asks for (a gigabyte and more), above what a page of text needs.
platform::DecoderLimits lowCap() {
    platform::DecoderLimits limits;
    limits.addressSpaceBytes = std::uint64_t{768} << 20;
    return limits;
}

// The pixel at (x, y) of a region, as 0xAARRGGBB.
std::uint32_t pixelAt(const PDFRenderedRegion& region, int x, int y) {
    std::uint32_t value = 0;
    std::memcpy(&value, region.pixels.data() + (static_cast<std::size_t>(y) * region.width + x) * 4, 4);
    return value;
}

// How many PDF decoders `capture` saw start.
std::size_t decoderStarts(const platform::LogCapture& capture) {
    return test::countLogLines(capture, "Decoder", "Decoder pdf started");
}

} // namespace

TEST(PDFRenderSessionTest, DrawsFindsAndSelectsThroughOneDecoder) {
    test::TempDir dir;
    test::writeBoxPDF(dir / "boxes.pdf", 2, 1, 0, 0);
    platform::LogCapture capture;
    PDFRenderSession session(test::fileBytes(dir / "boxes.pdf"), false);
    auto opened = session.open();
    ASSERT_TRUE(opened);
    ASSERT_EQ(opened->pageSizes.size(), 2u);
    EXPECT_EQ(opened->pageSizes[0], (PDFPageSize{612, 792}));

    // The red square runs from 72 to 272 points: at 0.5 pixels a point, 36 to 136.
    auto region = session.render(1, 0, 0, 200, 200, 0.5, false);
    ASSERT_EQ(region.outcome, DecodeOutcome::decoded);
    ASSERT_EQ(region.pixels.size(), 200u * 200u * 4u);
    EXPECT_EQ(pixelAt(region, 80, 80), 0xFFFF0000u);
    EXPECT_EQ(pixelAt(region, 10, 10), 0xFFFFFFFFu);
    // A region further in: the same square, moved.
    region = session.render(1, 40, 40, 20, 20, 0.5, false);
    ASSERT_EQ(region.outcome, DecodeOutcome::decoded);
    EXPECT_EQ(pixelAt(region, 0, 0), 0xFFFF0000u);

    auto found = session.find(1, "PAGE 2", false);
    ASSERT_EQ(found.outcome, DecodeOutcome::decoded);
    ASSERT_EQ(found.matches.size(), 1u);
    EXPECT_EQ(found.matches[0].page, 1);
    EXPECT_TRUE(session.find(1, "PAGE 2", true).matches.empty());

    auto selected = session.select(0, 60, 300, 300, 330);
    ASSERT_EQ(selected.outcome, DecodeOutcome::decoded);
    EXPECT_EQ(selected.text, "page 1");
    EXPECT_FALSE(selected.boxes.empty());

    EXPECT_EQ(session.render(5, 0, 0, 10, 10, 1, false).outcome, DecodeOutcome::refused);
    EXPECT_EQ(decoderStarts(capture), 1u);
}

// Every layout: the page that draws the bomb ends its decoder at the cap, and says so again
// without starting another; the first page is drawn by a new decoder, which opens the file again.
TEST(PDFRenderSessionTest, EachHostileLayoutEndsItsDecoderAtTheCap) {
    for (const auto& [how, name] : test::hostilePDFNames()) {
        platform::LogCapture capture;
        PDFRenderSession session(test::hostilePDF(how), false, lowCap());
        auto opened = session.open();
        ASSERT_TRUE(opened) << name;
        ASSERT_EQ(opened->pageSizes.size(), 2u) << name;
        EXPECT_EQ(session.render(1, 0, 0, 256, 256, 1.5, false).outcome, DecodeOutcome::memoryCap) << name;
        const auto starts = decoderStarts(capture);
        EXPECT_EQ(session.render(1, 256, 0, 256, 256, 1.5, false).outcome, DecodeOutcome::memoryCap) << name;
        EXPECT_EQ(decoderStarts(capture), starts) << name;
        auto first = session.render(0, 0, 0, 256, 256, 1.5, false);
        EXPECT_EQ(first.outcome, DecodeOutcome::decoded) << name;
        EXPECT_EQ(decoderStarts(capture), starts + 1) << name;
        EXPECT_EQ(session.find(0, "First page", false).matches.size(), 1u) << name;
    }
}

// A decoder that never answers: the opening ends at the time limit and the file is unreadable.
TEST(PDFRenderSessionTest, ADecoderThatHangsEndsTheOpeningAtTheTimeLimit) {
    test::TempDir dir;
    test::writeBoxPDF(dir / "boxes.pdf", 1, 1, 0, 0);
    platform::DecoderLimits limits;
    limits.timeLimit = std::chrono::milliseconds(300);
    PDFRenderSession session(test::fileBytes(dir / "boxes.pdf"), false, limits,
                             std::vector<std::string>{"/bin/sh", "-c", "exec sleep 1000"});
    auto opened = session.open();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), PDFLoadError::unreadable);
}

// Pages of two files drawn onto new pages, moved and scaled, with a link; a source without the
// page asked for is unusable; a page whose contents decode to 2.1 GB ends the decoder at the cap.
TEST(PDFRenderSessionTest, ComposesPagesOfOtherFiles) {
    test::TempDir dir;
    test::writeTextPDF(dir / "a.pdf", {{"alpha"}, {"beta"}});
    test::writeTextPDF(dir / "b.pdf", {{"gamma"}});
    std::vector<PDFComposeSource> sources{{test::fileBytes(dir / "a.pdf"), 2}, {test::fileBytes(dir / "b.pdf"), 0}};
    PDFComposedPage page;
    page.width = 300;
    page.height = 400;
    page.clipWidth = 300;
    page.clipHeight = 400;
    page.scaleX = page.scaleY = 0.5;
    std::vector<PDFComposedPage> pages{page, page};
    pages[0].sourcePage = 1;
    pages[1].source = 1;
    pages[1].links = {"uri='https://example.com/' rect=[10 10 50 20]"};
    auto composed = composePDF(sources, pages, PDFComposeFormat::pdf);
    ASSERT_EQ(composed.outcome, DecodeOutcome::decoded) << composed.reason;
    PDFRenderSession check(composed.bytes, false);
    auto opened = check.open();
    ASSERT_TRUE(opened);
    ASSERT_EQ(opened->pageSizes.size(), 2u);
    EXPECT_EQ(opened->pageSizes[0], (PDFPageSize{300, 400}));
    EXPECT_EQ(check.find(0, "beta", false).matches.size(), 1u);
    EXPECT_EQ(check.find(1, "gamma", false).matches.size(), 1u);
    EXPECT_NE(composed.bytes.find("https://example.com/"), std::string::npos);

    pages[1].sourcePage = 3;
    composed = composePDF(sources, pages, PDFComposeFormat::postScript);
    EXPECT_EQ(composed.outcome, DecodeOutcome::refused);
    EXPECT_EQ(composed.reason.rfind(platform::decoder::kComposeUnusable, 0), 0u) << composed.reason;
    sources[0].expectedPages = 3;
    pages[1].sourcePage = 0;
    EXPECT_EQ(composePDF(sources, pages, PDFComposeFormat::pdf).outcome, DecodeOutcome::refused);

    std::vector<PDFComposedPage> bombPage{page};
    bombPage[0].sourcePage = 1;
    EXPECT_EQ(
        composePDF({{test::hostilePDF(test::HostilePDF::jpxContents), 0}}, bombPage, PDFComposeFormat::pdf, lowCap())
            .outcome,
        DecodeOutcome::memoryCap);
}

} // namespace pDFRenderSessionTests
