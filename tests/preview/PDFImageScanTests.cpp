/*
 * Checks how declared image sizes are found in PDF bytes and how a page that draws too large an
 * image gets marked. The table tests pass hand-written fragments straight to PDFImageScan::scan
 * and compare the pixel count and flags it returns. The document tests go the longer way: openPDF
 * writes the bytes to a file, loads it, and the test asks pageFailure for a page by its zero-based
 * index. The tests share no state, since each builds its own bytes and each load gets its own
 * directory.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PDFTestSupport.h"
#include "TestSupport.h"
#include "platform/Async.h"
#include "preview/PDFDocument.h"
#include "preview/PDFImageScan.h"

namespace pDFImageScanTests {

using penvarro::preview::PDFDocument;
using penvarro::preview::PDFImageScan;
using penvarro::preview::PDFPageFailure;

namespace {

// Opens `bytes` as the program opens a PDF: from a file, read in the background.
std::shared_ptr<PDFDocument> openPDF(const std::string& bytes) {
    // The directory object must outlive the load, which reads the file in the background;
    // runBlocking waits inside this scope, so it does. Callers use the document after the
    // directory object is gone.
    penvarro::test::TempDir dir;
    auto loaded = penvarro::platform::runBlocking(
        PDFDocument::load(penvarro::platform::FileURL(dir.write("document.pdf", bytes))));
    // A failed load becomes a null pointer, so callers assert on the result before they call
    // anything on it.
    return loaded ? *loaded : nullptr;
}

// What the image dictionaries of a file declare, however they are written.
TEST(PDFImageScanTest, FindsEveryImageObjectsDeclaredSize) {
    // A size that cannot be read also counts as oversized: "reference to nowhere" expects 0 pixels
    // but both flags set. A new row with unreadable true therefore needs oversized true as well.
    struct Case {
        const char* name;
        std::string bytes;
        std::int64_t largest;
        int images;
        bool unreadable;
        bool oversized;
    };
    // The largest size accepted here is 640 × 480 = 307,200 pixels and the smallest refused is
    // 12000 × 9000 = 108,000,000, so these rows do not pin down the exact limit. In the nested
    // row, taking the inner /Width 1 would give 1 × 9000 = 9,000 and the image would pass as
    // small.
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
        // The fragments have no header, cross-reference table or trailer, so the scan has to work
        // from the raw bytes alone.
        const auto found = PDFImageScan::scan(c.bytes);
        EXPECT_EQ(found.largestImagePixels, c.largest) << c.name;
        EXPECT_EQ(found.imageCount, c.images) << c.name;
        EXPECT_EQ(found.hasUnreadableSize, c.unreadable) << c.name;
        EXPECT_EQ(found.hasOversizedImage(), c.oversized) << c.name;
    }
}

// Images that poppler draws but a reading of image objects alone misses: inline in compressed
// contents, after a stray "stream" keyword, with a subtype by reference; and objects a
// cross-reference table may find inside another stream's data.
TEST(PDFImageScanTest, FindsImagesWrittenInlineOrHiddenFromASimpleReading) {
    using penvarro::test::HiddenImage, penvarro::test::hiddenImagePDF, penvarro::test::deflated;
    // Writes each byte as two digits and a space, so 'B' becomes "42 ", and ends with the '>' that
    // closes hexadecimal data. The loop variable is unsigned because a negative char would index
    // outside the digits.
    const auto hex = [](const std::string& bytes) {
        static constexpr char digits[] = "0123456789abcdef";
        std::string out;
        for (const unsigned char c : bytes) out += {digits[c >> 4], digits[c & 0xF], ' '};
        return out + ">";
    };
    // Filler that follows the image in the cut-short case. The numbers vary (0, 7919, 5831, ...)
    // so that the text does not compress to almost nothing, and half of the compressed bytes still
    // reach past the image at the front.
    std::string lines;
    for (int i = 0; i < 2000; ++i) lines += "\n" + std::to_string(i * 7919 % 10007) + " 0 m";
    const auto cutShort = [](const std::string& bytes) { return bytes.substr(0, bytes.size() / 2); };
    // ASCII85 as writers make it: groups of four bytes as five characters, the last group short.
    const auto ascii85 = [](const std::string& bytes) {
        std::string out;
        for (std::size_t at = 0; at < bytes.size(); at += 4) {
            const std::size_t n = std::min<std::size_t>(4, bytes.size() - at);
            std::uint32_t tuple = 0;
            // A short last group is filled up with zero bytes on the right, so the division below
            // works on a full 32-bit value.
            for (std::size_t i = 0; i < 4; ++i) tuple = (tuple << 8) | (i < n ? std::uint8_t(bytes[at + i]) : 0);
            char group[5];
            // The remainders come out lowest digit first, so the group is filled from its end.
            for (int i = 4; i >= 0; --i) {
                group[i] = static_cast<char>('!' + tuple % 85);
                tuple /= 85;
            }
            // A group of n bytes is written as n + 1 characters, which tells a decoder how many
            // bytes to keep: a lone 'x' becomes "GQ". The length is passed because the array has
            // no terminating zero.
            out.append(group, n + 1);
        }
        return out + "~>";
    };
    // /Length counts the data only, not the line breaks around it. It is taken from the data as
    // given, so for the cut-short case it matches the shortened bytes.
    const auto stream = [](const std::string& dictionary, const std::string& data) {
        return "<<" + dictionary + " /Length " + std::to_string(data.size()) + ">>stream\n" + data + "\nendstream";
    };
    struct Case {
        const char* name;
        std::string bytes;
        std::int64_t largest;
        bool unreadable;
        bool oversized;
    };
    const std::int64_t bomb = std::int64_t{32000} * 32000;
    // A real size loses its fraction: 20000.5 × 20000 is expected as 400,000,000, not 400,010,000.
    // A subtype whose reference leads nowhere still counts as an image, while one that leads to
    // /Form does not. Contents that cannot be decoded give 0 pixels but are unreadable, hence
    // oversized; data cut short is judged by what could be inflated. The JPEG row would turn
    // unreadable or change its 8 × 8 = 64 pixels if its data were searched for inline images. The
    // 90000 × 90000 product needs 64 bits.
    const std::vector<Case> cases{
        {"inline image in compressed contents", hiddenImagePDF(HiddenImage::inlineImage, 32000), bomb, false, true},
        {"image after a bare stream keyword", hiddenImagePDF(HiddenImage::bareStream, 32000), bomb, false, true},
        {"subtype given by reference", hiddenImagePDF(HiddenImage::referencedType, 32000), bomb, false, true},
        {"small inline image", hiddenImagePDF(HiddenImage::inlineImage, 64), 64 * 64, false, false},
        {"inline image, long keys and a real size",
         stream("", "q BI /Width 20000.5 /Height 20000 /BPC 8 /CS /G ID\nxx\nEI Q"), 400'000'000, false, true},
        {"inline image after a string and image data that hide it from an ordered reading",
         stream("", "BI /W 1 /H 1 ID (\nEI (BI /W 30000 /H 30000 ID x EI"), 900'000'000, false, true},
        {"inline image without a height: poppler draws nothing", stream("", "BI /W 30000 ID xx EI"), 0, false, false},
        {"text that says BI inside a word", stream("", "(OBI) Tj /ABI Do"), 0, false, false},
        {"image object inside another stream's data",
         "1 0 obj <<>> stream\n4 0 obj <</Subtype/Image/Width 30000/Height 30000>> stream\nx\nendstream endobj\n",
         900'000'000, false, true},
        {"subtype by reference to a form", "6 0 obj /Form endobj <</Subtype 6 0 R/Width 90000/Height 90000>>", 0, false,
         false},
        {"subtype by reference to nowhere", "<</Subtype 6 0 R/Width 90000/Height 90000>>", std::int64_t{90000} * 90000,
         false, true},
        {"contents that cannot be inflated", stream("/Filter /FlateDecode", "not deflate"), 0, true, true},
        {"inline image in contents cut short",
         stream("/Filter /FlateDecode", cutShort(deflated("BI /W 30000 /H 30000 ID x EI" + lines))), 900'000'000, false,
         true},
        {"inline image in ASCII85 and Flate contents",
         stream("/Filter [/ASCII85Decode /FlateDecode]", ascii85(deflated("BI /W 30000 /H 30000 ID x EI"))),
         900'000'000, false, true},
        {"inline image in hexadecimal contents", stream("/Filter /AHx", hex("q BI /W 30000 /H 30000 ID x EI Q")),
         900'000'000, false, true},
        {"contents in a filter not undone here", stream("/Filter /LZWDecode", "xx"), 0, true, true},
        {"a JPEG image object's data is not read as contents",
         stream("/Subtype/Image/Width 8/Height 8/Filter/DCTDecode", "BI /W 1 /H"), 64, false, false},
    };
    for (const auto& c : cases) {
        const auto found = PDFImageScan::scan(c.bytes);
        EXPECT_EQ(found.largestImagePixels, c.largest) << c.name;
        EXPECT_EQ(found.hasUnreadableSize, c.unreadable) << c.name;
        EXPECT_EQ(found.hasOversizedImage(), c.oversized) << c.name;
    }
    // The document marks the page that draws it.
    for (auto how : {HiddenImage::inlineImage, HiddenImage::bareStream, HiddenImage::referencedType}) {
        // These are complete PDFs, because here the file has to open and have a page 0, which a
        // bare fragment would not give.
        auto document = openPDF(hiddenImagePDF(how, 32000));
        ASSERT_TRUE(document) << int(how);
        EXPECT_EQ(document->pageFailure(0), PDFPageFailure::oversizedImage) << int(how);
    }
}

// A page that draws an image too large to decode is marked (and so never rendered); the others
// and the pages of a file with small images are not.
TEST(PDFImageScanTest, TheDocumentMarksOnlyPagesThatDrawAnOversizedImage) {
    // Both values of the last argument must lead to the same marks, with only page index 2 of the
    // four affected.
    for (bool indirect : {false, true}) {
        auto bomb = openPDF(penvarro::test::imageBombPDF(12000, 4, 2, indirect));
        ASSERT_TRUE(bomb) << indirect;
        ASSERT_EQ(bomb->pageCount(), 4);
        EXPECT_FALSE(bomb->pageFailure(0));
        EXPECT_FALSE(bomb->pageFailure(1));
        EXPECT_EQ(bomb->pageFailure(2), PDFPageFailure::oversizedImage) << indirect;
        EXPECT_FALSE(bomb->pageFailure(3));
        // Index 4 is one past the last page; asking for it must report no failure.
        EXPECT_FALSE(bomb->pageFailure(4));
    }
    // Page 0 draws the small image here, so this shows that having an image is not enough to mark
    // a page.
    auto small = openPDF(penvarro::test::imageBombPDF(300, 2, 0));
    ASSERT_TRUE(small);
    EXPECT_FALSE(small->pageFailure(0));
}

} // namespace

} // namespace pDFImageScanTests
