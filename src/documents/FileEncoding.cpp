/*
 * Ties each byte-order mark to its bytes, its text encoding and the wording shown to the user.
 * Code that detects a mark can walk the list, compare each mark's bytes with the start of the data
 * and pass the first match to encodingAfter. Nothing here changes after its first use, so the
 * shared references stay valid.
 */
#include "documents/FileEncoding.h"

namespace penvarro::documents {

const std::array<FileEncoding::ByteOrderMark, 5>& FileEncoding::allByteOrderMarks() {
    static const std::array<ByteOrderMark, 5> marks{ByteOrderMark::utf8, ByteOrderMark::utf32BigEndian,
                                                    ByteOrderMark::utf32LittleEndian, ByteOrderMark::utf16BigEndian,
                                                    ByteOrderMark::utf16LittleEndian};
    return marks;
}

std::string_view FileEncoding::bytes(ByteOrderMark mark) {
    switch (mark) {
    case ByteOrderMark::utf8: return std::string_view("\xEF\xBB\xBF", 3);
    // The explicit length keeps the zero bytes: measured as a C string, this mark would be empty
    // and FF FE 00 00 would shrink to the UTF-16 mark FF FE.
    case ByteOrderMark::utf32BigEndian: return std::string_view("\x00\x00\xFE\xFF", 4);
    case ByteOrderMark::utf32LittleEndian: return std::string_view("\xFF\xFE\x00\x00", 4);
    case ByteOrderMark::utf16BigEndian: return std::string_view("\xFE\xFF", 2);
    case ByteOrderMark::utf16LittleEndian: return std::string_view("\xFF\xFE", 2);
    }
    return {};
}

StringEncoding FileEncoding::encodingAfter(ByteOrderMark mark) {
    switch (mark) {
    case ByteOrderMark::utf8: return StringEncoding::utf8;
    case ByteOrderMark::utf32BigEndian: return StringEncoding::utf32BigEndian;
    case ByteOrderMark::utf32LittleEndian: return StringEncoding::utf32LittleEndian;
    case ByteOrderMark::utf16BigEndian: return StringEncoding::utf16BigEndian;
    case ByteOrderMark::utf16LittleEndian: return StringEncoding::utf16LittleEndian;
    }
    // Reached only for a value outside the enum; bytes() gives an empty view for the same value.
    return StringEncoding::utf8;
}

const FileEncoding& FileEncoding::utf8() {
    static const FileEncoding value{StringEncoding::utf8, std::nullopt, false};
    return value;
}

std::string FileEncoding::displayName() const {
    // Tested first, so a lossy result never mentions a mark, even when one is set.
    if (isLossyFallback) {
        return localizedEncodingName(encoding) + " (lossy fallback)";
    }
    if (!byteOrderMark) {
        return localizedEncodingName(encoding);
    }
    switch (*byteOrderMark) {
    case ByteOrderMark::utf8: return localizedEncodingName(encoding) + " with BOM";
    // From here the name follows the mark alone; the encoding field is not consulted.
    case ByteOrderMark::utf32BigEndian: return "Unicode (UTF-32 BE) with BOM";
    case ByteOrderMark::utf32LittleEndian: return "Unicode (UTF-32 LE) with BOM";
    case ByteOrderMark::utf16BigEndian: return "Unicode (UTF-16 BE) with BOM";
    case ByteOrderMark::utf16LittleEndian: return "Unicode (UTF-16 LE) with BOM";
    }
    return localizedEncodingName(encoding);
}

} // namespace penvarro::documents
