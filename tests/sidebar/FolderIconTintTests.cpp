// The accent-blue tint of folder icons covers only painted pixels.

#include "sidebar/FolderIconTint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace folderIconTintTests {

using penvarro::sidebar::FolderIconTint;
using penvarro::sidebar::tintFolderIcon;

namespace {

// Premultiplied ARGB32 pixel at x of row 0.
std::uint32_t pixel(const Cairo::RefPtr<Cairo::ImageSurface>& surface, int x) {
    std::uint32_t value;
    std::memcpy(&value, surface->get_data() + 4 * x, 4);
    return value;
}

int channel(std::uint32_t value, int shift) {
    return static_cast<int>((value >> shift) & 0xff);
}

} // namespace

TEST(FolderIconTintTest, TintCoversPaintedPixelsAndLeavesTransparencyClear) {
    auto icon = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, 4, 1);
    icon->flush();
    const std::uint32_t source[4] = {
        0x00000000, // transparent
        0xffffffff, // opaque white
        0xff000000, // opaque black
        0x80808080, // half-transparent white (premultiplied)
    };
    std::memcpy(icon->get_data(), source, sizeof source);
    icon->mark_dirty();

    auto tinted = tintFolderIcon(icon);
    ASSERT_EQ(tinted->get_width(), 4);
    ASSERT_EQ(tinted->get_height(), 1);
    tinted->flush();

    const double a = FolderIconTint::alpha;
    const double tint[3] = {11, 139, 243};
    EXPECT_EQ(pixel(tinted, 0), 0u) << "transparent stays transparent";
    for (int x : {1, 2}) {
        const auto value = pixel(tinted, x);
        const double base = x == 1 ? 255 : 0;
        EXPECT_EQ(channel(value, 24), 255) << x;
        EXPECT_NEAR(channel(value, 16), tint[0] * a + base * (1 - a), 1.5) << x;
        EXPECT_NEAR(channel(value, 8), tint[1] * a + base * (1 - a), 1.5) << x;
        EXPECT_NEAR(channel(value, 0), tint[2] * a + base * (1 - a), 1.5) << x;
    }
    // Half coverage keeps its alpha; the colour is tinted within it (premultiplied).
    const auto half = pixel(tinted, 3);
    EXPECT_EQ(channel(half, 24), 0x80);
    EXPECT_NEAR(channel(half, 16), (tint[0] * a + 255 * (1 - a)) * 128 / 255, 1.5);
    EXPECT_NEAR(channel(half, 0), (tint[2] * a + 255 * (1 - a)) * 128 / 255, 1.5);
    // The source is untouched.
    EXPECT_EQ(pixel(icon, 1), 0xffffffffu);
}

TEST(FolderIconTintTest, EmptyIconGivesEmptySurface) {
    auto tinted = tintFolderIcon(Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, 0, 0));
    EXPECT_EQ(tinted->get_width(), 0);
}

} // namespace folderIconTintTests
