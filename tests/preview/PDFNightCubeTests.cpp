/*
 * Checks a dark-mode colour table of 32 × 32 × 32 entries and its use on pixels. Table entries are
 * compared with known values and with reference(), which computes the mapping separately in double
 * precision. Pixel tests write colours into a cairo surface or a plain buffer, apply the table in
 * place and compare the result with expectedPixel(), which relies on pdfDarkModeMap instead. A
 * mistake in pdfDarkModeMap alone can thus only show in the table tests if the table is built from
 * it.
 */
#include "preview/PDFDarkModeCube.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace pDFNightCubeTests {

using namespace penvarro::preview;

namespace {

// Each coordinate runs from 0 to 31, where 31 is full intensity, and nothing checks the range. An
// entry is four floats: (31, 31, 31) is entry 32767, which starts at float 131068, the last four
// of the table.
const float* entry(int r, int g, int b) {
    return pdfDarkModeCubeData().data() + 4 * (r + 32 * g + 1024 * b);
}

// The value rounded to three significant figures.
double sig3(double v) {
    // Zero has no logarithm, so it is returned before the scale is computed. For 0.01724 the floor
    // of the logarithm is -2, the scale 10000, and 172.4 rounds to 172, giving 0.0172.
    if (v == 0) return 0;
    const double scale = std::pow(10.0, 2 - std::floor(std::log10(std::fabs(v))));
    return std::round(v * scale) / scale;
}

// Reads the pixel as one native 32-bit value with alpha in the top byte, as ARGB32 stores it. Rows
// are found by the stride, which may exceed four bytes per pixel.
std::uint32_t pixelAt(cairo_surface_t* s, int x, int y = 0) {
    std::uint32_t p;
    std::memcpy(&p, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + 4 * x, 4);
    return p;
}

// Takes the colour before premultiplication and multiplies the mapped channels by alpha. A mapped
// red of 0.680 at alpha 128 gives 87.04, stored as 87.
std::uint32_t expectedPixel(float r, float g, float b, int alpha) {
    auto m = pdfDarkModeMap(r, g, b);
    auto byte = [&](float v) { return static_cast<std::uint32_t>(std::lround(v * alpha / 255.0f * 255.0f)); };
    return (static_cast<std::uint32_t>(alpha) << 24) | (byte(m[0]) << 16) | (byte(m[1]) << 8) | byte(m[2]);
}

// The mapping written out once more, independently of the table, for single colours.
std::array<double, 3> reference(double r, double g, double b) {
    // These two are the sRGB curve and its inverse. A negative input to enc takes the straight
    // branch, so it stays a number that clamp can turn into 0 instead of becoming NaN.
    auto lin = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    auto enc = [](double c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055; };
    double R = lin(r), G = lin(g), B = lin(b);
    double l = std::cbrt(0.4122214708 * R + 0.5363325363 * G + 0.0514459929 * B);
    double m = std::cbrt(0.2119034982 * R + 0.6806995451 * G + 0.1073969566 * B);
    double s = std::cbrt(0.0883024619 * R + 0.2817188376 * G + 0.6299787005 * B);
    // Lightness is turned round while the two colour axes stay as they are. White goes from 1 to
    // 0.11 and black from 0 to 0.92; 0.11 cubed times 12.92 is the 0.0172 expected for white.
    double L = 0.92 - 0.81 * (0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s);
    double A = 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s;
    double Bb = 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s;
    double l3 = std::pow(L + 0.3963377774 * A + 0.2158037573 * Bb, 3);
    double m3 = std::pow(L - 0.1055613458 * A - 0.0638541728 * Bb, 3);
    double s3 = std::pow(L - 0.0894841775 * A - 1.2914855480 * Bb, 3);
    auto clamp = [](double v) { return v < 0 ? 0.0 : v > 1 ? 1.0 : v; };
    return {clamp(enc(4.0767416621 * l3 - 3.3077115913 * m3 + 0.2309699292 * s3)),
            clamp(enc(-1.2684380046 * l3 + 2.6097574011 * m3 - 0.3413193965 * s3)),
            clamp(enc(-0.0041960863 * l3 - 0.7034186147 * m3 + 1.7076147010 * s3))};
}

} // namespace

TEST(PDFNightCube, KnownColoursMapToTheirPublishedValues) {
    // 32 × 32 × 32 entries of four floats. This has to hold before the entries below are read.
    ASSERT_EQ(pdfDarkModeCubeData().size(), 131072u);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(sig3(entry(31, 31, 31)[c]), 0.0172) << "white, channel " << c;
        EXPECT_EQ(sig3(entry(0, 0, 0)[c]), 0.896) << "black, channel " << c;
    }
    EXPECT_EQ(sig3(entry(31, 0, 0)[0]), 0.680);
    // Exact zeros can be compared because these channels fall below the range and are clamped.
    EXPECT_EQ(entry(31, 0, 0)[1], 0.0f);
    EXPECT_EQ(entry(31, 0, 0)[2], 0.0f);
}

