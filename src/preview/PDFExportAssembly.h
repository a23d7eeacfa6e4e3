#pragma once
// Builds the exported PDF from the web view's printed pages: each printed page holds one slice
// of the content from its top; it is re-drawn (vectors kept) inside the margins of a fixed-size
// output page, and the links inside the slice become link annotations. The printed files are
// parsed and drawn by the decoder program (composePDF), never in this process; the calls block,
// for a worker thread.

#include "preview/PDFExport.h"

#include <string>
#include <vector>

namespace penvarro::preview {

// At most this many link rectangles become annotations in one export; the rest are dropped
// (a page reporting more is broken, and each one costs an object in the file).
inline constexpr std::size_t kPDFExportMaxLinkRects = 100000;

// The links of each slice, in slice order: for every slice, the links with at least one
// rectangle meeting it (only those rectangles). Stops adding rectangles once
// kPDFExportMaxLinkRects have been placed.
std::vector<std::vector<PDFExportLinkAnnotation>> pdfExportLinksBySlice(
    const std::vector<PDFExportLinkAnnotation>& links, const std::vector<PDFExportPageSlice>& slices);

// The cairo link tags (their attributes) of the web, mail and relative links among `links` on a
// page whose user space is the page's (top-left origin): each rectangle's part inside `slice`,
// placed as the slice (rendered at `boxWidth` × `boxHeight`) is drawn into `destination`.
std::vector<std::string> pdfExportLinkTags(const std::vector<PDFExportLinkAnnotation>& links,
                                           const PDFExportRect& slice, double boxWidth, double boxHeight,
                                           const PDFExportRect& destination);

// The output PDF's bytes. `printedPDF` is the printed file: page i holds slice i from its top,
// at `printScale` points per content unit. Throws emptyPDFChunk when the printed file cannot be
// opened, has another page count than there are slices, or a page without a usable size;
// failedToAssemblePDF when cairo fails or writes nothing. Each slice is drawn `margin` points in
// from the page's left and top edges, across the width between the side margins, and at most as
// tall as the page between its top and bottom margins.
std::string assemblePDF(const std::string& printedPDFPath, const std::vector<PDFExportPageSlice>& slices,
                        const std::vector<PDFExportLinkAnnotation>& links, double printScale, double pageWidth,
                        double pageHeight, double margin);

// The output PDF's bytes from one print per slice: the first page of `slicePrints[i]` holds
// slice i from its top. Opens one printed file at a time. Throws as assemblePDF does.
std::string assemblePDFFromSlicePrints(const std::vector<std::string>& slicePrints,
                                       const std::vector<PDFExportPageSlice>& slices,
                                       const std::vector<PDFExportLinkAnnotation>& links, double printScale,
                                       double pageWidth, double pageHeight, double margin);

// The page count of the PDF at `path`; -1 when it cannot be opened.
int pdfPageCount(const std::string& path);

} // namespace penvarro::preview
