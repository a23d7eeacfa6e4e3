#pragma once

#include "platform/DecoderProcess.h"
#include "platform/Result.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace penvarro::preview {

// Why a PDF could not be opened.
enum class PDFLoadError {
    unreadable, // missing, not a regular file, empty, corrupt or unsupported
    encrypted,  // protected by a password (none is asked for)
    tooLarge,   // larger than kPDFMaximumFileBytes: refused before it is read
};

// A page's size in PDF points, as poppler reports it (not checked: may be 0 or huge).
struct PDFPageSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const PDFPageSize&, const PDFPageSize&) = default;
};

// One occurrence of the find text: its page (0-based) and its rectangle in PDF points as poppler
// gives it (origin at the page's bottom left).
struct PDFMatch {
    int page = 0;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    friend bool operator==(const PDFMatch&, const PDFMatch&) = default;
};

// A region of a page drawn by the decoder: cairo ARGB32 pixels (premultiplied, the machine's
// order, rows of width × 4 bytes) when the outcome is decoded.
struct PDFRenderedRegion {
    platform::DecodeOutcome outcome = platform::DecodeOutcome::unavailable;
    int width = 0;
    int height = 0;
    std::string pixels;
};

// What a selection covers of a page: rectangles in page points (origin top left) and its text.
struct PDFSelectedText {
    struct Box {
        int x = 0, y = 0, width = 0, height = 0;
    };
    platform::DecodeOutcome outcome = platform::DecodeOutcome::unavailable;
    std::vector<Box> boxes;
    std::string text;
};

// The matches of a text on one page.
struct PDFPageMatches {
    platform::DecodeOutcome outcome = platform::DecodeOutcome::unavailable;
    std::vector<PDFMatch> matches;
};

// One page of a composed PDF: which page of which source is drawn where on a new page of
// `width` × `height` points (top-left origin): clipped to the clip rectangle, then moved and
// scaled; `links` are cairo link tags' attributes added over it.
struct PDFComposedPage {
    double width = 0;
    double height = 0;
    int source = 0;
    int sourcePage = 0;
    double clipX = 0, clipY = 0, clipWidth = 0, clipHeight = 0;
    double translateX = 0, translateY = 0;
    double scaleX = 1, scaleY = 1;
    std::vector<std::string> links;
};

// A PDF whose pages a composition draws; `expectedPages` (0: any) is the page count it must have.
struct PDFComposeSource {
    std::string bytes;
    int expectedPages = 0;
};

enum class PDFComposeFormat { pdf, postScript };

// What a composition gives: the new file's bytes when the outcome is decoded; for refused, the
// decoder's reason (platform::decoder::kComposeUnusable or kComposeFailed first).
struct PDFComposed {
    platform::DecodeOutcome outcome = platform::DecodeOutcome::unavailable;
    std::string bytes;
    std::string reason;
};

// The largest composed file taken back.
inline constexpr std::uint64_t kPDFComposedMaximumBytes = std::uint64_t{512} << 20;

// Draws `pages` from `sources` into a new file (vectors kept, as poppler draws for printing) in a
// decoder of its own: the sources are parsed and drawn there, never in this process. Blocking:
// for a worker. `command`: the decoder (decoderCommand("pdf") when none is given).
PDFComposed composePDF(const std::vector<PDFComposeSource>& sources, const std::vector<PDFComposedPage>& pages,
                       PDFComposeFormat format, platform::DecoderLimits limits = {},
                       std::optional<std::vector<std::string>> command = std::nullopt);

// One PDF in the decoder program ("pdf" mode): poppler parses, renders and reads the text of the
// file there, under the decoder's memory cap and time limit, never in this process. The decoder
// opens the file once and answers page requests; after it ended (at the cap, killed for time,
// crashed) the next request starts another, which opens the file again. Every answer is checked
// against what was asked (a region's size, the counts and lengths), and a decoder that answers
// otherwise is stopped. Blocking: for a worker, one request at a time (PDFDocument's queue).
class PDFRenderSession {
public:
    // What opening tells: every page's size and, when asked, whether it draws images.
    struct Opened {
        std::vector<PDFPageSize> pageSizes;
        std::vector<bool> pagesDrawingImages;
    };

    // `bytes`: the file. `markPagesWithImages`: the opening tells which pages draw images.
    // `command`: the decoder (decoderCommand("pdf") when none is given).
    PDFRenderSession(std::string bytes, bool markPagesWithImages, platform::DecoderLimits limits = {},
                     std::optional<std::vector<std::string>> command = std::nullopt);

    // Opens the file in a decoder; the reason when it cannot be shown.
    platform::Result<Opened, PDFLoadError> open();
    // Draws the region (x, y, width, height) in device pixels of `page` at `scale` device pixels
    // per point, on white; `forPrinting` draws what poppler prints. A page whose drawing ended a
    // decoder ends the same way at once after that, starting none.
    PDFRenderedRegion render(int page, int x, int y, int width, int height, double scale, bool forPrinting);
    // The matches of `query` on `page`.
    PDFPageMatches find(int page, const std::string& query, bool caseSensitive);
    // The glyphs of `page` in the rectangle (x1, y1)–(x2, y2), points from the top left.
    PDFSelectedText select(int page, double x1, double y1, double x2, double y2);

private:
    // A decoder with the file open: the reply of opening it when none ran (decoded when it
    // opened), or decoded at once when one runs.
    platform::DecoderReply ensureOpen();
    platform::DecoderReply request(platform::decoder::MessageKind kind, const std::string& payload,
                                   std::uint64_t maximumAnswer);
    // Stops a decoder whose answer was not what was asked.
    platform::DecodeOutcome refuseAnswer(const char* what);

    platform::DecoderProcess process_;
    // The opening request: the flags, then the file.
    std::string openRequest_;
    std::optional<std::size_t> pageCount_;
    // Pages whose drawing ended a decoder, and how: they are not drawn again.
    std::map<int, platform::DecodeOutcome> failedPages_;
};

} // namespace penvarro::preview
