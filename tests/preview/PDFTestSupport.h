#pragma once
// Small PDFs made in the test with cairo's PDF surface.

#include <cairo-pdf.h>
#include <cairo.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace penvarro::test {

// Writes a PDF with one page per entry, each page's lines drawn as text.
inline void writeTextPDF(const std::filesystem::path& path, const std::vector<std::vector<std::string>>& pages) {
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 612, 792);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 14);
    for (const auto& lines : pages) {
        double y = 72;
        for (const auto& line : lines) {
            cairo_move_to(cr, 72, y);
            cairo_show_text(cr, line.c_str());
            y += 20;
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
}

inline std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace penvarro::test
