#include "preview/PDFExportAssembly.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <glib.h>
#include <poppler.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace penvarro::preview {

namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, ObjectUnref>;

cairo_status_t appendToString(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

bool isPositiveFiniteSize(double v) {
    return std::isfinite(v) && v > 0;
}

} // namespace

std::vector<std::vector<PDFExportLinkAnnotation>> pdfExportLinksBySlice(
    const std::vector<PDFExportLinkAnnotation>& links, const std::vector<PDFExportPageSlice>& slices) {
    std::vector<std::vector<PDFExportLinkAnnotation>> bySlice(slices.size());
    // The index (plus one) of the link each slice received last, so a link's rectangles share
    // one entry per slice.
    std::vector<std::size_t> lastLink(slices.size(), 0);
    std::size_t placed = 0;
    for (std::size_t l = 0; l < links.size(); ++l) {
        for (const auto& rect : links[l].rects) {
            // The first slice whose bottom is below the rectangle's top; slices are contiguous.
            auto first = std::upper_bound(slices.begin(), slices.end(), rect.y,
                                          [](double y, const PDFExportPageSlice& s) { return y < s.rect.maxY(); });
            for (auto it = first; it != slices.end() && it->rect.y < rect.maxY(); ++it) {
                if (placed == kPDFExportMaxLinkRects) return bySlice;
                auto index = static_cast<std::size_t>(it - slices.begin());
                if (lastLink[index] != l + 1) {
                    bySlice[index].push_back(PDFExportLinkAnnotation{links[l].url, {}});
                    lastLink[index] = l + 1;
                }
                bySlice[index].back().rects.push_back(rect);
                ++placed;
            }
        }
    }
    return bySlice;
}

void addPDFLinkAnnotations(cairo_t* cr, const std::vector<PDFExportLinkAnnotation>& links, const PDFExportRect& slice,
                           double boxWidth, double boxHeight, const PDFExportRect& destination) {
    for (const auto& link : links) {
        auto target = pdfExportLinkTarget(link.url);
        if (!target) continue;
        for (const auto& rect : link.rects) {
            auto placed = pdfExportAnnotationRect(rect, slice, boxWidth, boxHeight, destination);
            if (!placed) continue;
            const std::string attributes = pdfExportLinkTagAttributes(*target, *placed);
            cairo_tag_begin(cr, CAIRO_TAG_LINK, attributes.c_str());
            cairo_tag_end(cr, CAIRO_TAG_LINK);
        }
    }
}

namespace {

GObjectPtr<PopplerDocument> openPrinted(const std::string& path) {
    GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    return GObjectPtr<PopplerDocument>(poppler_document_new_from_gfile(file.get(), nullptr, nullptr, nullptr));
}

// Draws slice i from the page `printedPage(i)` answers onto output page i, with its links.
std::string assembleSlices(const std::function<GObjectPtr<PopplerPage>(std::size_t)>& printedPage,
                           const std::vector<PDFExportPageSlice>& slices,
                           const std::vector<PDFExportLinkAnnotation>& links, double printScale, double pageWidth,
                           double pageHeight, double margin) {
    if (slices.empty() || !isPositiveFiniteSize(printScale)) throw PDFExportError::emptyPDFChunk();
    const double outputWidth = std::max(pageWidth, 1.0);
    const double outputHeight = std::max(pageHeight, 1.0);
    // At least one point of the page is left inside the margins.
    const double inset = std::isfinite(margin) ? std::clamp(margin, 0.0, (std::min(outputWidth, outputHeight) - 1) / 2)
                                               : 0.0;
    std::string output;
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_pdf_surface_create_for_stream(appendToString, &output, outputWidth, outputHeight),
        &cairo_surface_destroy);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) throw PDFExportError::failedToAssemblePDF();
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), &cairo_destroy);
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) throw PDFExportError::failedToAssemblePDF();

    const auto linksBySlice = pdfExportLinksBySlice(links, slices);
    for (std::size_t i = 0; i < slices.size(); ++i) {
        const PDFExportRect& slice = slices[i].rect;
        GObjectPtr<PopplerPage> page = printedPage(i);
        if (!page) throw PDFExportError::emptyPDFChunk();
        double printedWidth = 0;
        double printedHeight = 0;
        poppler_page_get_size(page.get(), &printedWidth, &printedHeight);
        if (!isPositiveFiniteSize(printedWidth) || !isPositiveFiniteSize(printedHeight))
            throw PDFExportError::emptyPDFChunk();

        // The slice's part of the printed page, and where it goes: the top of the output page's
        // area inside its margins.
        const double boxWidth = slice.width * printScale;
        const double boxHeight = slice.height * printScale;
        const double drawnHeight = std::min(outputHeight - 2 * inset, slice.height);
        const PDFExportRect destination{inset, inset, outputWidth - 2 * inset, drawnHeight};

        // The export layout is always white; painting the page also makes cairo keep the
        // annotations of a page that would otherwise have no drawing at all.
        cairo_set_source_rgb(cr.get(), 1, 1, 1);
        cairo_paint(cr.get());
        cairo_save(cr.get());
        cairo_rectangle(cr.get(), destination.x, destination.y, destination.width, destination.height);
        cairo_clip(cr.get());
        cairo_translate(cr.get(), destination.x, destination.y);
        cairo_scale(cr.get(), destination.width / boxWidth, destination.height / boxHeight);
        poppler_page_render_for_printing(page.get(), cr.get());
        cairo_restore(cr.get());

        addPDFLinkAnnotations(cr.get(), linksBySlice[i], slice, slice.width, slice.height, destination);
        cairo_show_page(cr.get());
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) throw PDFExportError::failedToAssemblePDF();
    }
    cr.reset();
    cairo_surface_finish(surface.get());
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS || output.empty()) {
        throw PDFExportError::failedToAssemblePDF();
    }
    return output;
}

} // namespace

std::string assemblePDF(const std::string& printedPDFPath, const std::vector<PDFExportPageSlice>& slices,
                        const std::vector<PDFExportLinkAnnotation>& links, double printScale, double pageWidth,
                        double pageHeight, double margin) {
    auto printed = openPrinted(printedPDFPath);
    if (!printed || poppler_document_get_n_pages(printed.get()) != static_cast<int>(slices.size())) {
        throw PDFExportError::emptyPDFChunk();
    }
    auto pageOf = [&](std::size_t i) {
        return GObjectPtr<PopplerPage>(poppler_document_get_page(printed.get(), static_cast<int>(i)));
    };
    return assembleSlices(pageOf, slices, links, printScale, pageWidth, pageHeight, margin);
}

std::string assemblePDFFromSlicePrints(const std::vector<std::string>& slicePrints,
                                       const std::vector<PDFExportPageSlice>& slices,
                                       const std::vector<PDFExportLinkAnnotation>& links, double printScale,
                                       double pageWidth, double pageHeight, double margin) {
    if (slicePrints.size() != slices.size()) throw PDFExportError::emptyPDFChunk();
    auto pageOf = [&](std::size_t i) {
        // The page holds a reference to its document, so only one printed file is open at a time.
        auto printed = openPrinted(slicePrints[i]);
        if (!printed || poppler_document_get_n_pages(printed.get()) < 1) return GObjectPtr<PopplerPage>();
        return GObjectPtr<PopplerPage>(poppler_document_get_page(printed.get(), 0));
    };
    return assembleSlices(pageOf, slices, links, printScale, pageWidth, pageHeight, margin);
}

int pdfPageCount(const std::string& path) {
    auto printed = openPrinted(path);
    return printed ? poppler_document_get_n_pages(printed.get()) : -1;
}

} // namespace penvarro::preview
