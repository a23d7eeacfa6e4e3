#pragma once
// Small PDFs made in the test with cairo's PDF surface, and the pieces of hand-made PNGs.

#include <cairo-pdf.h>
#include <cairo.h>
#include <gio/gio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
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

// Writes a letter-sized PDF whose pages each carry a filled square of the colour (components
// 0…1) from (72, 72) to (272, 272) points, and the page's lines of text below it.
inline void writeBoxPDF(const std::filesystem::path& path, int pageCount, double red, double green, double blue) {
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 612, 792);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 14);
    for (int page = 0; page < pageCount; ++page) {
        cairo_set_source_rgb(cr, red, green, blue);
        cairo_rectangle(cr, 72, 72, 200, 200);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_move_to(cr, 72, 320);
        cairo_show_text(cr, ("page " + std::to_string(page + 1)).c_str());
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
}

// A hand-made one-page PDF with the given MediaBox numbers; `loopXref` makes the trailer's
// /Prev point at its own cross-reference table.
inline std::string handMadePDF(const std::string& mediaBox, bool loopXref = false) {
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [" + mediaBox + "] >>",
    };
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 4\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size 4 /Root 1 0 R";
    if (loopXref) pdf += " /Prev " + std::to_string(xref);
    pdf += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// Writes a PDF with one empty page per size (in points).
inline void writeSizedPDF(const std::filesystem::path& path, const std::vector<std::pair<double, double>>& sizes) {
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), sizes.front().first, sizes.front().second);
    cairo_t* cr = cairo_create(surface);
    for (const auto& [width, height] : sizes) {
        cairo_pdf_surface_set_size(surface, width, height);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
}

// The bytes of the PDF at `path` with an encryption dictionary added whose keys match no
// password: poppler asks for one and opens nothing.
inline std::string lockedPDFBytes(const std::filesystem::path& path) {
    std::string pdf = fileBytes(path);
    const std::string marker = "startxref\n";
    const size_t at = pdf.rfind(marker);
    if (at == std::string::npos) return {};
    const std::string previousXref = pdf.substr(at + marker.size(),
                                                pdf.find('\n', at + marker.size()) - at - marker.size());
    const size_t rootAt = pdf.rfind("/Root ");
    if (rootAt == std::string::npos) return {};
    const std::string root = pdf.substr(rootAt + 6, pdf.find('R', rootAt + 6) - rootAt - 6 + 1);
    const int encryptNumber = 900;
    const size_t objectOffset = pdf.size();
    pdf += std::to_string(encryptNumber) + " 0 obj\n<< /Filter /Standard /V 1 /R 2 /O <" + std::string(64, 'A') +
           "> /U <" + std::string(64, 'B') + "> /P -4 >>\nendobj\n";
    const size_t xrefOffset = pdf.size();
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", objectOffset);
    pdf += "xref\n" + std::to_string(encryptNumber) + " 1\n" + entry;
    pdf += "trailer\n<< /Size " + std::to_string(encryptNumber + 1) + " /Root " + root + " /Prev " + previousXref +
           " /Encrypt " + std::to_string(encryptNumber) +
           " 0 R /ID [<00112233445566778899AABBCCDDEEFF> "
           "<00112233445566778899AABBCCDDEEFF>] >>\nstartxref\n" +
           std::to_string(xrefOffset) + "\n%%EOF\n";
    return pdf;
}

// `value` as four bytes, most significant first, as PNG writes its numbers.
inline std::string bigEndian32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

// The CRC-32 a PNG chunk ends with.
inline std::uint32_t pngCRC32(const std::string& bytes) {
    std::uint32_t crc = 0xffffffffu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// One PNG chunk: its length, type, data and CRC.
inline std::string pngChunk(const std::string& type, const std::string& data) {
    return bigEndian32(static_cast<std::uint32_t>(data.size())) + type + data + bigEndian32(pngCRC32(type + data));
}

// `count` zero bytes deflated (zlib format) in pieces: about a thousandth of their size.
inline std::string deflatedZeros(std::uint64_t count) {
    GZlibCompressor* compressor = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB, 1);
    const std::string zeros(std::size_t{1} << 20, '\0');
    std::string out;
    std::vector<char> buffer(std::size_t{1} << 16);
    std::uint64_t left = count;
    for (bool finishing = false;;) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
        finishing = piece == left;
        gsize read = 0, written = 0;
        const auto result = g_converter_convert(
            G_CONVERTER(compressor), zeros.data(), piece, buffer.data(), buffer.size(),
            finishing ? G_CONVERTER_INPUT_AT_END : G_CONVERTER_NO_FLAGS, &read, &written, nullptr);
        out.append(buffer.data(), written);
        left -= read;
        if (result == G_CONVERTER_FINISHED || result == G_CONVERTER_ERROR) break;
    }
    g_object_unref(compressor);
    return out;
}

