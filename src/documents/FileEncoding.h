#pragma once

// How a document file's text is encoded on disk: the string encoding, an optional byte-order
// mark that every save writes again, and whether the text came from lossy UTF-8 decoding.

#include "documents/StringEncoding.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace penvarro::documents {

struct FileEncoding {
    // The byte-order marks a file may begin with. The case order is the detection order:
    // the four-byte UTF-32 little-endian mark (FF FE 00 00) before the two-byte UTF-16
    // little-endian mark (FF FE) it begins with, both UTF-32 marks before both UTF-16 marks.
    enum class ByteOrderMark { utf8, utf32BigEndian, utf32LittleEndian, utf16BigEndian, utf16LittleEndian };

    // Every mark, in detection order.
    static const std::array<ByteOrderMark, 5>& allByteOrderMarks();
    // The mark's bytes (EF BB BF, 00 00 FE FF, FF FE 00 00, FE FF, FF FE).
    static std::string_view bytes(ByteOrderMark mark);
    // The encoding of the text after the mark.
    static StringEncoding encodingAfter(ByteOrderMark mark);

    // The encoding that decodes and encodes the text.
    StringEncoding encoding = StringEncoding::utf8;
    // Present when the file began with a byte-order mark.
    std::optional<ByteOrderMark> byteOrderMark;
    // True when no encoding accepted the bytes and the text came from lossy UTF-8 decoding.
    bool isLossyFallback = false;

    // UTF-8, no mark, not lossy: the encoding of new documents and of converted ones.
    static const FileEncoding& utf8();

    // The encoding's name for the user, e.g. "Unicode (UTF-8) with BOM",
    // "Unicode (UTF-16 LE) with BOM", "Unicode (UTF-8) (lossy fallback)".
    std::string displayName() const;

    friend bool operator==(const FileEncoding&, const FileEncoding&) = default;
};

} // namespace penvarro::documents

template <>
struct std::hash<penvarro::documents::FileEncoding> {
    std::size_t operator()(const penvarro::documents::FileEncoding& e) const noexcept {
        std::size_t h = std::hash<std::uint64_t>()(static_cast<std::uint64_t>(e.encoding));
        h = h * 31 + (e.byteOrderMark ? static_cast<std::size_t>(*e.byteOrderMark) + 1 : 0);
        return h * 31 + (e.isLossyFallback ? 1 : 0);
    }
};
