/*
 * Sends each PDF operation as one message to a separate decoder process and checks the reply's
 * kind, counts and lengths before using it. Page calls go through request(), which first lets
 * ensureOpen() send the kept file bytes when no running decoder has them open, so a decoder that
 * ended is replaced by the next call. pageCount_ and failedPages_ outlive a decoder: the first
 * makes every reopening answer the same number of pages, the second stops a page from ending one
 * decoder after another. composePDF shares none of this state and runs its single exchange in a
 * process of its own.
 */
#include "preview/PDFRenderSession.h"

#include "platform/Log.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string_view>

namespace penvarro::preview {

using platform::DecodeOutcome;
using platform::DecoderReply;
using platform::decoder::MessageKind;
using platform::decoder::PayloadReader;
using platform::decoder::PayloadWriter;

namespace {

const platform::Logger& pDFRenderSessionLog() {
    static const platform::Logger log{"com.penvarro.app", "PDFDocument"};
    return log;
}

// The most the decoder may answer (src/decodetool/PDFPageRenderer.cpp gives no more): pages
// of a document, matches of a page, rectangles and bytes of text of a selection.
constexpr std::uint64_t kMaximumPages = 1u << 20;
// At four doubles (32 bytes) a match, a find answer holds at most 4 + 2,097,152 bytes.
constexpr std::uint64_t kMaximumMatches = 1u << 16;
constexpr std::uint64_t kMaximumSelectionRects = 1u << 16;
constexpr std::uint64_t kMaximumSelectionText = std::uint64_t{16} << 20;
// One page in the opening answer is width, height and a flag, 8 + 8 + 4 = 20 bytes; open() reads
// them in this order.
constexpr std::uint64_t kPageEntryBytes = 2 * sizeof(double) + sizeof(std::uint32_t);

// A given command wins even if it is empty; with neither a given nor a default one, the process
// gets an empty command.
std::vector<std::string> commandOrDefault(std::optional<std::vector<std::string>> command) {
    if (command) return std::move(*command);
    return platform::decoderCommand("pdf").value_or(std::vector<std::string>{});
}

} // namespace

PDFRenderSession::PDFRenderSession(std::string bytes, bool markPagesWithImages, platform::DecoderLimits limits,
                                   std::optional<std::vector<std::string>> command)
    : process_(commandOrDefault(std::move(command)), limits) {
    // The flags come first and take 4 bytes, so a request no longer than that has no file in it,
    // which is how open() recognises empty input.
    PayloadWriter request;
    request.u32(markPagesWithImages ? platform::decoder::kMarkPagesWithImages : 0);
    openRequest_ = request.take();
    if (bytes.empty()) return;
    openRequest_.reserve(openRequest_.size() + bytes.size());
    openRequest_.append(bytes);
}

// Stopping matters as much as the outcome: once a reply does not fit its request, later replies
// from that process cannot be matched to requests either. The next call then opens the file in a
// fresh decoder.
DecodeOutcome PDFRenderSession::refuseAnswer(const char* what) {
    pDFRenderSessionLog().error("The PDF decoder answered {} that is not the one asked for", what);
    process_.stop();
    return DecodeOutcome::badAnswer;
}

DecoderReply PDFRenderSession::ensureOpen() {
    DecoderReply opened;
    opened.outcome = DecodeOutcome::decoded;
    // Both conditions are needed. pageCount_ stays set after a decoder ends, so alone it only
    // tells that some decoder once opened the file; a running process alone may not have opened it
    // yet.
    if (process_.isRunning() && pageCount_) return opened;
    opened = process_.exchange(MessageKind::openPDF, openRequest_, 4 + kMaximumPages * kPageEntryBytes);
    if (opened.outcome != DecodeOutcome::decoded) return opened;
    PayloadReader reader(opened.payload);
    const std::uint64_t count = reader.u32();
    // The count is bounded before it is multiplied, and the rest must fit it exactly: 3 pages need
    // 60 bytes, neither more nor less. A reopening that gives another count is refused too,
    // because callers already hold page numbers from the first one.
    if (opened.kind != MessageKind::pdfOpened || !reader.ok() || count > kMaximumPages ||
        reader.left() != count * kPageEntryBytes || (pageCount_ && *pageCount_ != count)) {
        opened.outcome = refuseAnswer("an opening");
        return opened;
    }
    pageCount_ = static_cast<std::size_t>(count);
    return opened;
}

platform::Result<PDFRenderSession::Opened, PDFLoadError> PDFRenderSession::open() {
    // An empty file is turned down here without starting a decoder.
    if (openRequest_.size() <= sizeof(std::uint32_t)) return platform::failure(PDFLoadError::unreadable);
    const auto reply = ensureOpen();
    if (reply.outcome == DecodeOutcome::refused) {
        // The reason is plain text from the decoder, and only its beginning tells a
        // password-protected file from other refusals.
        const bool encrypted = std::string_view(reply.payload).starts_with("encrypted");
        pDFRenderSessionLog().notice("PDF not opened: {}", platform::pub(reply.payload));
        return platform::failure(encrypted ? PDFLoadError::encrypted : PDFLoadError::unreadable);
    }
    // A decoder that ended by time, memory or a crash is reported as unreadable, since
    // PDFLoadError has no value of its own for it; the log keeps the real outcome.
    if (reply.outcome != DecodeOutcome::decoded) {
        pDFRenderSessionLog().notice("PDF not opened: its decoder ended ({})",
                                     platform::pub(std::string(platform::decodeOutcomeName(reply.outcome))));
        return platform::failure(PDFLoadError::unreadable);
    }
    Opened opened;
    PayloadReader reader(reply.payload);
    const std::uint32_t count = reader.u32();
    opened.pageSizes.reserve(count);
    opened.pagesDrawingImages.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        PDFPageSize size;
        size.width = reader.f64();
        size.height = reader.f64();
        opened.pageSizes.push_back(size);
        opened.pagesDrawingImages.push_back(reader.u32() != 0);
    }
    return opened;
}

