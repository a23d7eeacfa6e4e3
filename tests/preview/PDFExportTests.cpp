/*
 * Checks the calculations behind the PDF export, none of which needs a page or a printer. They
 * follow the data in the order it is used: the page's JSON reply is read into metrics, the height
 * and line breaks become page slices, the slices are moved to where the printed pages really
 * begin, and links are filtered, placed on a page and written as cairo tag attributes. Reading
 * drops malformed list entries but refuses a reply without a numeric size, while unusable sizes
 * are refused later, by slicing. Most tests are tables of inputs and expected results, with the
 * row's name or value in the failure message.
 */
#include "preview/PDFExport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pDFExportTests {

using namespace penvarro::preview;
using nlohmann::json;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Only PDFExportError becomes text, so an exception of another type fails the calling test instead
// of being compared.
std::string errorText(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const PDFExportError& e) {
        return e.what();
    }
    return "no error";
}

std::vector<double> sliceEnds(const std::vector<PDFExportPageSlice>& slices) {
    std::vector<double> ends;
    for (const auto& s : slices) ends.push_back(s.rect.maxY());
    return ends;
}

} // namespace

TEST(PDFExportReplyTest, ReadsNumbersBreaksAndLinks) {
    auto reply = json::parse(R"({
        "width": 800, "height": 2500.5,
        "lineBreaks": [100, "200", 300.25, null, true],
        "links": [
            {"url": " https://example.org/a ", "rects": [{"x": 10, "y": 20, "width": 30, "height": 12},
                                                          {"x": 1, "y": 2, "width": 0, "height": 12},
                                                          {"x": "1", "y": 2, "width": 5, "height": 12},
                                                          {"x": 50, "y": 60, "width": -10, "height": 12}]},
            {"url": "   ", "rects": [{"x": 0, "y": 0, "width": 10, "height": 10}]},
            {"url": "https://zero.example", "rects": [{"x": 0, "y": 0, "width": 0, "height": 10}]},
            {"url": 7, "rects": [{"x": 0, "y": 0, "width": 10, "height": 10}]},
            "not a link",
            {"url": "mailto:a@example.org"}
        ]
    })");
    auto metrics = readPDFExportReply(reply);
    EXPECT_EQ(metrics.width, 800);
    EXPECT_EQ(metrics.height, 2500.5);
    // Entries that are not JSON numbers are dropped without conversion: the text "200", the null
    // and the true all go, and the order of the rest is kept.
    EXPECT_EQ(metrics.lineBreaks, (std::vector<double>{100, 300.25}));
    ASSERT_EQ(metrics.links.size(), 1u);
    // Of the four rectangles, the one without width and the one with a text x are dropped. The one
    // with a width of -10 at x = 50 is turned round to start at 40 with a width of 10. The spaces
    // around the URL stay, as trimming belongs to pdfExportLinkTarget. The other links go for a
    // blank or numeric URL, for not being an object, or for having no usable rectangle.
    EXPECT_EQ(metrics.links[0],
              (PDFExportLinkAnnotation{" https://example.org/a ", {{10, 20, 30, 12}, {40, 60, 10, 12}}}));
}

// The pictures the page left out, each with a path and a reason; anything else in the list is
// passed over, and a long text is cut.
TEST(PDFExportReplyTest, ReadsThePicturesLeftOut) {
    auto reply = json::parse(R"({"width": 800, "height": 100, "picturesLeftOut": [
        {"path": "photo.png", "reason": "tooLarge"},
        {"path": "gone.png"},
        {"path": 7, "reason": "notFound"},
        "not a picture",
        {"path": "data:x", "reason": "notFound"}
    ]})");
    // The two name and value pairs are read by the JSON library as one object, not as a list of
    // lists.
    reply["picturesLeftOut"].push_back({{"path", std::string(5000, 'p')}, {"reason", "unfinished"}});
    const auto metrics = readPDFExportReply(reply);
    // Three of six entries remain: those with a missing reason, a numeric path or no object at all
    // are skipped without failing the reply.
    ASSERT_EQ(metrics.picturesLeftOut.size(), 3u);
    EXPECT_EQ(metrics.picturesLeftOut[0], (PDFExportLeftOutPicture{"photo.png", "tooLarge"}));
    EXPECT_EQ(metrics.picturesLeftOut[1], (PDFExportLeftOutPicture{"data:x", "notFound"}));
    EXPECT_EQ(metrics.picturesLeftOut[2].path, std::string(1000, 'p'));
    // The list is optional, so a reply without it is still valid.
    EXPECT_TRUE(readPDFExportReply(json{{"width", 800}, {"height", 100}}).picturesLeftOut.empty());
}

