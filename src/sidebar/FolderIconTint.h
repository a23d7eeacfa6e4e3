#pragma once

#include <cairomm/surface.h>

namespace penvarro::sidebar {

// The sidebar's accent blue that folder icons are tinted with, and the tint's strength.
struct FolderIconTint {
    static constexpr double red = 11.0 / 255.0;
    static constexpr double green = 139.0 / 255.0;
    static constexpr double blue = 243.0 / 255.0;
    static constexpr double alpha = 0.45;
};

// A new image surface of the same size as `icon` (ARGB32): the icon with the accent blue laid
// over its painted pixels only (source-atop), so transparent areas stay transparent.
Cairo::RefPtr<Cairo::ImageSurface> tintFolderIcon(const Cairo::RefPtr<Cairo::ImageSurface>& icon);

} // namespace penvarro::sidebar
