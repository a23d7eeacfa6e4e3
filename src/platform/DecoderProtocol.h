#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What the program and its decoder program (penvarro-decode, src/decodetool/) say to each other
// over one socket: messages of a fixed header (a mark, the kind, the payload's length) and a
// payload of numbers and byte strings in the machine's own order (both ends run on one
// machine). The decoder answers each request with one message, in order.

namespace penvarro::platform::decoder {

enum class MessageKind : std::uint32_t {
    // Requests.
    decodeImage = 1,    // u32 target width, u32 target height (0: as the picture says), u64 pixel
                        // limit, u32 flags (kFitDrawings), then the picture's bytes to the end
    openPDF = 10,       // u32 flags (kMarkPagesWithImages), then the file's bytes to the end
    renderPDFPage = 11, // u32 page, i32 x, i32 y, u32 width, u32 height, f64 scale, u32 for printing
    findPDFText = 12,   // u32 page, u32 case-sensitive, then the text to the end
    selectPDFText = 13, // u32 page, f64 x1, f64 y1, f64 x2, f64 y2 (points, origin top left)
    composePDF = 14,    // pages of other PDFs drawn (vectors kept) onto new pages: u32 format (0 PDF,
                        // 1 PostScript); u32 sources, each u32 page count it must have (0: any),
                        // u64 length and its bytes; u32 pages, each f64 width, f64 height, u32
                        // source, u32 its page, f64 clip x, y, width, height, f64 translation x, y,
                        // f64 scale x, y, then u32 links, each u32 length and a cairo link tag's
                        // attributes

    // Answers.
    pixels = 100,          // u32 width, u32 height, then width × height × 4 bytes (see the request)
    refused = 101,         // why, as text to the end: the input cannot be read
    memoryCap = 102,       // the work needed more memory than the decoder may use; it then ends. u64
                           // the decoder's peak resident memory in kB (the program cannot read a
                           // process's peak once it has ended)
    fault = 103,           // the decoder ends on a fault (a signal) without a failed allocation; u64 its
                           // peak resident memory in kB
    refusedTooLarge = 104, // why, as text to the end: the picture has more pixels than the request
                           // allows
    pdfOpened = 110,       // u32 pages, then per page f64 width, f64 height, u32 draws images
    pdfMatches = 111,      // u32 count, then per match f64 x1, y1, x2, y2 (poppler's page points)
    pdfSelection = 112,    // u32 count, then per rectangle i32 x, y, width, height; then the text
    pdfComposed = 113,     // the new file's bytes
};

// The decodeImage flag that draws a drawing (an SVG) at its own size, scaled down to fit the
// target as a raster is, rather than at the target's size.
inline constexpr std::uint32_t kFitDrawings = 1;

// The openPDF flag that asks which pages draw images (answered in pdfOpened).
inline constexpr std::uint32_t kMarkPagesWithImages = 1;

// Why composePDF was refused: the first word of the reason. A source that cannot be opened, has
// another page count than asked, or a page without a usable size, is "unusable"; cairo failing
// to write is "failed".
inline constexpr std::string_view kComposeUnusable = "unusable";
inline constexpr std::string_view kComposeFailed = "failed";

// The exit status of a decoder that ended because an allocation failed.
inline constexpr int kExitMemoryCap = 86;

// The longest payload of memoryCap and fault.
inline constexpr std::uint64_t kEndingPayloadBytes = 8;

// "PVDC": the first word of every header.
inline constexpr std::uint32_t kHeaderMark = 0x43445650;
inline constexpr std::size_t kHeaderBytes = 16;

// The header of a message of `kind` with `length` bytes of payload.
std::string messageHeader(MessageKind kind, std::uint64_t length);

// A header read back; ok is false when its mark is wrong.
struct Header {
    bool ok = false;
    std::uint32_t kind = 0;
    std::uint64_t length = 0;
};
Header parseHeader(std::string_view sixteenBytes);

// Builds a payload.
class PayloadWriter {
public:
    PayloadWriter& u32(std::uint32_t value);
    PayloadWriter& i32(std::int32_t value);
    PayloadWriter& u64(std::uint64_t value);
    PayloadWriter& f64(double value);
    // Bytes that run to the payload's end (written last).
    PayloadWriter& rest(std::string_view bytes);
    const std::string& bytes() const { return bytes_; }
    std::string take() { return std::move(bytes_); }

private:
    std::string bytes_;
};

// Reads a payload. Every read checks what is left: once one fails, ok() is false and every
// later read gives 0 or nothing.
class PayloadReader {
public:
    explicit PayloadReader(std::string_view payload) : payload_(payload) {}
    std::uint32_t u32();
    std::int32_t i32();
    std::uint64_t u64();
    double f64();
    // `count` bytes (nothing, and not ok, when fewer are left).
    std::string_view take(std::uint64_t count);
    // What is left.
    std::string_view rest();
    bool ok() const { return ok_; }
    std::size_t left() const { return ok_ ? payload_.size() - at_ : 0; }

private:
    bool read(void* out, std::size_t count);

    std::string_view payload_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

} // namespace penvarro::platform::decoder
