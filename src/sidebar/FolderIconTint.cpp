/*
 * Copies the icon unchanged, then blends the colour over it at 45%: a white, opaque pixel's red
 * becomes 0.45 × 11 + 0.55 × 255, about 145.
 */
#include "sidebar/FolderIconTint.h"

#include <cairomm/context.h>

namespace penvarro::sidebar {

Cairo::RefPtr<Cairo::ImageSurface> tintFolderIcon(const Cairo::RefPtr<Cairo::ImageSurface>& icon) {
    const int width = icon ? icon->get_width() : 0;
    const int height = icon ? icon->get_height() : 0;
    auto out = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, width, height);
    // A null or empty icon gives an empty surface, not a null one.
    if (!icon || width == 0 || height == 0) return out;
    auto cr = Cairo::Context::create(out);
    cr->set_operator(Cairo::Context::Operator::SOURCE);
    cr->set_source(icon, 0, 0);
    cr->paint();
    cr->set_operator(Cairo::Context::Operator::ATOP);
    cr->set_source_rgba(FolderIconTint::red, FolderIconTint::green, FolderIconTint::blue, FolderIconTint::alpha);
    cr->paint();
    out->flush();
    return out;
}

} // namespace penvarro::sidebar