TEST(PDFNightCube, EveryEntryIsInRangeWithOpaqueAlpha) {
    const auto& cube = pdfDarkModeCubeData();
    for (size_t i = 0; i < cube.size(); i += 4) {
        for (int c = 0; c < 3; ++c) {
            ASSERT_GE(cube[i + c], 0.0f) << i;
            ASSERT_LE(cube[i + c], 1.0f) << i;
        }
        ASSERT_EQ(cube[i + 3], 1.0f) << i;
    }
}

TEST(PDFNightCube, IndexLayoutHasRedFastestAndBlueSlowest) {
    const float* cube = pdfDarkModeCubeData().data();
    struct Case {
        int index;
        double r, g, b;
    };
    // Steps of one along each axis show its stride. The last row uses three different levels, 5 +
    // 544 + 30720 = 31269, so exchanged axes would not go unnoticed.
    for (const Case& c : std::vector<Case>{{1, 1 / 31.0, 0, 0},
                                           {32, 0, 1 / 31.0, 0},
                                           {1024, 0, 0, 1 / 31.0},
                                           {5 + 32 * 17 + 1024 * 30, 5 / 31.0, 17 / 31.0, 30 / 31.0}}) {
        auto expected = reference(c.r, c.g, c.b);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(cube[4 * c.index + k], expected[k], 1e-6) << c.index << " " << k;
    }
    EXPECT_EQ(buildPDFDarkModeCube(), pdfDarkModeCubeData());
}

TEST(PDFNightCube, IsComputedOnceAcrossThreads) {
    std::vector<const float*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        // Each thread writes only its own slot, so no lock is needed; the slots are read after the
        // joins.
        threads.emplace_back([&, i] { seen[i] = pdfDarkModeCubeData().data(); });
    }
    for (auto& t : threads) t.join();
    for (const float* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(PDFNightCube, AppliedToASurfaceMapsEachPixelAndKeepsTransparency) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 5, 1);
    // Ignores the stride, which is fine only because the surface has a single row.
    auto set = [&](int x, std::uint32_t p) { std::memcpy(cairo_image_surface_get_data(s) + 4 * x, &p, 4); };
    set(0, 0xffffffff); // white
    set(1, 0xff000000); // black
    set(2, 0xffff0000); // red
    set(3, 0x80800000); // red at half alpha (premultiplied)
    set(4, 0x00000000); // transparent
    // The pixels were written behind cairo's back, so it has to be told before the surface is used
    // further.
    cairo_surface_mark_dirty(s);
    applyPDFDarkModeCube(s);
    EXPECT_EQ(pixelAt(s, 0), expectedPixel(1, 1, 1, 255));
    EXPECT_EQ(pixelAt(s, 1), expectedPixel(0, 0, 0, 255));
    EXPECT_EQ(pixelAt(s, 2), expectedPixel(1, 0, 0, 255));
    // Stored red 0x80 over alpha 0x80 is full red, so the colour must be divided by alpha before
    // the lookup.
    EXPECT_EQ(pixelAt(s, 3), expectedPixel(1, 0, 0, 0x80));
    // Black maps to a light grey, so a transparent pixel treated as plain black would not stay 0.
    EXPECT_EQ(pixelAt(s, 4), 0u);
    // White becomes the backdrop colour.
    auto backdrop = pdfDarkModeBackdrop();
    EXPECT_EQ(pixelAt(s, 0), 0xff000000u | (backdrop[0] << 16) | (backdrop[1] << 8) | backdrop[2]);
    EXPECT_EQ(backdrop[0], 4); // 0.0172 × 255
    cairo_surface_destroy(s);
}

TEST(PDFNightCube, AcceptsEmptySurfacesAndOddStrides) {
    applyPDFDarkModeCube(nullptr, 0, 0, 0);
    cairo_surface_t* empty = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 0, 0);
    applyPDFDarkModeCube(empty);
    cairo_surface_destroy(empty);
    // Rows 13 bytes apart (3 pixels and a spare byte), unaligned.
    std::vector<unsigned char> buffer(1 + 13 * 2, 0);
    // Starting one byte in puts the rows at offsets 1 and 14, so neither can be read as aligned
    // 32-bit values.
    unsigned char* pixels = buffer.data() + 1;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            std::uint32_t white = 0xffffffff;
            std::memcpy(pixels + y * 13 + 4 * x, &white, 4);
        }
        pixels[y * 13 + 12] = 0x5a; // the spare byte stays
    }
    applyPDFDarkModeCube(pixels, 3, 2, 13);
    for (int y = 0; y < 2; ++y) {
        std::uint32_t p;
        // Offset 8 is the third and last pixel of the row, right beside the spare byte.
        std::memcpy(&p, pixels + y * 13 + 8, 4);
        EXPECT_EQ(p, expectedPixel(1, 1, 1, 255));
        EXPECT_EQ(pixels[y * 13 + 12], 0x5a);
    }
    // The byte before the first pixel must be untouched too.
    EXPECT_EQ(buffer[0], 0);
}

} // namespace pDFNightCubeTests