// `bytes` deflated (zlib format).
inline std::string deflated(const std::string& bytes) {
    GZlibCompressor* compressor = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB, 6);
    std::string out;
    std::vector<char> buffer(std::size_t{1} << 16);
    std::size_t at = 0;
    for (;;) {
        gsize read = 0, written = 0;
        const auto result = g_converter_convert(G_CONVERTER(compressor), bytes.data() + at, bytes.size() - at,
                                                buffer.data(), buffer.size(), G_CONVERTER_INPUT_AT_END, &read, &written,
                                                nullptr);
        out.append(buffer.data(), written);
        at += read;
        if (result == G_CONVERTER_FINISHED || result == G_CONVERTER_ERROR) break;
    }
    g_object_unref(compressor);
    return out;
}

// Ways a one-page PDF can draw a `side` × `side` image that its image objects do not show plainly.
enum class HiddenImage {
    inlineImage,   // written inline ("BI … ID … EI") in the page's compressed contents
    bareStream,    // an image object after a "stream" keyword that starts no stream
    referencedType // an image object whose /Subtype is a reference to the name /Image
};

// A one-page letter PDF drawing a `side` × `side` grey image scaled far past its pixels, hidden
// as `how` says; with `imageData` the image's pixels are all there (deflated zeros).
inline std::string hiddenImagePDF(HiddenImage how, std::uint32_t side, bool imageData = false) {
    const std::string sideText = std::to_string(side);
    const std::string pixels = deflatedZeros(imageData ? std::uint64_t{side} * side : 16);
    const std::string draw = "q 40000 0 0 40000 -100 -100 cm ";
    std::string contents;
    if (how == HiddenImage::inlineImage) {
        contents = draw + "BI /W " + sideText + " /H " + sideText + " /CS /G /BPC 8 /F /Fl ID\n" + pixels + "\nEI Q";
    } else {
        contents = draw + "/Im1 Do Q";
    }
    const std::string packed = deflated(contents);
    std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 5 0 R >> >> "
        "/Contents 4 0 R >>",
        "<< /Length " + std::to_string(packed.size()) + " /Filter /FlateDecode >>\nstream\n" + packed + "\nendstream",
        "<< /Type /XObject /Subtype " + std::string(how == HiddenImage::referencedType ? "6 0 R" : "/Image") +
            " /Width " + sideText + " /Height " + sideText +
            " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode /Length " +
            std::to_string(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream",
        "/Image",
    };
    if (how == HiddenImage::inlineImage) objects[4] = "<< /Type /ExtGState >>"; // no image object at all
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (i == 4 && how == HiddenImage::bareStream) pdf += "stream\n";
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// A PDF of `pageCount` letter pages whose page `imagePage` draws a `side` × `side` grey image,
// scaled far past its pixels (so a renderer that draws it decodes it whole), and whose other
// pages hold a line of text. With `indirectSize` its sizes are references to objects of their
// own.
inline std::string imageBombPDF(std::uint64_t side, int pageCount, int imagePage, bool indirectSize = false) {
    const std::string image = deflatedZeros(side * side);
    std::vector<std::string> objects;
    // 1 catalog, 2 pages, 3 font, 4 image, 5 and 6 the sizes, then page and content pairs.
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int i = 0; i < pageCount; ++i) kids += std::to_string(7 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageCount) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const std::string width = indirectSize ? "5 0 R" : std::to_string(side);
    const std::string height = indirectSize ? "6 0 R" : std::to_string(side);
    objects.push_back("<< /Type /XObject /Sub#74ype /Im#61ge /Width " + width + " /Height " + height +
                      " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode /Length " +
                      std::to_string(image.size()) + " >>\nstream\n" + image + "\nendstream");
    objects.push_back(std::to_string(side));
    objects.push_back(std::to_string(side));
    for (int i = 0; i < pageCount; ++i) {
        const std::string content = i == imagePage
                                        ? "q 40000 0 0 40000 -100 -100 cm /Im1 Do Q"
                                        : "BT /F1 24 Tf 72 700 Td (page " + std::to_string(i + 1) + ") Tj ET";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
                          "/XObject << /Im1 4 0 R >> >> /Contents " +
                          std::to_string(8 + 2 * i) + " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace penvarro::test
