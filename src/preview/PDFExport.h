#pragma once
// The GTK-free half of exporting the editor's document as a paged PDF: reading the page's
// layout reply, cutting the content into page slices, choosing which links become
// annotations and where their rectangles land on the output pages.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace penvarro::preview {

// A rectangle, y growing downwards (the page's content coordinates, CSS pixels = points).
struct PDFExportRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    friend bool operator==(const PDFExportRect&, const PDFExportRect&) = default;
};

// The output page size (US letter's proportions, 800 points wide), the white margin around the
// text on every side of it, and the content area inside the margins: the width the page lays
// the document out at and the most content one page holds.
inline constexpr double kPDFExportPageWidth = 800;
inline constexpr double kPDFExportPageHeight = 800.0 * 11.0 / 8.5;
inline constexpr double kPDFExportPageMargin = 48;
inline constexpr double kPDFExportContentWidth = kPDFExportPageWidth - 2 * kPDFExportPageMargin;
inline constexpr double kPDFExportContentHeight = kPDFExportPageHeight - 2 * kPDFExportPageMargin;
// A chosen page end lies at least this far below the top of its page.
inline constexpr double kPDFExportMinimumBreakDistance = 24;
// Reported breaks this close to the previously kept one are merged into it.
inline constexpr double kPDFExportBreakMergeDistance = 0.5;
// More pages than this means the page reported a broken height; the export refuses it.
inline constexpr std::size_t kPDFExportMaxPages = 2000;

// Why an export failed; what() is the text the user sees.
class PDFExportError : public std::runtime_error {
public:
    enum class Kind { invalidMetrics, editorBridgeUnavailable, emptyPDFChunk, failedToAssemblePDF };

    static PDFExportError invalidMetrics(double width, double height);
    static PDFExportError editorBridgeUnavailable();
    static PDFExportError emptyPDFChunk();
    static PDFExportError failedToAssemblePDF();

    Kind kind() const { return kind_; }

private:
    PDFExportError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
    Kind kind_;
};

// A number as the error texts write it: the shortest form that reads back to the same value,
// whole numbers with ".0", and "nan", "inf", "-inf".
std::string formatPDFExportNumber(double value);

// The part of the laid-out content that becomes one output page.
struct PDFExportPageSlice {
    PDFExportRect rect;
    friend bool operator==(const PDFExportPageSlice&, const PDFExportPageSlice&) = default;
};

// A link as the page reported it: its URL text (untrimmed) and its rectangles in content
// coordinates.
struct PDFExportLinkAnnotation {
    std::string url;
    std::vector<PDFExportRect> rects;
    friend bool operator==(const PDFExportLinkAnnotation&, const PDFExportLinkAnnotation&) = default;
};

// A picture the export left out, as the page reported it: the path the document gives it, and
// why: "notFound", "refused" (it lies outside the folder the note may read), "tooLarge" (refused
// for its size) or "unfinished" (not loaded when the export stopped waiting for it).
struct PDFExportLeftOutPicture {
    std::string path;
    std::string reason;
    friend bool operator==(const PDFExportLeftOutPicture&, const PDFExportLeftOutPicture&) = default;
};

// What the page's prepare call reports.
struct PDFExportMetrics {
    double width = 0;
    double height = 0;
    std::vector<double> lineBreaks;
    std::vector<PDFExportLinkAnnotation> links;
    std::vector<PDFExportLeftOutPicture> picturesLeftOut;
};

// A finished export: the PDF's bytes and the pictures it left out.
struct ExportedPDF {
    std::string bytes;
    std::vector<PDFExportLeftOutPicture> picturesLeftOut;
};

// Reads the prepare call's answer. Throws editorBridgeUnavailable when there is none, when it
// is not an object or when "width" or "height" is not a number; skips non-numeric breaks,
// malformed links and rectangles, links with a blank URL and links left without a rectangle
// of positive size. Of the pictures left out it keeps those with a path and a reason (each cut
// to 1,000 bytes), at most 1,000 of them.
PDFExportMetrics readPDFExportReply(const std::optional<nlohmann::json>& reply);

// The reported breaks sorted, without those outside (0, height) or not finite, and without
// those within 0.5 of the previously kept one.
std::vector<double> normalizePDFExportLineBreaks(std::vector<double> lineBreaks, double height);

// Cuts content of `width` × `height` into pages of `pageHeight`, each ending at the lowest
// reported break that is at least 24 below its top, else at the page limit. Throws
// invalidMetrics for a width or height that is not finite and positive, or when the content
// would need more than kPDFExportMaxPages pages.
std::vector<PDFExportPageSlice> makePDFExportPageSlices(const std::vector<double>& lineBreaks, double width,
                                                        double height, double pageWidth, double pageHeight);

// The slices with each page after the first beginning where the printed page does: slice i + 1
// begins at `starts[i]` (the page's answer to the marks at the slices' ends), its end kept. The
// space left out between a slice's end and the next one's start is blank (a margin, the space
// above a line). A start above slice i's end (the end fell inside a line, which the mark moved
// to the next page whole) also ends slice i there. A start that is missing, not finite, not
// below slice i's start or not above slice i + 1's end leaves the slices as they are.
std::vector<PDFExportPageSlice> startPDFExportPagesAt(std::vector<PDFExportPageSlice> slices,
                                                      const std::vector<double>& starts);

// The target a link annotation gets for a reported URL: the trimmed text of an http or https
// link that names a host, or of a mail link with only its allowed fields (EditorInputRules::externalURL). None
// for everything else: in-document anchors, relative and absolute paths, other schemes, and
// text that is not a URL.
std::optional<std::string> pdfExportLinkTarget(const std::string& url);

// Where the part of link rectangle `link` inside `slice` lands on the output page, in the
// page's top-left coordinates, when the slice (whose rendering measures `boxWidth` ×
// `boxHeight`) is drawn into `destination`. None when nothing of the link is in the slice.
std::optional<PDFExportRect> pdfExportAnnotationRect(const PDFExportRect& link, const PDFExportRect& slice,
                                                     double boxWidth, double boxHeight,
                                                     const PDFExportRect& destination);

// The attribute text of a cairo link tag for `target` over `rect`: the URI quoted, its quotes
// escaped, and backslashes, parentheses, spaces, controls and non-ASCII bytes percent-encoded.
std::string pdfExportLinkTagAttributes(const std::string& target, const PDFExportRect& rect);

} // namespace penvarro::preview
