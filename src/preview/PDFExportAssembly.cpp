/*
 * Turns printed PDF files and a list of content slices into the bytes of the exported PDF, one
 * output page per slice. Both assembling functions read their prints into memory and share one
 * routine; they differ only in how slice i maps to a source and a page. That routine sorts the
 * links by slice, works out clip, offset, scale and link tags for each page, and passes the whole
 * list to composePDF in a single call. A separate page count lets the caller choose between the
 * two before assembling.
 */
#include "preview/PDFExportAssembly.h"

#include "platform/FileRead.h"
#include "preview/PDFRenderSession.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace penvarro::preview {

namespace {

bool isPositiveFiniteSize(double v) {
    return std::isfinite(v) && v > 0;
}

} // namespace

std::vector<std::vector<PDFExportLinkAnnotation>> pdfExportLinksBySlice(
    const std::vector<PDFExportLinkAnnotation>& links, const std::vector<PDFExportPageSlice>& slices) {
    // Sized up front, so entry i belongs to slice i even when no link meets it; assembleSlices
    // indexes the result by slice.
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
            // A rectangle across a page end goes to both slices: with slices 0–100 and 100–200,
            // one from 90 to 110 starts in the first, and 100 < 110 admits the second. One ending
            // at exactly 100 stays out of the second.
            for (auto it = first; it != slices.end() && it->rect.y < rect.maxY(); ++it) {
                // The cap counts placements, not rectangles: one that spans three slices uses
                // three. What was placed so far is still returned.
                if (placed == kPDFExportMaxLinkRects) return bySlice;
                auto index = static_cast<std::size_t>(it - slices.begin());
                // Links are visited in order, so if this slice's last link is not the current one,
                // the link has no entry here yet.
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

std::vector<std::string> pdfExportLinkTags(const std::vector<PDFExportLinkAnnotation>& links,
                                           const PDFExportRect& slice, double boxWidth, double boxHeight,
                                           const PDFExportRect& destination) {
    std::vector<std::string> tags;
    for (const auto& link : links) {
        // Resolved once per link; a link without a target gives no tags, whatever its rectangles.
        auto target = pdfExportLinkTarget(link.url);
        if (!target) continue;
        for (const auto& rect : link.rects) {
            auto placed = pdfExportAnnotationRect(rect, slice, boxWidth, boxHeight, destination);
            if (!placed) continue;
            tags.push_back(pdfExportLinkTagAttributes(*target, *placed));
        }
    }
    return tags;
}

namespace {

// A printed file's bytes (the web view's own print into the export's private folder); empty
// when it cannot be read.
std::string printedBytes(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return {};
    // The descriptor is closed before the result is looked at, so a failed read releases it too.
    auto bytes = platform::readToEnd(fd, 0, kPDFComposedMaximumBytes);
    ::close(fd);
    return bytes ? std::move(*bytes) : std::string();
}

// Draws slice i from page `pageOf(i)` of source `sourceOf(i)` onto output page i, with its links,
// in a decoder.
std::string assembleSlices(std::vector<PDFComposeSource> sources, const std::function<int(std::size_t)>& sourceOf,
                           const std::function<int(std::size_t)>& pageOf, const std::vector<PDFExportPageSlice>& slices,
                           const std::vector<PDFExportLinkAnnotation>& links, double printScale, double pageWidth,
                           double pageHeight, double margin) {
    // The scale is a factor of the divisors below, so zero, NaN or infinity must stop here.
    if (slices.empty() || !isPositiveFiniteSize(printScale)) throw PDFExportError::emptyPDFChunk();
    // One unreadable print fails the whole export instead of leaving a page blank.
    for (const auto& source : sources)
        if (source.bytes.empty()) throw PDFExportError::emptyPDFChunk();
    const double outputWidth = std::max(pageWidth, 1.0);
    const double outputHeight = std::max(pageHeight, 1.0);
    // At least one point of the page is left inside the margins.
    const double inset = std::isfinite(margin) ? std::clamp(margin, 0.0, (std::min(outputWidth, outputHeight) - 1) / 2)
                                               : 0.0;
    const auto linksBySlice = pdfExportLinksBySlice(links, slices);
    std::vector<PDFComposedPage> pages;
    pages.reserve(slices.size());
    for (std::size_t i = 0; i < slices.size(); ++i) {
        const PDFExportRect& slice = slices[i].rect;
        // The slice's part of the printed page, and where it goes: the top of the output page's
        // area inside its margins.
        const double boxWidth = slice.width * printScale;
        const double boxHeight = slice.height * printScale;
        // A content unit is drawn as one point high, up to the area's height, so a short last
        // slice is not stretched down the page.
        const double drawnHeight = std::min(outputHeight - 2 * inset, slice.height);
        const PDFExportRect destination{inset, inset, outputWidth - 2 * inset, drawnHeight};
        PDFComposedPage page;
        page.width = outputWidth;
        page.height = outputHeight;
        page.source = sourceOf(i);
        page.sourcePage = pageOf(i);
        // The printed paper can be larger than the slice; the clip keeps what lies beyond it out
        // of the margins.
        page.clipX = destination.x;
        page.clipY = destination.y;
        page.clipWidth = destination.width;
        page.clipHeight = destination.height;
        page.translateX = destination.x;
        page.translateY = destination.y;
        // A 500 × 300 slice printed at 0.8 fills 400 × 240 points; on a 600 × 800 page with margin
        // 50 it goes to 500 × 300, so both scales are 1.25.
        page.scaleX = destination.width / boxWidth;
        page.scaleY = destination.height / boxHeight;
        // Link rectangles are in content units, so the box is the slice's own size, without the
        // print scale.
        page.links = pdfExportLinkTags(linksBySlice[i], slice, slice.width, slice.height, destination);
        pages.push_back(std::move(page));
    }
    const auto composed = composePDF(sources, pages, PDFComposeFormat::pdf);
    if (composed.outcome == platform::DecodeOutcome::decoded) return composed.bytes;
    // Only a refusal whose reason starts with this prefix counts as a bad print; other failures
    // fall through to the assembly error.
    if (composed.outcome == platform::DecodeOutcome::refused &&
        std::string_view(composed.reason).starts_with(platform::decoder::kComposeUnusable))
        throw PDFExportError::emptyPDFChunk();
    throw PDFExportError::failedToAssemblePDF();
}

} // namespace

std::string assemblePDF(const std::string& printedPDFPath, const std::vector<PDFExportPageSlice>& slices,
                        const std::vector<PDFExportLinkAnnotation>& links, double printScale, double pageWidth,
                        double pageHeight, double margin) {
    std::vector<PDFComposeSource> sources{{printedBytes(printedPDFPath), static_cast<int>(slices.size())}};
    if (slices.empty()) throw PDFExportError::emptyPDFChunk();
    return assembleSlices(
        std::move(sources), [](std::size_t) { return 0; }, [](std::size_t i) { return static_cast<int>(i); }, slices,
        links, printScale, pageWidth, pageHeight, margin);
}

std::string assemblePDFFromSlicePrints(const std::vector<std::string>& slicePrints,
                                       const std::vector<PDFExportPageSlice>& slices,
                                       const std::vector<PDFExportLinkAnnotation>& links, double printScale,
                                       double pageWidth, double pageHeight, double margin) {
    // Slice i is drawn from source i, so the two lists must match one to one.
    if (slicePrints.size() != slices.size()) throw PDFExportError::emptyPDFChunk();
    std::vector<PDFComposeSource> sources;
    // Each file is closed before the next is opened, but the bytes of all of them stay in memory
    // until the composition.
    for (const auto& path : slicePrints) sources.push_back({printedBytes(path), 0});
    return assembleSlices(
        std::move(sources), [](std::size_t i) { return static_cast<int>(i); }, [](std::size_t) { return 0; }, slices,
        links, printScale, pageWidth, pageHeight, margin);
}

int pdfPageCount(const std::string& path) {
    std::string bytes = printedBytes(path);
    // An unreadable and an empty file both answer -1. The export flow then still goes on to
    // assemblePDF, which reports the error; only a real but different count makes it print slice
    // by slice.
    if (bytes.empty()) return -1;
    PDFRenderSession session(std::move(bytes), false);
    auto opened = session.open();
    return opened ? static_cast<int>(opened->pageSizes.size()) : -1;
}

} // namespace penvarro::preview
