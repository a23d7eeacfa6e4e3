#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace penvarro::preview {

// Night mode of the PDF viewer: a 32×32×32 colour table that inverts perceived lightness in
// OKLab and keeps hue and chroma, applied to rendered pages. White paper becomes a very dark
// grey, black text a light grey, and colours keep their direction.

// Lattice points per axis.
inline constexpr int kPDFDarkModeCubeDimension = 32;

// The table: 32,768 entries of (red, green, blue, alpha) as floats in 0…1, entry index
// r + 32·g + 1024·b for the input colour (r/31, g/31, b/31) in sRGB. Computed on first use
// (thread-safe) and kept for the process.
const std::vector<float>& pdfDarkModeCubeData();
// Computes the table afresh.
std::vector<float> buildPDFDarkModeCube();

// The colour the table gives an sRGB colour (components 0…1), by trilinear interpolation
// between the lattice points around it.
std::array<float, 3> pdfDarkModeMap(float red, float green, float blue);
// The mapped white (0…255 per channel): the page backdrop in night mode.
std::array<std::uint8_t, 3> pdfDarkModeBackdrop();

// Maps every pixel of a cairo ARGB32/RGB24 pixel buffer (premultiplied, native byte order)
// through the table: un-premultiplied, interpolated, premultiplied again. Alpha is kept, so
// fully transparent pixels stay 0. `stride` is the byte distance between rows. Any size works,
// 0 × 0 included.
void applyPDFDarkModeCube(unsigned char* pixels, int width, int height, int stride);
// The same over an image surface (flushed before and marked dirty after); other surface
// types and formats are left alone.
void applyPDFDarkModeCube(cairo_surface_t* surface);

} // namespace penvarro::preview
