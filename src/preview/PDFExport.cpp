/*
 * Turns the editor's layout reply into what a paged PDF needs: page slices, link targets and link
 * rectangles. The functions share no state; the metrics read from the reply supply the breaks and
 * height that are cut into slices, whose starts can then be corrected, and each link rectangle is
 * clipped to a slice and written as a cairo tag. Missing or unusable dimensions throw a
 * PDFExportError, while malformed breaks, links and pictures are dropped one by one.
 */
#include "preview/PDFExport.h"

#include "editor/EditorInputRules.h"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

namespace penvarro::preview {

namespace {

// The isfinite test is what refuses infinity, which v > 0 alone would let through.
bool isPositiveFinite(double v) {
    return std::isfinite(v) && v > 0;
}

std::optional<double> numberAt(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    // Integers and floats both count, but a number written as a string does not.
    if (it == object.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

std::string trimmed(const std::string& text) {
    const char* space = " \t\n\r\v\f";
    auto first = text.find_first_not_of(space);
    // Blank text has to leave here, as substr throws for a start of npos.
    if (first == std::string::npos) return {};
    auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

std::optional<PDFExportLinkAnnotation> readLink(const nlohmann::json& entry) {
    if (!entry.is_object()) return std::nullopt;
    auto url = entry.find("url");
    if (url == entry.end() || !url->is_string()) return std::nullopt;
    PDFExportLinkAnnotation link;
    link.url = url->get<std::string>();
    // Trimming serves only this test: the URL is stored as reported, and pdfExportLinkTarget trims
    // it again.
    if (trimmed(link.url).empty()) return std::nullopt;
    auto rects = entry.find("rects");
    if (rects == entry.end() || !rects->is_array()) return std::nullopt;
    for (const auto& r : *rects) {
        if (!r.is_object()) continue;
        auto x = numberAt(r, "x");
        auto y = numberAt(r, "y");
        auto w = numberAt(r, "width");
        auto h = numberAt(r, "height");
        if (!x || !y || !w || !h) continue;
        // Standardised: a negative size extends the rectangle the other way.
        PDFExportRect rect{std::min(*x, *x + *w), std::min(*y, *y + *h), std::fabs(*w), std::fabs(*h)};
        // An x of 100 with a width of -30 has become x 70, width 30. The corner is tested after
        // the sum because two huge negative numbers can add up to minus infinity.
        if (!std::isfinite(rect.x) || !std::isfinite(rect.y)) continue;
        if (!isPositiveFinite(rect.width) || !isPositiveFinite(rect.height)) continue;
        link.rects.push_back(rect);
    }
    if (link.rects.empty()) return std::nullopt;
    return link;
}

} // namespace

PDFExportError PDFExportError::invalidMetrics(double width, double height) {
    return PDFExportError(Kind::invalidMetrics,
                          "The editor returned invalid PDF export metrics: width=" + formatPDFExportNumber(width) +
                              ", height=" + formatPDFExportNumber(height) + ".");
}

PDFExportError PDFExportError::editorBridgeUnavailable() {
    return PDFExportError(Kind::editorBridgeUnavailable, "The editor PDF export bridge is not available.");
}

PDFExportError PDFExportError::emptyPDFChunk() {
    return PDFExportError(Kind::emptyPDFChunk, "A PDF page slice could not be rendered.");
}

PDFExportError PDFExportError::failedToAssemblePDF() {
    return PDFExportError(Kind::failedToAssemblePDF, "The rendered PDF slices could not be assembled.");
}

std::string formatPDFExportNumber(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // The shortest form of a double needs at most 24 characters. to_chars ignores the locale, so
    // the decimal separator is a point everywhere, which the rect in the link tag depends on.
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    // 704 becomes "704.0", while "0.5" and "1e+30" stay as they are. NaN and the infinities have
    // returned above, or they would get the suffix too.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

PDFExportMetrics readPDFExportReply(const std::optional<nlohmann::json>& reply) {
    if (!reply || reply->is_null() || !reply->is_object()) throw PDFExportError::editorBridgeUnavailable();
    auto width = numberAt(*reply, "width");
    auto height = numberAt(*reply, "height");
    if (!width || !height) throw PDFExportError::editorBridgeUnavailable();
    // Zero or negative dimensions are accepted at this stage; makePDFExportPageSlices refuses
    // them.
    PDFExportMetrics metrics;
    metrics.width = *width;
    metrics.height = *height;
    // Without a usable array the list stays empty, and each page is then cut at its full height.
    if (auto breaks = reply->find("lineBreaks"); breaks != reply->end() && breaks->is_array()) {
        for (const auto& b : *breaks) {
            if (b.is_number()) metrics.lineBreaks.push_back(b.get<double>());
        }
    }
    if (auto links = reply->find("links"); links != reply->end() && links->is_array()) {
        for (const auto& entry : *links) {
            if (auto link = readLink(entry)) metrics.links.push_back(std::move(*link));
        }
    }
    if (auto pictures = reply->find("picturesLeftOut"); pictures != reply->end() && pictures->is_array()) {
        constexpr std::size_t mostPictures = 1000;
        constexpr std::size_t mostBytes = 1000;
        for (const auto& entry : *pictures) {
            // Counts the entries kept, not those looked at, so malformed ones do not use up the
            // allowance.
            if (metrics.picturesLeftOut.size() == mostPictures) break;
            if (!entry.is_object()) continue;
            const auto path = entry.find("path");
            const auto reason = entry.find("reason");
            if (path == entry.end() || reason == entry.end() || !path->is_string() || !reason->is_string()) continue;
            metrics.picturesLeftOut.push_back(
                {path->get<std::string>().substr(0, mostBytes), reason->get<std::string>().substr(0, mostBytes)});
        }
    }
    return metrics;
}

std::vector<double> normalizePDFExportLineBreaks(std::vector<double> lineBreaks, double height) {
    // NaN has to go before the sort: it breaks the ordering std::sort requires, which is undefined
    // behaviour. Infinities sort properly and are dropped in the loop.
    std::erase_if(lineBreaks, [](double b) { return std::isnan(b); });
    std::sort(lineBreaks.begin(), lineBreaks.end());
    std::vector<double> kept;
    for (double b : lineBreaks) {
        if (!std::isfinite(b) || b <= 0 || b >= height) continue;
        // Measured from the last break kept, not the last one seen: of 100, 100.4 and 100.8, the
        // second is merged and the third stays, being 0.8 from 100.
        if (!kept.empty() && std::fabs(b - kept.back()) <= kPDFExportBreakMergeDistance) continue;
        kept.push_back(b);
    }
    return kept;
}

std::vector<PDFExportPageSlice> makePDFExportPageSlices(const std::vector<double>& lineBreaks, double width,
                                                        double height, double pageWidth, double pageHeight) {
    // pageWidth is only checked for being finite; the slices take their width from the content.
    if (!isPositiveFinite(width) || !isPositiveFinite(height) || !std::isfinite(pageWidth) ||
        !std::isfinite(pageHeight)) {
        throw PDFExportError::invalidMetrics(width, height);
    }
    // At least 1, so a zero or negative page height still moves the cut forward.
    const double page = std::max(pageHeight, 1.0);
    const auto breaks = normalizePDFExportLineBreaks(lineBreaks, height);
    std::vector<PDFExportPageSlice> slices;
    double y = 0;
    while (y < height) {
        // Tested before adding, so exactly kPDFExportMaxPages slices are allowed and the next one
        // throws.
        if (slices.size() == kPDFExportMaxPages) throw PDFExportError::invalidMetrics(width, height);
        const double limit = std::min(height, y + page);
        double end = limit;
        if (limit < height) {
            // The largest break not beyond the limit, if it is far enough below the page top.
            auto it = std::upper_bound(breaks.begin(), breaks.end(), limit);
            // With height 2000, pages of 900 and breaks at 880 and 1770, the slices are 0–880,
            // 880–1770 and 1770–2000. A break exactly at the limit counts. The minimum distance
            // also rules out breaks at or above y, which are still in the list.
            if (it != breaks.begin() && *std::prev(it) >= y + kPDFExportMinimumBreakDistance) end = *std::prev(it);
        }
        // A remainder below 1 is widened to 1, so the last slice may reach past the content:
        // without breaks, a height of 900.4 on pages of 900 ends with the slice 900–901.
        const double sliceHeight = std::max(end - y, 1.0);
        slices.push_back(PDFExportPageSlice{PDFExportRect{0, y, width, sliceHeight}});
        y += sliceHeight;
    }
    return slices;
}

std::vector<PDFExportPageSlice> startPDFExportPagesAt(std::vector<PDFExportPageSlice> slices,
                                                      const std::vector<double>& starts) {
    for (std::size_t i = 0; i < starts.size() && i + 1 < slices.size(); ++i) {
        // Already corrected by the previous round, so a start is compared with where this page now
        // begins.
        PDFExportRect& before = slices[i].rect;
        PDFExportRect& rect = slices[i + 1].rect;
        const double start = starts[i];
        if (!std::isfinite(start) || start <= before.y || start >= rect.maxY()) continue;
        // A cut inside a line: the line went to the next page whole, so this page ends above it.
        if (start < before.maxY()) before.height = start - before.y;
        // The height has to be set before y, because maxY() is computed from both. For slices
        // 0–880 and 880–1770, a start of 860 gives 0–860 and 860–1770; a start of 890 leaves the
        // first alone and gives 890–1770.
        rect.height = rect.maxY() - start;
        rect.y = start;
    }
    return slices;
}

std::optional<std::string> pdfExportLinkTarget(const std::string& url) {
    std::string text = trimmed(url);
    if (text.empty() || text.front() == '#') return std::nullopt;
    // Read as unsigned, since with a signed char the bytes of UTF-8 text would be negative and
    // count as controls.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) return std::nullopt;
    }
    // Only web and mail links: a reader resolves anything else (a relative or absolute path, a
    // file or custom scheme) on the reader's machine, where it may open or run a local file.
    std::unique_ptr<GUri, decltype(&g_uri_unref)> parsed(g_uri_parse(text.c_str(), G_URI_FLAGS_PARSE_RELAXED, nullptr),
                                                         &g_uri_unref);
    // g_uri_parse wants an absolute URI, so a relative path such as "notes/a.pdf" ends here.
    if (!parsed) return std::nullopt;
    std::string scheme = g_uri_get_scheme(parsed.get());
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return g_ascii_tolower(c); });
    // A web link names a host: without one ("https:/usr/bin/xterm") a reader may take the rest
    // for a local path.
    if (scheme == "http" || scheme == "https") {
        const char* host = g_uri_get_host(parsed.get());
        return host && *host ? std::optional<std::string>(text) : std::nullopt;
    }
    // A mail link keeps only its addressees, subject and text.
    if (scheme == "mailto") return editor::EditorInputRules::externalURL(text);
    return std::nullopt;
}

std::optional<PDFExportRect> pdfExportAnnotationRect(const PDFExportRect& link, const PDFExportRect& slice,
                                                     double boxWidth, double boxHeight,
                                                     const PDFExportRect& destination) {
    // The overlap of link and slice. A link running across a page end yields one piece for each
    // slice it touches.
    const double left = std::max(link.x, slice.x);
    const double top = std::max(link.y, slice.y);
    const double right = std::min(link.maxX(), slice.maxX());
    const double bottom = std::min(link.maxY(), slice.maxY());
    const double width = right - left;
    const double height = bottom - top;
    // Rectangles that merely share an edge overlap by 0 and give nothing.
    if (!isPositiveFinite(width) || !isPositiveFinite(height)) return std::nullopt;
    if (!isPositiveFinite(boxWidth) || !isPositiveFinite(boxHeight)) return std::nullopt;
    // A link at (100, 860) of 200 × 40, in a slice from y 880 with an equally large box and a
    // destination at (48, 48) of the same size, has scale 1 and lands at (148, 48) as 200 × 20.
    const double sx = destination.width / boxWidth;
    const double sy = destination.height / boxHeight;
    return PDFExportRect{(left - slice.x) * sx + destination.x, (top - slice.y) * sy + destination.y, sx * width,
                         sy * height};
}

std::string pdfExportLinkTagAttributes(const std::string& target, const PDFExportRect& rect) {
    // cairo copies the URI into a PDF string as it is: a backslash or an unbalanced parenthesis
    // there would break the string, and readers want ASCII. Those bytes, spaces and controls are
    // percent-encoded (what a browser sends anyway); the quote is escaped for cairo's own syntax.
    static const char* hex = "0123456789ABCDEF";
    std::string text = "uri='";
    for (char c : target) {
        const auto byte = static_cast<unsigned char>(c);
        // "(" becomes "%28" and "é" becomes "%C3%A9". The percent sign itself passes through, so
        // text that is already encoded is not encoded twice.
        if (byte <= 0x20 || byte >= 0x7f || c == '\\' || c == '(' || c == ')') {
            text += '%';
            text += hex[byte >> 4];
            text += hex[byte & 0xf];
        } else {
            // Backslashes of the target were encoded above, so the only ones in the result are
            // these escapes.
            if (c == '\'') text += '\\';
            text += c;
        }
    }
    text += "' rect=[" + formatPDFExportNumber(rect.x) + " " + formatPDFExportNumber(rect.y) + " " +
            formatPDFExportNumber(rect.width) + " " + formatPDFExportNumber(rect.height) + "]";
    return text;
}

} // namespace penvarro::preview
