/*
 * Recolours rendered pages for dark display by turning lightness around while keeping the hue
 * direction. The costly colour arithmetic runs once per point of a lattice over red, green and
 * blue; the table is built on first use and then shared. Single colours and whole pixel buffers
 * are both mapped by interpolating between the eight lattice points around them. The surface
 * overload prepares Cairo's pixels and hands them to the buffer overload, which rewrites them in
 * place.
 */
#include "preview/PDFDarkModeCube.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace penvarro::preview {

namespace {

constexpr int N = kPDFDarkModeCubeDimension;

// Undoes the sRGB transfer curve, since the matrices in mapLatticePoint work on linear light.
double toLinear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Negative input takes the straight branch, so pow never sees a negative base, which would give
// NaN.
double toSRGB(double c) {
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

float clamp01(double c) {
    if (!(c > 0.0)) return 0.0f; // NaN and negatives
    if (c >= 1.0) return 1.0f;
    return static_cast<float>(c);
}

void mapLatticePoint(double r, double g, double b, float* out) {
    const double R = toLinear(r), G = toLinear(g), B = toLinear(b);
    // These steps go from linear RGB to Oklab: a matrix, cube roots, then a second matrix to
    // lightness L and the two colour axes A and Bb.
    const double l = std::cbrt(0.4122214708 * R + 0.5363325363 * G + 0.0514459929 * B);
    const double m = std::cbrt(0.2119034982 * R + 0.6806995451 * G + 0.1073969566 * B);
    const double s = std::cbrt(0.0883024619 * R + 0.2817188376 * G + 0.6299787005 * B);
    const double L = 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s;
    const double A = 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s;
    const double Bb = 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s;
    // Lightness is reversed into a narrower range: white (L near 1) becomes 0.11 and black (0)
    // becomes 0.92. With A and Bb unchanged, white ends near byte 4 and black near byte 228 in
    // each channel, so neither reaches the extremes.
    const double L2 = 0.92 - 0.81 * L;
    const double l3 = L2 + 0.3963377774 * A + 0.2158037573 * Bb;
    const double m3 = L2 - 0.1055613458 * A - 0.0638541728 * Bb;
    const double s3 = L2 - 0.0894841775 * A - 1.2914855480 * Bb;
    // Cubing undoes the cube roots before the last matrix returns to linear RGB.
    const double lc = l3 * l3 * l3, mc = m3 * m3 * m3, sc = s3 * s3 * s3;
    const double Ro = 4.0767416621 * lc - 3.3077115913 * mc + 0.2309699292 * sc;
    const double Go = -1.2684380046 * lc + 2.6097574011 * mc - 0.3413193965 * sc;
    const double Bo = -0.0041960863 * lc - 0.7034186147 * mc + 1.7076147010 * sc;
    // Keeping A and Bb at a new lightness can leave the sRGB range, so each channel is cut to
    // 0..1.
    out[0] = clamp01(toSRGB(Ro));
    out[1] = clamp01(toSRGB(Go));
    out[2] = clamp01(toSRGB(Bo));
    out[3] = 1.0f;
}

// For each 8-bit channel value: the lower lattice index and the weight of the upper one.
struct Axis {
    std::array<int, 256> index;
    std::array<float, 256> weight;
    Axis() {
        for (int v = 0; v < 256; ++v) {
            const float position = static_cast<float>(v) * (N - 1) / 255.0f;
            // Capped at N - 2 so that the upper neighbour exists. With N = 32, value 255 has
            // position 31 and becomes index 30 with weight 1, which is exactly the last lattice
            // point.
            int i = std::min(static_cast<int>(position), N - 2);
            index[v] = i;
            weight[v] = position - static_cast<float>(i);
        }
    }
};

const Axis& axis() {
    static const Axis a;
    return a;
}

// Trilinear interpolation at 8-bit channel values.
inline void interpolate(const float* cube, const Axis& ax, int r, int g, int b, float* out) {
    const int ri = ax.index[r], gi = ax.index[g], bi = ax.index[b];
    const float fr = ax.weight[r], fg = ax.weight[g], fb = ax.weight[b];
    // Red varies fastest, then green, then blue, with four floats a point; this must match the
    // loop order in buildPDFDarkModeCube. The digits in the pointer names are the red, green and
    // blue steps.
    const float* p000 = cube + 4 * (ri + N * gi + N * N * bi);
    const float* p100 = p000 + 4;
    const float* p010 = p000 + 4 * N;
    const float* p110 = p010 + 4;
    const float* p001 = p000 + 4 * N * N;
    const float* p101 = p001 + 4;
    const float* p011 = p001 + 4 * N;
    const float* p111 = p011 + 4;
    for (int c = 0; c < 3; ++c) {
        // Eight corners shrink to four along red, to two along green and to one along blue.
        const float c00 = p000[c] + (p100[c] - p000[c]) * fr;
        const float c10 = p010[c] + (p110[c] - p010[c]) * fr;
        const float c01 = p001[c] + (p101[c] - p001[c]) * fr;
        const float c11 = p011[c] + (p111[c] - p011[c]) * fr;
        const float c0 = c00 + (c10 - c00) * fg;
        const float c1 = c01 + (c11 - c01) * fg;
        out[c] = c0 + (c1 - c0) * fb;
    }
}

inline std::uint8_t toByte(float v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// The mapped pixel for a premultiplied ARGB32 value.
std::uint32_t mapPixel(const float* cube, const Axis& ax, std::uint32_t pixel) {
    const std::uint32_t a = pixel >> 24;
    // Returning here also keeps zero out of the divisions below.
    if (a == 0) return 0;
    int r = static_cast<int>((pixel >> 16) & 0xff);
    int g = static_cast<int>((pixel >> 8) & 0xff);
    int b = static_cast<int>(pixel & 0xff);
    if (a != 255) {
        // The table holds straight colours, so alpha is divided out first, with a / 2 added to
        // round to nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128. The cap keeps a
        // channel larger than its alpha inside the 256-entry tables.
        r = std::min(255, static_cast<int>((r * 255 + a / 2) / a));
        g = std::min(255, static_cast<int>((g * 255 + a / 2) / a));
        b = std::min(255, static_cast<int>((b * 255 + a / 2) / a));
    }
    float mapped[3];
    interpolate(cube, ax, r, g, b, mapped);
    const float alpha = static_cast<float>(a) / 255.0f;
    // Multiplied by alpha again, so the result is premultiplied like the input.
    const std::uint32_t ro = toByte(mapped[0] * alpha);
    const std::uint32_t go = toByte(mapped[1] * alpha);
    const std::uint32_t bo = toByte(mapped[2] * alpha);
    return (a << 24) | (ro << 16) | (go << 8) | bo;
}

} // namespace

std::vector<float> buildPDFDarkModeCube() {
    std::vector<float> data(static_cast<size_t>(N) * N * N * 4);
    float* out = data.data();
    for (int b = 0; b < N; ++b) {
        for (int g = 0; g < N; ++g) {
            for (int r = 0; r < N; ++r) {
                // The divisor has to equal N - 1 for the last point on each axis to be exactly 1.
                mapLatticePoint(r / 31.0, g / 31.0, b / 31.0, out);
                out += 4;
            }
        }
    }
    return data;
}

const std::vector<float>& pdfDarkModeCubeData() {
    static const std::vector<float> cube = buildPDFDarkModeCube();
    return cube;
}

std::array<float, 3> pdfDarkModeMap(float red, float green, float blue) {
    const float* cube = pdfDarkModeCubeData().data();
    // The same split as in Axis, but for any float, so the input isn't first rounded to 8 bits.
    auto position = [](float v, int& index, float& weight) {
        const float p = std::clamp(v, 0.0f, 1.0f) * (N - 1);
        index = std::min(static_cast<int>(p), N - 2);
        weight = p - static_cast<float>(index);
    };
    int ri, gi, bi;
    float fr, fg, fb;
    position(red, ri, fr);
    position(green, gi, fg);
    position(blue, bi, fb);
    std::array<float, 3> out{};
    for (int c = 0; c < 3; ++c) {
        auto at = [&](int dr, int dg, int db) { return cube[4 * ((ri + dr) + N * (gi + dg) + N * N * (bi + db)) + c]; };
        const float c00 = at(0, 0, 0) + (at(1, 0, 0) - at(0, 0, 0)) * fr;
        const float c10 = at(0, 1, 0) + (at(1, 1, 0) - at(0, 1, 0)) * fr;
        const float c01 = at(0, 0, 1) + (at(1, 0, 1) - at(0, 0, 1)) * fr;
        const float c11 = at(0, 1, 1) + (at(1, 1, 1) - at(0, 1, 1)) * fr;
        const float c0 = c00 + (c10 - c00) * fg;
        const float c1 = c01 + (c11 - c01) * fg;
        out[c] = c0 + (c1 - c0) * fb;
    }
    return out;
}

std::array<std::uint8_t, 3> pdfDarkModeBackdrop() {
    // White paper goes through the same table as the pages, so the backdrop follows any change to
    // the mapping.
    auto white = pdfDarkModeMap(1.0f, 1.0f, 1.0f);
    return {toByte(white[0]), toByte(white[1]), toByte(white[2])};
}

void applyPDFDarkModeCube(unsigned char* pixels, int width, int height, int stride) {
    if (!pixels || width <= 0 || height <= 0) return;
    const float* cube = pdfDarkModeCubeData().data();
    const Axis& ax = axis();
    // Rendered pages are mostly runs of one colour (paper, text) and a few anti-aliased edge
    // shades: the last pixel and a small direct-mapped cache answer nearly every pixel.
    constexpr std::uint32_t kCacheSize = 4096;
    std::vector<std::uint32_t> cacheIn(kCacheSize, 0);
    std::vector<std::uint32_t> cacheOut(kCacheSize, 0); // 0 maps to 0, so the empty slots are right
    // This pair also starts out right, because mapPixel turns 0 into 0.
    std::uint32_t lastIn = 0, lastOut = 0;
    for (int y = 0; y < height; ++y) {
        // Widened first, as row times stride can exceed an int in a large buffer.
        unsigned char* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            std::uint32_t pixel;
            std::memcpy(&pixel, row + 4 * x, 4); // rows of odd strides need not be aligned
            if (pixel != lastIn) {
                // Multiplying mixes the pixel's bits, and the shift by 20 keeps the top 12 of 32,
                // which is 0..4095. A new kCacheSize must stay a power of two for the mask, and
                // the shift has to change with it.
                const std::uint32_t slot = ((pixel * 2654435761u) >> 20) & (kCacheSize - 1);
                // The whole pixel is compared, so two colours sharing a slot only replace each
                // other and never mix results.
                if (cacheIn[slot] != pixel) {
                    cacheIn[slot] = pixel;
                    cacheOut[slot] = mapPixel(cube, ax, pixel);
                }
                lastIn = pixel;
                lastOut = cacheOut[slot];
            }
            std::memcpy(row + 4 * x, &lastOut, 4);
        }
    }
}

void applyPDFDarkModeCube(cairo_surface_t* surface) {
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return;
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    // Both formats hold 32-bit pixels with red, green and blue in the places mapPixel expects.
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return;
    // Cairo needs a flush before its pixels are touched directly, and the mark_dirty call at the
    // end so that it notices the changes.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    if (format == CAIRO_FORMAT_RGB24) {
        // The unused byte is undefined: treat every pixel as opaque.
        for (int y = 0; y < height; ++y) {
            auto* row = data + static_cast<std::ptrdiff_t>(y) * stride;
            for (int x = 0; x < width; ++x) {
                std::uint32_t pixel;
                std::memcpy(&pixel, row + 4 * x, 4);
                // Without this, a zero in the unused byte would make mapPixel return 0 whatever
                // the colour.
                pixel |= 0xff000000u;
                std::memcpy(row + 4 * x, &pixel, 4);
            }
        }
    }
    applyPDFDarkModeCube(data, width, height, stride);
    cairo_surface_mark_dirty(surface);
}

} // namespace penvarro::preview