// Common path of render, find and select. The returned outcome may therefore come from opening the
// file rather than from the page request, and callers handle both alike.
DecoderReply PDFRenderSession::request(MessageKind kind, const std::string& payload, std::uint64_t maximumAnswer) {
    auto opened = ensureOpen();
    // Another file's failure to open is this request's end too.
    if (opened.outcome != DecodeOutcome::decoded) {
        // The process must not stay up without the file: with pageCount_ set by an earlier
        // decoder, ensureOpen() would take it as open and send page requests to it.
        if (opened.outcome == DecodeOutcome::refused) process_.stop();
        return opened;
    }
    return process_.exchange(kind, payload, maximumAnswer);
}

PDFRenderedRegion PDFRenderSession::render(int page, int x, int y, int width, int height, double scale,
                                           bool forPrinting) {
    PDFRenderedRegion region;
    // Checked before the casts below, where a negative value would turn into a huge unsigned one.
    // isfinite also catches NaN, which the comparison with 0 would let through. x and y may be
    // negative and are sent signed.
    if (page < 0 || width <= 0 || height <= 0 || !std::isfinite(scale) || scale <= 0) {
        region.outcome = DecodeOutcome::refused;
        return region;
    }
    PayloadWriter payload;
    payload.u32(static_cast<std::uint32_t>(page))
        .i32(x)
        .i32(y)
        .u32(static_cast<std::uint32_t>(width))
        .u32(static_cast<std::uint32_t>(height))
        .f64(scale)
        .u32(forPrinting ? 1 : 0);
    // The key is the page alone, so one failed drawing blocks the page at every scale and region
    // for the life of this session.
    if (auto failed = failedPages_.find(page); failed != failedPages_.end()) {
        region.outcome = failed->second;
        return region;
    }
    // Widened before multiplying: 50000 × 50000 × 4 is 10,000,000,000, which does not fit an int.
    const std::uint64_t pixelBytes = std::uint64_t(width) * std::uint64_t(height) * 4;
    auto reply = request(MessageKind::renderPDFPage, payload.bytes(), 8 + pixelBytes);
    region.outcome = reply.outcome;
    if (reply.outcome != DecodeOutcome::decoded) {
        // A refusal and an unavailable decoder are not held against the page, so it may be asked
        // for again. Other failures are remembered.
        if (reply.outcome != DecodeOutcome::refused && reply.outcome != DecodeOutcome::unavailable)
            failedPages_[page] = reply.outcome;
        return region;
    }
    // The answer starts with width and height as two 4-byte numbers, the 8 bytes allowed for above
    // and cut off below. A 300 × 200 region must then leave exactly 240,000 bytes.
    PayloadReader reader(reply.payload);
    const auto answeredWidth = reader.u32();
    const auto answeredHeight = reader.u32();
    if (reply.kind != MessageKind::pixels || !reader.ok() || answeredWidth != std::uint32_t(width) ||
        answeredHeight != std::uint32_t(height) || reader.left() != pixelBytes) {
        region.outcome = refuseAnswer("a region");
        failedPages_[page] = region.outcome;
        return region;
    }
    region.width = width;
    region.height = height;
    // The pixels are moved out of the answer, not copied.
    reply.payload.erase(0, 8);
    region.pixels = std::move(reply.payload);
    return region;
}

// An empty match list means "not found" only when the outcome is decoded; on a failure the list is
// empty as well.
PDFPageMatches PDFRenderSession::find(int page, const std::string& query, bool caseSensitive) {
    PDFPageMatches found;
    PayloadWriter payload;
    payload.u32(static_cast<std::uint32_t>(page)).u32(caseSensitive ? 1 : 0).rest(query);
    auto reply = request(MessageKind::findPDFText, payload.bytes(), 4 + kMaximumMatches * 4 * sizeof(double));
    found.outcome = reply.outcome;
    if (reply.outcome != DecodeOutcome::decoded) return found;
    PayloadReader reader(reply.payload);
    const std::uint64_t count = reader.u32();
    if (reply.kind != MessageKind::pdfMatches || !reader.ok() || count > kMaximumMatches ||
        reader.left() != count * 4 * sizeof(double)) {
        found.outcome = refuseAnswer("matches");
        return found;
    }
    found.matches.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        PDFMatch match;
        match.page = page;
        match.x1 = reader.f64();
        match.y1 = reader.f64();
        match.x2 = reader.f64();
        match.y2 = reader.f64();
        found.matches.push_back(match);
    }
    return found;
}

