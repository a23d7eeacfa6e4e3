#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PDFTestSupport.h"
#include "TestSupport.h"
#include "preview/PDFDocument.h"
#include "preview/PDFImageScan.h"

namespace pDFImageScanTests {

using penvarro::preview::PDFDocument;
using penvarro::preview::PDFImageScan;

namespace {

// What the image dictionaries of a file declare, however they are written.
TEST(PDFImageScanTest, FindsEveryImageObjectsDeclaredSize) {
    struct Case {
        const char* name;
        std::string bytes;
        std::int64_t largest;
        int images;
        bool unreadable;
        bool oversized;
    };
    const std::vector<Case> cases{
        {"no image", "1 0 obj << /Type /Page >> endobj", 0, 0, false, false},
        {"small image", "4 0 obj << /Subtype /Image /Width 640 /Height 480 >> stream\nxx\nendstream endobj", 307200, 1,
         false, false},
        {"image bomb", "4 0 obj<</Subtype/Image/Width 32000/Height 32000/Length 2>>stream\nxx\nendstream endobj",
         1'024'000'000, 1, false, true},
        {"escaped names", "<< /Sub#74ype /Im#61ge /W#69dth 20000 /Height 20000 >>", 400'000'000, 1, false, true},
        {"sizes by reference",
         "5 0 obj 30000 endobj 6 0 obj\n30000\nendobj <</Subtype/Image/Width 5 0 R/Height 6 0 R>>", 900'000'000, 1,
         false, true},
        {"reference to nowhere", "<< /Subtype /Image /Width 9 0 R /Height 10 >>", 0, 1, true, true},
        {"nested dictionary and arrays",
         "<< /Subtype /Image /DecodeParms << /Width 1 /Columns 5 >> /Decode [0 1] /Width 12000 /Height 9000 >>",
         108'000'000, 1, false, true},
        {"a string that looks like a key", "<< /Subtype /Image /Title (/Width 99999) /Width 10 /Height 10 >>", 100, 1,
         false, false},
        {"not an image", "<< /Subtype /Form /Width 99999 /Height 99999 >>", 0, 0, false, false},
        {"two images, the larger counts",
         "<< /Subtype /Image /Width 10 /Height 10 >> << /Subtype /Image /Width 100 /Height 300 >>", 30000, 2, false,
         false},
    };
    for (const auto& c : cases) {
        const auto found = PDFImageScan::scan(c.bytes);
        EXPECT_EQ(found.largestImagePixels, c.largest) << c.name;
        EXPECT_EQ(found.imageCount, c.images) << c.name;
        EXPECT_EQ(found.hasUnreadableSize, c.unreadable) << c.name;
        EXPECT_EQ(found.hasOversizedImage(), c.oversized) << c.name;
    }
}

// A page that draws an image too large to decode is marked (and so never rendered); the others
// and the pages of a file with small images are not.
TEST(PDFImageScanTest, TheDocumentMarksOnlyPagesThatDrawAnOversizedImage) {
    for (bool indirect : {false, true}) {
        auto bomb = PDFDocument::fromBytes(penvarro::test::imageBombPDF(12000, 4, 2, indirect));
        ASSERT_TRUE(bomb) << indirect;
        ASSERT_EQ(bomb->pageCount(), 4);
        EXPECT_FALSE(bomb->pageHasOversizedImage(0));
        EXPECT_FALSE(bomb->pageHasOversizedImage(1));
        EXPECT_TRUE(bomb->pageHasOversizedImage(2)) << indirect;
        EXPECT_FALSE(bomb->pageHasOversizedImage(3));
        EXPECT_FALSE(bomb->pageHasOversizedImage(4));
    }
    auto small = PDFDocument::fromBytes(penvarro::test::imageBombPDF(300, 2, 0));
    ASSERT_TRUE(small);
    EXPECT_FALSE(small->pageHasOversizedImage(0));
}

} // namespace

} // namespace pDFImageScanTests