TEST(PDFExportReplyTest, RefusesRepliesWithoutNumericSize) {
    const std::string unavailable = "The editor PDF export bridge is not available.";
    struct Case {
        const char* name;
        std::optional<json> reply;
    };
    // Width and height must both be JSON numbers. Text that looks like a number and a boolean are
    // refused, not converted, and every row gives the same message because none of them is a
    // usable reply.
    const std::vector<Case> cases = {
        {"nothing", std::nullopt},
        {"null", json(nullptr)},
        {"array", json::array({800, 600})},
        {"text", json("800x600")},
        {"missing height", json{{"width", 800}}},
        {"height as text", json{{"width", 800}, {"height", "600"}}},
        {"width as bool", json{{"width", true}, {"height", 600}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorText([&] { readPDFExportReply(c.reply); }), unavailable) << c.name;
    }
    // Numbers that are present but unusable are read; slicing refuses them.
    auto metrics = readPDFExportReply(json{{"width", -5}, {"height", 0}});
    EXPECT_EQ(metrics.width, -5);
    EXPECT_TRUE(metrics.lineBreaks.empty());
    EXPECT_TRUE(metrics.links.empty());
}

TEST(PDFExportSlicingTest, CutsAtTheLowestUsableBreak) {
    const double P = kPDFExportPageHeight;
    EXPECT_DOUBLE_EQ(P, 1035.2941176470588);
    struct Case {
        const char* name;
        std::vector<double> breaks;
        double height;
        std::vector<double> ends;
    };
    // From each page top, the largest break at least 24 and at most P further down ends the page;
    // with none, the page is P high. For {1000, 1030} that gives 1030, then 1030 + P = 2065.29 for
    // lack of more breaks, then the end at 2500. Breaks are sorted first, and one within 0.5 of
    // the last kept is dropped: 600.6 goes after 600.2, 600.8 stays. In the last row only 0.25 is
    // left, so the final slice is stretched to 1 and ends below the content.
    const std::vector<Case> cases = {
        {"short content, one page", {}, 500, {500}},
        {"largest break within the page", {1000, 1030}, 2500, {1030, 1030 + P, 2500}},
        {"break too near the top is not used", {20}, 1500, {P, 1500}},
        {"break exactly 24 below the top is used", {24}, 1500, {24, 24 + P, 1500}},
        {"break exactly at the limit is used", {P}, 1500, {P, 1500}},
        {"close breaks merge into the first", {600.2, 600.6}, 2000, {600.2, 600.2 + P, 2000}},
        {"breaks more than 0.5 apart both kept", {600.8, 600.2, 1100}, 2000, {600.8, 1100, 2000}},
        {"negative, zero, non-finite and too-large breaks ignored",
         {-10, 0, kNaN, kInf, -kInf, 1500, 4000},
         1500,
         {P, 1500}},
        {"a last sliver keeps a one-point page", {}, P + 0.25, {P, P + 1}},
    };
    for (const auto& c : cases) {
        auto slices = makePDFExportPageSlices(c.breaks, 800, c.height, kPDFExportPageWidth, P);
        ASSERT_EQ(slices.size(), c.ends.size()) << c.name;
        for (std::size_t i = 0; i < slices.size(); ++i) {
            EXPECT_NEAR(slices[i].rect.maxY(), c.ends[i], 1e-9) << c.name << " page " << i;
            EXPECT_EQ(slices[i].rect.x, 0) << c.name;
            EXPECT_EQ(slices[i].rect.width, 800) << c.name;
            // Each slice starts exactly where the one before ends, so no content is lost or shown
            // twice.
            EXPECT_EQ(slices[i].rect.y, i == 0 ? 0 : slices[i - 1].rect.maxY()) << c.name;
        }
    }
    EXPECT_EQ(makePDFExportPageSlices({}, 800, 500, 800, P), (std::vector<PDFExportPageSlice>{{{0, 0, 800, 500}}}));
    // The input is out of order on purpose: sorting comes before merging, otherwise 600.6 would be
    // the one kept.
    EXPECT_EQ(normalizePDFExportLineBreaks({600.6, 600.2}, 2000), (std::vector<double>{600.2}));
    EXPECT_EQ(normalizePDFExportLineBreaks({600.2, 600.8}, 2000), (std::vector<double>{600.2, 600.8}));
}

TEST(PDFExportSlicingTest, RefusesInvalidMetricsAndEndlessContent) {
    const double P = kPDFExportPageHeight;
    struct Case {
        double width;
        double height;
        const char* text;
    };
    // The last two rows are finite and positive but need more pages than allowed, and get the same
    // message as unusable numbers: P * 2001 would take 2001 pages.
    const std::vector<Case> cases = {
        {800, 0, "The editor returned invalid PDF export metrics: width=800.0, height=0.0."},
        {-800, 600, "The editor returned invalid PDF export metrics: width=-800.0, height=600.0."},
        {800, kNaN, "The editor returned invalid PDF export metrics: width=800.0, height=nan."},
        {kInf, 600, "The editor returned invalid PDF export metrics: width=inf, height=600.0."},
        {800, -kInf, "The editor returned invalid PDF export metrics: width=800.0, height=-inf."},
        {800, 1e16, "The editor returned invalid PDF export metrics: width=800.0, height=1e+16."},
        {800.5, P * 2001, "The editor returned invalid PDF export metrics: width=800.5, height=2071623.5294117646."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorText([&] { makePDFExportPageSlices({}, c.width, c.height, 800, P); }), c.text);
    }
    // The largest allowed case: 1999 full pages and one of 500 make 2000, exactly the cap.
    EXPECT_EQ(makePDFExportPageSlices({}, 800, P * 1999 + 500, 800, P).size(), kPDFExportMaxPages);
    // One-point breaks everywhere cannot make pages smaller than the 24-point minimum.
    std::vector<double> dense;
    for (int i = 1; i < 100000; ++i) dense.push_back(i);
    auto slices = makePDFExportPageSlices(dense, 800, 100000, 800, P);
    // The first page takes the largest whole number not above 1035.29, so many breaks do not mean
    // many pages.
    EXPECT_EQ(sliceEnds(slices).front(), 1035);
}

TEST(PDFExportSlicingTest, PagesBeginWhereThePrintedPagesDo) {
    // The margin is taken from both sides in each direction. If one of these constants changes
    // alone, the printed content no longer fits the page.
    EXPECT_DOUBLE_EQ(kPDFExportContentWidth + 2 * kPDFExportPageMargin, kPDFExportPageWidth);
    EXPECT_DOUBLE_EQ(kPDFExportContentHeight + 2 * kPDFExportPageMargin, kPDFExportPageHeight);
    const std::vector<PDFExportPageSlice> cut = {{{0, 0, 704, 900}}, {{0, 900, 704, 900}}, {{0, 1800, 704, 200}}};
    // The starts belong to the pages after the first, so starts[0] is for page 2. Rows with an
    // empty name continue the named row above them.
    struct Case {
        const char* name;
        std::vector<double> starts;
        std::vector<double> ys;
        std::vector<double> ends;
    };
    // A start below the cut moves only the top of its page: 915.5 leaves 900 to 915.5 on no page,
    // and the page before still ends at 900. A start above the cut, such as 880, also pulls the
    // end of the page before up to 880, so that nothing is drawn twice. A start is ignored when it
    // would leave a page without height: 1800 is the bottom of page 2, and 890 for page 3 lies
    // above page 2's start at 900.
    const std::vector<Case> cases = {
        {"each page begins at its answer, the page before keeps its end",
         {915.5, 1812},
         {0, 915.5, 1812},
         {900, 1800, 2000}},
        {"a start at the end changes nothing", {900, 1800}, {0, 900, 1800}, {900, 1800, 2000}},
        {"a start above the end (a cut inside a line) also ends the page before there",
         {880, 1790},
         {0, 880, 1790},
         {880, 1790, 2000}},
        {"starts at or above the start of the page before, at or past their page's bottom, or not finite are left out",
         {0, 1800},
         {0, 900, 1800},
         {900, 1800, 2000}},
        {"", {1800, 2000}, {0, 900, 1800}, {900, 1800, 2000}},
        {"", {kNaN, kInf}, {0, 900, 1800}, {900, 1800, 2000}},
        {"", {-kInf, 890}, {0, 900, 1800}, {900, 1800, 2000}},
        {"missing starts leave their pages", {910}, {0, 910, 1800}, {900, 1800, 2000}},
        {"more starts than pages are ignored", {910, 1810, 1900, 1950}, {0, 910, 1810}, {900, 1800, 2000}},
    };
    for (const auto& c : cases) {
        auto slices = startPDFExportPagesAt(cut, c.starts);
        ASSERT_EQ(slices.size(), cut.size()) << c.name;
        for (std::size_t i = 0; i < slices.size(); ++i) {
            EXPECT_DOUBLE_EQ(slices[i].rect.y, c.ys[i]) << c.name << " page " << i;
            EXPECT_DOUBLE_EQ(slices[i].rect.maxY(), c.ends[i]) << c.name << " page " << i;
            EXPECT_EQ(slices[i].rect.width, 704) << c.name;
        }
    }
    // Starts alone never create pages.
    EXPECT_TRUE(startPDFExportPagesAt({}, {10}).empty());
}

TEST(PDFExportSlicingTest, FormatsNumbersInTheirShortestForm) {
    // Whole numbers keep a ".0", as the texts of the metrics errors and the link attributes
    // expect. Large values switch to an exponent, and the sign is kept for zero and infinity but
    // dropped for NaN.
    EXPECT_EQ(formatPDFExportNumber(800), "800.0");
    EXPECT_EQ(formatPDFExportNumber(0), "0.0");
    EXPECT_EQ(formatPDFExportNumber(-0.0), "-0.0");
    EXPECT_EQ(formatPDFExportNumber(0.1), "0.1");
    EXPECT_EQ(formatPDFExportNumber(1e16), "1e+16");
    EXPECT_EQ(formatPDFExportNumber(kNaN), "nan");
    EXPECT_EQ(formatPDFExportNumber(-kNaN), "nan");
    EXPECT_EQ(formatPDFExportNumber(kInf), "inf");
    EXPECT_EQ(formatPDFExportNumber(-kInf), "-inf");
    EXPECT_EQ(PDFExportError::emptyPDFChunk().what(), std::string("A PDF page slice could not be rendered."));
    EXPECT_EQ(PDFExportError::failedToAssemblePDF().what(),
              std::string("The rendered PDF slices could not be assembled."));
}

TEST(PDFExportLinksTest, AnnotatesWebAndMailLinksOnly) {
    struct Case {
        std::string url;
        std::optional<std::string> target;
    };
    // The scheme is matched without regard to case, but the result keeps the writing of the
    // original with outer white space trimmed. An inner space is allowed here and encoded only
    // when the attributes are written. Mail links lose their fragment and the attach and insert
    // fields, which can name a file on the reader's machine, while subject and body stay. A target
    // without a scheme, with another scheme or with a control character gives no link at all.
    const std::vector<Case> cases = {
        {"https://example.org/a", "https://example.org/a"},
        {"  HTTPS://Example.org/B\n", "HTTPS://Example.org/B"},
        {"http://example.org/a b", "http://example.org/a b"},
        {"mailto:a@example.org", "mailto:a@example.org"},
        {"mailto:a@example.org?subject=Hi&attach=/etc/passwd&body=x", "mailto:a@example.org?subject=Hi&body=x"},
        {"mailto:a@example.org?insert=/etc/passwd", "mailto:a@example.org"},
        {"mailto:a@example.org#?attach=/etc/passwd", "mailto:a@example.org"},
        {"notes/other.md", std::nullopt},
        {"other.md#part", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"../../.ssh/id_rsa", std::nullopt},
        {"#anchor", std::nullopt},
        {"  #anchor", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"data:text/html,<b>x</b>", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"JavaScript:alert('x')", std::nullopt},
        {"java script:alert(1)", std::nullopt},
        {"ftp://example.org", std::nullopt},
        {"smb://host/share/evil.exe", std::nullopt},
        {"https://example.org/\x01", std::nullopt},
        // A web link without a host is a path on the reader's machine to some readers.
        {"https:/usr/bin/xterm", std::nullopt},
        {"https:payload.jar", std::nullopt},
        {"HTTP:payload.jar", std::nullopt},
        {"http:///etc/passwd", std::nullopt},
        {"https://", std::nullopt},
        {"https://:8080/x", std::nullopt},
        {"http://127.0.0.1:8000/x", "http://127.0.0.1:8000/x"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pdfExportLinkTarget(c.url), c.target) << c.url;
}

TEST(PDFExportLinksTest, PlacesRectanglesOnTheirPage) {
    // The slice covers 1000 to 2000 of the content, so a rectangle at 1200 lands at 200. When the
    // slice was rendered at 400 by 500 and is drawn at 800 by 1000, positions and sizes are
    // doubled after that shift: 100 becomes 200, 200 becomes 400, and 50 by 10 becomes 100 by 20.
    const PDFExportRect slice{0, 1000, 800, 1000};
    const PDFExportRect destination{0, 0, 800, 1000};
    // Inside the slice: moved to the page top.
    EXPECT_EQ(pdfExportAnnotationRect({100, 1200, 50, 10}, slice, 800, 1000, destination),
              (PDFExportRect{100, 200, 50, 10}));
    // Crossing the slice's top: only the part inside.
    EXPECT_EQ(pdfExportAnnotationRect({100, 990, 50, 20}, slice, 800, 1000, destination),
              (PDFExportRect{100, 0, 50, 10}));
    // Scaled when the slice is drawn larger than it was rendered.
    EXPECT_EQ(pdfExportAnnotationRect({100, 1200, 50, 10}, slice, 400, 500, destination),
              (PDFExportRect{200, 400, 100, 20}));
    EXPECT_EQ(pdfExportAnnotationRect({100, 100, 50, 10}, slice, 800, 1000, destination), std::nullopt);
    // Starting exactly at the slice's bottom edge counts as outside, so the link belongs to the
    // next page alone.
    EXPECT_EQ(pdfExportAnnotationRect({100, 2000, 50, 10}, slice, 800, 1000, destination), std::nullopt);
    // The rendered size is a divisor, so zero or NaN would give coordinates that are no numbers.
    // No rectangle is returned instead.
    EXPECT_EQ(pdfExportAnnotationRect({100, 1200, 50, 10}, slice, 0, 1000, destination), std::nullopt);
    EXPECT_EQ(pdfExportAnnotationRect({100, 1200, 50, 10}, slice, 800, kNaN, destination), std::nullopt);
}

TEST(PDFExportLinksTest, EscapesTheTagAttributes) {
    // The value stands in single quotes, so an apostrophe needs a backslash before it. A backslash
    // from the URL itself is encoded as %5C, because left bare it would be read as the start of an
    // escape.
    EXPECT_EQ(pdfExportLinkTagAttributes("https://example.org/it's\\x", {1.5, 2, 30, 12}),
              "uri='https://example.org/it\\'s%5Cx' rect=[1.5 2.0 30.0 12.0]");
    // Spaces, parentheses and control characters are percent-encoded, and text outside ASCII is
    // encoded byte by byte: the two UTF-8 bytes of one letter become %C3%A9.
    EXPECT_EQ(pdfExportLinkTagAttributes("https://example.org/a (b)/\xc3\xa9\t", {0, 0, 1, 1}),
              "uri='https://example.org/a%20%28b%29/%C3%A9%09' rect=[0.0 0.0 1.0 1.0]");
}

} // namespace pDFExportTests