// The answer is a count, that many boxes of four 4-byte integers, then the text. The largest one
// accepted is 4 bytes, 1 MiB of boxes and 16 MiB of text.
PDFSelectedText PDFRenderSession::select(int page, double x1, double y1, double x2, double y2) {
    PDFSelectedText selected;
    PayloadWriter payload;
    payload.u32(static_cast<std::uint32_t>(page)).f64(x1).f64(y1).f64(x2).f64(y2);
    auto reply = request(MessageKind::selectPDFText, payload.bytes(),
                         4 + kMaximumSelectionRects * 4 * sizeof(std::int32_t) + kMaximumSelectionText);
    selected.outcome = reply.outcome;
    if (reply.outcome != DecodeOutcome::decoded) return selected;
    PayloadReader reader(reply.payload);
    const std::uint64_t count = reader.u32();
    // The order of the tests counts: the boxes must fit in what is left before their size is
    // subtracted, or the unsigned difference would wrap around to a huge number.
    if (reply.kind != MessageKind::pdfSelection || !reader.ok() || count > kMaximumSelectionRects ||
        reader.left() < count * 4 * sizeof(std::int32_t) ||
        reader.left() - count * 4 * sizeof(std::int32_t) > kMaximumSelectionText) {
        selected.outcome = refuseAnswer("a selection");
        return selected;
    }
    selected.boxes.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        PDFSelectedText::Box box;
        box.x = reader.i32();
        box.y = reader.i32();
        box.width = reader.i32();
        box.height = reader.i32();
        selected.boxes.push_back(box);
    }
    // The text carries no length of its own; it is whatever follows the last box, so the boxes
    // must be read first.
    selected.text = std::string(reader.rest());
    return selected;
}

PDFComposed composePDF(const std::vector<PDFComposeSource>& sources, const std::vector<PDFComposedPage>& pages,
                       PDFComposeFormat format, platform::DecoderLimits limits,
                       std::optional<std::vector<std::string>> command) {
    PDFComposed composed;
    PayloadWriter payload;
    // The decoder reads this message strictly in order, so fields cannot be moved on one side
    // alone. Sources and links are preceded by their byte length because their content may hold
    // any byte.
    payload.u32(format == PDFComposeFormat::postScript ? 1 : 0).u32(static_cast<std::uint32_t>(sources.size()));
    for (const auto& source : sources)
        payload.u32(static_cast<std::uint32_t>(std::max(0, source.expectedPages)))
            .u64(source.bytes.size())
            .rest(source.bytes);
    payload.u32(static_cast<std::uint32_t>(pages.size()));
    for (const auto& page : pages) {
        payload.f64(page.width)
            .f64(page.height)
            .u32(static_cast<std::uint32_t>(page.source))
            .u32(static_cast<std::uint32_t>(page.sourcePage))
            .f64(page.clipX)
            .f64(page.clipY)
            .f64(page.clipWidth)
            .f64(page.clipHeight)
            .f64(page.translateX)
            .f64(page.translateY)
            .f64(page.scaleX)
            .f64(page.scaleY)
            .u32(static_cast<std::uint32_t>(page.links.size()));
        for (const auto& link : page.links) payload.u32(static_cast<std::uint32_t>(link.size())).rest(link);
    }
    platform::DecoderProcess process(commandOrDefault(std::move(command)), limits);
    // Drawing many pages takes longer than one: a minute, and a second a page.
    const auto time = std::chrono::milliseconds(60'000) +
                      std::chrono::milliseconds(1'000) * static_cast<long>(pages.size());
    // The longer limit wins: 30 pages get 60 + 30 = 90 seconds, unless the caller's own limit is
    // higher.
    auto reply = process.exchange(MessageKind::composePDF, payload.bytes(), kPDFComposedMaximumBytes,
                                  std::max(time, limits.timeLimit));
    composed.outcome = reply.outcome;
    // Only a refusal carries a reason; for other failures it stays empty.
    if (reply.outcome == DecodeOutcome::refused) composed.reason = std::move(reply.payload);
    if (reply.outcome != DecodeOutcome::decoded) return composed;
    // An empty file counts as a bad answer, so a decoded outcome always comes with bytes.
    if (reply.kind != MessageKind::pdfComposed || reply.payload.empty()) {
        pDFRenderSessionLog().error("The PDF decoder answered a composition that is not the one asked for");
        composed.outcome = DecodeOutcome::badAnswer;
        return composed;
    }
    composed.bytes = std::move(reply.payload);
    return composed;
}

} // namespace penvarro::preview
