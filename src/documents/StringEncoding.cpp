/*
 * Converts file bytes in a chosen encoding to UTF-8 text and back, refusing input that is
 * malformed or that the target cannot hold. One constant table ties each encoding's attribute
 * number, identifier, codec and names together. The lookups scan that table, and decodeStrictly()
 * and encodeStrictly() fetch a row and dispatch on its codec: Unicode forms, Windows-1252 and
 * Latin 1 are handled by code here, the rest by iconv. Nothing mutable is shared between calls, as
 * each iconv conversion opens its own handle.
 */
#include "documents/StringEncoding.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace penvarro::documents {

using platform::appendUTF8;

namespace {

// Identifiers of attribute-numbered encodings that have no classic identifier of their own
// carry the attribute number with this high bit set.
constexpr std::uint64_t kAttributeNumberedFlag = 0x80000000u;

// Selects the conversion routine for a row. Plain utf16 and utf32 leave the byte order open:
// decoding looks for a mark, while encoding writes big-endian. The BE and LE forms have a fixed
// order and do not interpret a mark.
enum class Codec { iconv, windows1252, latin1, utf8, utf16, utf16BE, utf16LE, utf32, utf32BE, utf32LE };

// Lookups return the first matching row, so attribute numbers, identifiers and charset names
// should each appear once in the table. Rows with a codec other than iconv may carry an iconvName,
// but the conversions do not read it.
struct EncodingEntry {
    std::uint32_t attributeNumber;
    std::uint64_t identifier;
    Codec codec;
    const char* iconvName; // for Codec::iconv
    const char* displayName;
    const char* ianaNames; // comma-separated, lower case
};

// Keeps the attribute number in the low bits: flagged(0x0203) is 0x80000203.
constexpr std::uint64_t flagged(std::uint32_t n) {
    return kAttributeNumberedFlag | n;
}
constexpr std::uint64_t id(StringEncoding e) {
    return static_cast<std::uint64_t>(e);
}

// The encodings this program can convert, with the attribute numbering other editors use.
constexpr std::array kEncodings{
    EncodingEntry{0x08000100, id(StringEncoding::utf8), Codec::utf8, nullptr, "Unicode (UTF-8)",
                  "utf-8,utf8,unicode-1-1-utf-8"},
    EncodingEntry{0x0600, id(StringEncoding::ascii), Codec::iconv, "ASCII", "Western (ASCII)",
                  "us-ascii,ascii,ansi_x3.4-1968,iso-ir-6,us,iso646-us,csascii"},
    EncodingEntry{0x0201, id(StringEncoding::isoLatin1), Codec::latin1, "ISO-8859-1", "Western (ISO Latin 1)",
                  "iso-8859-1,iso_8859-1,latin1,l1,iso-ir-100,cp819,ibm819,csisolatin1"},
    EncodingEntry{0x0500, id(StringEncoding::windowsCP1252), Codec::windows1252, "CP1252", "Western (Windows Latin 1)",
                  "windows-1252,cp1252,x-cp1252"},
    EncodingEntry{0x0000, id(StringEncoding::macOSRoman), Codec::iconv, "MACINTOSH", "Western (Mac OS Roman)",
                  "macintosh,mac,macroman,x-mac-roman,csmacintosh"},
    EncodingEntry{0x0100, id(StringEncoding::utf16), Codec::utf16, nullptr, "Unicode (UTF-16)",
                  "utf-16,iso-10646-ucs-2,ucs-2,csunicode"},
    EncodingEntry{0x10000100, id(StringEncoding::utf16BigEndian), Codec::utf16BE, nullptr, "Unicode (UTF-16BE)",
                  "utf-16be"},
    EncodingEntry{0x14000100, id(StringEncoding::utf16LittleEndian), Codec::utf16LE, nullptr, "Unicode (UTF-16LE)",
                  "utf-16le"},
    EncodingEntry{0x0c000100, id(StringEncoding::utf32), Codec::utf32, nullptr, "Unicode (UTF-32)",
                  "utf-32,iso-10646-ucs-4,ucs-4"},
    EncodingEntry{0x18000100, id(StringEncoding::utf32BigEndian), Codec::utf32BE, nullptr, "Unicode (UTF-32BE)",
                  "utf-32be"},
    EncodingEntry{0x1c000100, id(StringEncoding::utf32LittleEndian), Codec::utf32LE, nullptr, "Unicode (UTF-32LE)",
                  "utf-32le"},
    EncodingEntry{0x0920, id(StringEncoding::japaneseEUC), Codec::iconv, "EUC-JP", "Japanese (EUC)",
                  "euc-jp,x-euc-jp,cseucpkdfmtjapanese"},
    EncodingEntry{0x0420, id(StringEncoding::shiftJIS), Codec::iconv, "CP932", "Japanese (Windows, DOS)",
                  "windows-31j,cp932,x-ms-cp932"},
    EncodingEntry{0x0202, id(StringEncoding::isoLatin2), Codec::iconv, "ISO-8859-2", "Central European (ISO Latin 2)",
                  "iso-8859-2,iso_8859-2,latin2,l2,csisolatin2"},
    EncodingEntry{0x0502, id(StringEncoding::windowsCP1251), Codec::iconv, "CP1251", "Cyrillic (Windows)",
                  "windows-1251,cp1251"},
    EncodingEntry{0x0503, id(StringEncoding::windowsCP1253), Codec::iconv, "CP1253", "Greek (Windows)",
                  "windows-1253,cp1253"},
    EncodingEntry{0x0504, id(StringEncoding::windowsCP1254), Codec::iconv, "CP1254", "Turkish (Windows Latin 5)",
                  "windows-1254,cp1254"},
    EncodingEntry{0x0501, id(StringEncoding::windowsCP1250), Codec::iconv, "CP1250",
                  "Central European (Windows Latin 2)", "windows-1250,cp1250"},
    EncodingEntry{0x0820, id(StringEncoding::iso2022JP), Codec::iconv, "ISO-2022-JP", "Japanese (ISO 2022-JP)",
                  "iso-2022-jp,csiso2022jp"},
    EncodingEntry{0x0203, flagged(0x0203), Codec::iconv, "ISO-8859-3", "Western (ISO Latin 3)", "iso-8859-3,latin3,l3"},
    EncodingEntry{0x0204, flagged(0x0204), Codec::iconv, "ISO-8859-4", "Central European (ISO Latin 4)",
                  "iso-8859-4,latin4,l4"},
    EncodingEntry{0x0205, flagged(0x0205), Codec::iconv, "ISO-8859-5", "Cyrillic (ISO 8859-5)", "iso-8859-5,cyrillic"},
    EncodingEntry{0x0206, flagged(0x0206), Codec::iconv, "ISO-8859-6", "Arabic (ISO 8859-6)", "iso-8859-6,arabic"},
    EncodingEntry{0x0207, flagged(0x0207), Codec::iconv, "ISO-8859-7", "Greek (ISO 8859-7)", "iso-8859-7,greek"},
    EncodingEntry{0x0208, flagged(0x0208), Codec::iconv, "ISO-8859-8", "Hebrew (ISO 8859-8)", "iso-8859-8,hebrew"},
    EncodingEntry{0x0209, flagged(0x0209), Codec::iconv, "ISO-8859-9", "Turkish (ISO Latin 5)", "iso-8859-9,latin5,l5"},
    EncodingEntry{0x020A, flagged(0x020A), Codec::iconv, "ISO-8859-10", "Nordic (ISO Latin 6)",
                  "iso-8859-10,latin6,l6"},
    EncodingEntry{0x020B, flagged(0x020B), Codec::iconv, "ISO-8859-11", "Thai (ISO 8859-11)", "iso-8859-11"},
    EncodingEntry{0x020D, flagged(0x020D), Codec::iconv, "ISO-8859-13", "Baltic (ISO Latin 7)", "iso-8859-13,latin7"},
    EncodingEntry{0x020E, flagged(0x020E), Codec::iconv, "ISO-8859-14", "Celtic (ISO Latin 8)", "iso-8859-14,latin8"},
    EncodingEntry{0x020F, flagged(0x020F), Codec::iconv, "ISO-8859-15", "Western (ISO Latin 9)",
                  "iso-8859-15,latin-9,latin9"},
    EncodingEntry{0x0210, flagged(0x0210), Codec::iconv, "ISO-8859-16", "Romanian (ISO Latin 10)",
                  "iso-8859-16,latin10"},
    EncodingEntry{0x0400, flagged(0x0400), Codec::iconv, "CP437", "Latin-US (DOS)",
                  "ibm437,cp437,437,cspc8codepage437"},
    EncodingEntry{0x041D, flagged(0x041D), Codec::iconv, "CP874", "Thai (Windows, DOS)", "windows-874,cp874"},
    EncodingEntry{0x0422, flagged(0x0422), Codec::iconv, "CP949", "Korean (Windows, DOS)",
                  "ks_c_5601-1987,cp949,windows-949"},
    EncodingEntry{0x0423, flagged(0x0423), Codec::iconv, "CP950", "Traditional Chinese (Windows, DOS)",
                  "cp950,windows-950"},
    EncodingEntry{0x0505, flagged(0x0505), Codec::iconv, "CP1255", "Hebrew (Windows)", "windows-1255,cp1255"},
    EncodingEntry{0x0506, flagged(0x0506), Codec::iconv, "CP1256", "Arabic (Windows)", "windows-1256,cp1256"},
    EncodingEntry{0x0507, flagged(0x0507), Codec::iconv, "CP1257", "Baltic (Windows)", "windows-1257,cp1257"},
    EncodingEntry{0x0508, flagged(0x0508), Codec::iconv, "CP1258", "Vietnamese (Windows)", "windows-1258,cp1258"},
    EncodingEntry{0x0631, flagged(0x0631), Codec::iconv, "GBK", "Chinese (GBK)", "gbk,cp936,windows-936"},
    EncodingEntry{0x0632, flagged(0x0632), Codec::iconv, "GB18030", "Chinese (GB 18030)", "gb18030"},
    EncodingEntry{0x0930, flagged(0x0930), Codec::iconv, "EUC-CN", "Simplified Chinese (GB 2312)",
                  "gb2312,euc-cn,x-euc-cn,csgb2312"},
    EncodingEntry{0x0931, flagged(0x0931), Codec::iconv, "EUC-TW", "Traditional Chinese (EUC)", "euc-tw,x-euc-tw"},
    EncodingEntry{0x0940, flagged(0x0940), Codec::iconv, "EUC-KR", "Korean (EUC)", "euc-kr,cseuckr"},
    EncodingEntry{0x0840, flagged(0x0840), Codec::iconv, "ISO-2022-KR", "Korean (ISO 2022-KR)",
                  "iso-2022-kr,csiso2022kr"},
    EncodingEntry{0x0A01, flagged(0x0A01), Codec::iconv, "SHIFT_JIS", "Japanese (Shift JIS)",
                  "shift_jis,sjis,ms_kanji,csshiftjis,x-sjis"},
    EncodingEntry{0x0A02, flagged(0x0A02), Codec::iconv, "KOI8-R", "Cyrillic (KOI8-R)", "koi8-r,cskoi8r"},
    EncodingEntry{0x0A03, flagged(0x0A03), Codec::iconv, "BIG5", "Traditional Chinese (Big 5)", "big5,csbig5,cn-big5"},
    EncodingEntry{0x0A06, flagged(0x0A06), Codec::iconv, "BIG5-HKSCS", "Traditional Chinese (Big 5 HKSCS)",
                  "big5-hkscs"},
    EncodingEntry{0x0A08, flagged(0x0A08), Codec::iconv, "KOI8-U", "Ukrainian (KOI8-U)", "koi8-u"},
    EncodingEntry{0x0007, flagged(0x0007), Codec::iconv, "MAC-CYRILLIC", "Cyrillic (Mac OS)",
                  "x-mac-cyrillic,maccyrillic"},
    EncodingEntry{0x001D, flagged(0x001D), Codec::iconv, "MAC-CENTRALEUROPE", "Central European (Mac OS)",
                  "x-mac-ce,x-mac-centraleurroman"},
};

// Gives nullptr for a value that has no row, which callers must check, since a StringEncoding can
// be cast from any number. The pointer refers to the constant table and stays valid for the whole
// run.
const EncodingEntry* entryFor(StringEncoding encoding) {
    auto value = static_cast<std::uint64_t>(encoding);
    for (const auto& entry : kEncodings) {
        if (entry.identifier == value) {
            return &entry;
        }
    }
    return nullptr;
}

// Changes A to Z only and ignores the locale, so charset names compare the same way under every
// user's language setting.
char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compares whole names, not prefixes. In "ibm437,cp437,437", the name "CP437" matches the second
// item and "437" the third, while "cp43" matches nothing. Only `name` is lowered, so a capital
// letter in the table's list could never match. Spaces around `name` are not trimmed.
bool nameListContains(const char* list, std::string_view name) {
    std::string_view rest(list);
    while (!rest.empty()) {
        auto comma = rest.find(',');
        // For the last name `comma` is npos, and substr then takes all that is left.
        auto candidate = rest.substr(0, comma);
        // The size test must come first: std::equal reads as many characters from `name` as the
        // candidate has.
        if (candidate.size() == name.size() && std::equal(candidate.begin(), candidate.end(), name.begin(),
                                                          [](char a, char b) { return a == asciiLower(b); })) {
            return true;
        }
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    return false;
}

// ---- UTF-16 / UTF-32 ----

enum class ByteOrder { big, little };

// The caller must make sure `width` bytes can be read; any width other than 2 is read as 4. Bytes
// 20 AC give 0x20AC in big-endian order and 0xAC20 in little-endian. The casts widen each byte
// first, because shifting a promoted int left by 24 could reach its sign bit.
inline std::uint32_t readUnit(const unsigned char* p, int width, ByteOrder order) {
    if (width == 2) {
        return order == ByteOrder::big ? (std::uint32_t(p[0]) << 8 | p[1]) : (std::uint32_t(p[1]) << 8 | p[0]);
    }
    return order == ByteOrder::big
               ? (std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3])
               : (std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]);
}

// Writes the low `width` bytes of `unit`, with `width` at most 4 to fit the buffer. For 0x20AC and
// width 2, big-endian shifts by 8 then 0 and gives 20 AC; little-endian shifts by 0 then 8 and
// gives AC 20.
inline void writeUnit(std::string& out, std::uint32_t unit, int width, ByteOrder order) {
    char bytes[4];
    for (int i = 0; i < width; ++i) {
        int shift = order == ByteOrder::big ? 8 * (width - 1 - i) : 8 * i;
        bytes[i] = static_cast<char>((unit >> shift) & 0xFF);
    }
    out.append(bytes, width);
}

// Decodes in the given order without looking for a mark, so a leading U+FEFF stays in the text as
// a character. Callers that want it dropped must cut it off first.
std::optional<std::string> decodeUTF16(std::string_view bytes, ByteOrder order) {
    // With an even length, every two-byte read in the loop stays inside the input.
    if (bytes.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string out;
    // Only a starting size: 0x20AC takes two bytes here but three in UTF-8, so the string may
    // still grow.
    out.reserve(bytes.size());
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    auto end = p + bytes.size();
    while (p < end) {
        std::uint32_t unit = readUnit(p, 2, order);
        p += 2;
        if (platform::isHighSurrogate(unit)) {
            // The input ends after the first half of a pair.
            if (p >= end) {
                return std::nullopt;
            }
            std::uint32_t low = readUnit(p, 2, order);
            if (!platform::isLowSurrogate(low)) {
                return std::nullopt;
            }
            // The second half is consumed only once it is known to fit. D83D followed by DE00
            // becomes the single scalar U+1F600.
            p += 2;
            appendUTF8(out, platform::combineSurrogates(unit, low));
        } else if (platform::isLowSurrogate(unit)) {
            // A second half with no first half before it does not stand for a character.
            return std::nullopt;
        } else {
            appendUTF8(out, unit);
        }
    }
    return out;
}

std::optional<std::string> decodeUTF32(std::string_view bytes, ByteOrder order) {
    if (bytes.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string out;
    // A scalar takes at most four bytes in UTF-8, so this reservation is enough for the whole
    // result.
    out.reserve(bytes.size());
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    auto end = p + bytes.size();
    for (; p < end; p += 4) {
        std::uint32_t c = readUnit(p, 4, order);
        // Refuses surrogate values and anything above 0x10FFFF, neither of which can be written as
        // valid UTF-8.
        if (!platform::isUnicodeScalar(c)) {
            return std::nullopt;
        }
        appendUTF8(out, c);
    }
    return out;
}

// Calls `visit` with every scalar of valid UTF-8 `text`; false when `text` is not valid.
template <typename Visit>
bool forEachScalar(std::string_view text, Visit&& visit) {
    // Scalars before a malformed sequence have already been visited when this returns false, so
    // callers must throw away whatever the visitor built.
    auto p = reinterpret_cast<const unsigned char*>(text.data());
    const auto end = p + text.size();
    while (p < end) {
        const auto step = platform::decodeUTF8At(p, end);
        if (!step.valid) {
            return false;
        }
        visit(step.scalar);
        p += step.length;
    }
    return true;
}

std::optional<std::string> encodeUTF16(std::string_view text, ByteOrder order, bool withMark) {
    std::string out;
    // The worst case is ASCII, where one byte becomes two; longer UTF-8 sequences grow less or not
    // at all. The extra two bytes leave room for a mark.
    out.reserve(text.size() * 2 + 2);
    if (withMark) {
        writeUnit(out, 0xFEFF, 2, order);
    }
    bool ok = forEachScalar(text, [&](char32_t c) {
        // Scalars from 0x10000 up do not fit one unit and are split in two. The high half comes
        // first in either byte order; the order only affects the bytes within each half.
        if (c >= 0x10000) {
            writeUnit(out, platform::highSurrogateOf(c), 2, order);
            writeUnit(out, platform::lowSurrogateOf(c), 2, order);
        } else {
            writeUnit(out, c, 2, order);
        }
    });
    if (!ok) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> encodeUTF32(std::string_view text, ByteOrder order, bool withMark) {
    std::string out;
    // Each scalar becomes four bytes, so ASCII grows fourfold; the last four bytes are for a mark.
    out.reserve(text.size() * 4 + 4);
    if (withMark) {
        writeUnit(out, 0xFEFF, 4, order);
    }
    // On malformed text `out` holds a partial result, which is dropped.
    if (!forEachScalar(text, [&](char32_t c) { writeUnit(out, c, 4, order); })) {
        return std::nullopt;
    }
    return out;
}

// Byte-order-neutral forms: a leading mark decides, else big-endian.
std::optional<std::string> decodeUTF16Neutral(std::string_view bytes) {
    // Shorter input cannot hold a mark and falls through: empty input decodes to empty text, and a
    // single byte is refused for its odd length.
    if (bytes.size() >= 2) {
        auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
        if (b0 == 0xFE && b1 == 0xFF) {
            // The mark is cut off so that it does not turn up as a character in the text.
            return decodeUTF16(bytes.substr(2), ByteOrder::big);
        }
        if (b0 == 0xFF && b1 == 0xFE) {
            return decodeUTF16(bytes.substr(2), ByteOrder::little);
        }
    }
    return decodeUTF16(bytes, ByteOrder::big);
}

std::optional<std::string> decodeUTF32Neutral(std::string_view bytes) {
    if (bytes.size() >= 4) {
        // The explicit length is needed because the pattern contains zero bytes; a view built from
        // the bare literal would end at the first of them.
        if (bytes.substr(0, 4) == std::string_view("\x00\x00\xFE\xFF", 4)) {
            return decodeUTF32(bytes.substr(4), ByteOrder::big);
        }
        if (bytes.substr(0, 4) == std::string_view("\xFF\xFE\x00\x00", 4)) {
            return decodeUTF32(bytes.substr(4), ByteOrder::little);
        }
    }
    return decodeUTF32(bytes, ByteOrder::big);
}

// ---- Windows-1252 and ISO Latin 1 ----
// Both are common enough in old files that they get a table of their own: an order of magnitude
// faster than going through iconv, with the same strict result.

// Windows-1252 bytes 0x80..0x9F; 0 marks the five undefined bytes.
constexpr char16_t kWindows1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                           0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Copies runs of ASCII in one go and converts the remaining bytes one at a time. Latin 1 bytes
// equal their code points, so that form accepts every byte; Windows-1252 differs from it only in
// 0x80 to 0x9F and can fail there.
std::optional<std::string> decodeSingleByte(std::string_view bytes, bool windows1252) {
    std::string out;
    // Leaves a quarter extra for bytes that need two or three in UTF-8; text with many of them
    // makes the string grow.
    out.reserve(bytes.size() + bytes.size() / 4);
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    auto end = p + bytes.size();
    while (p < end) {
        auto runStart = p;
        while (p < end && *p < 0x80) {
            ++p;
        }
        out.append(reinterpret_cast<const char*>(runStart), static_cast<std::size_t>(p - runStart));
        // The run may have reached the end of the input, where there is no byte left to read.
        if (p == end) {
            break;
        }
        char32_t c = *p;
        // The run loop stopped at a byte of at least 0x80, so the index lies between 0 and 31.
        // Byte 0x80 becomes U+20AC here, but U+0080 in Latin 1. Byte 0x81 finds a 0 and fails the
        // whole decode.
        if (windows1252 && c < 0xA0) {
            c = kWindows1252High[c - 0x80];
            if (c == 0) {
                return std::nullopt;
            }
        }
        appendUTF8(out, c);
        ++p;
    }
    return out;
}

std::optional<std::string> encodeSingleByte(std::string_view text, bool windows1252) {
    std::string out;
    out.reserve(text.size());
    // The visitor has no way to stop the walk, so it records a character that does not fit and the
    // result is refused afterwards.
    bool representable = true;
    bool valid = forEachScalar(text, [&](char32_t c) {
        // These code points equal their byte value. The range 0x80 to 0x9F passes only for Latin
        // 1; in Windows-1252 those bytes stand for other characters, so U+0080 must not be written
        // as 0x80.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF) || (!windows1252 && c <= 0xFF)) {
            out.push_back(static_cast<char>(c));
            return;
        }
        if (windows1252) {
            for (int i = 0; i < 32; ++i) {
                if (kWindows1252High[i] != 0 && kWindows1252High[i] == c) {
                    // The slot gives the byte: U+2122 is at index 25, so it is written as 0x99.
                    out.push_back(static_cast<char>(0x80 + i));
                    return;
                }
            }
        }
        representable = false;
    });
    if (!valid || !representable) {
        return std::nullopt;
    }
    return out;
}

// ---- iconv ----

class IconvHandle {
public:
    // iconv_open takes the target before the source and reports failure with the value -1, not
    // null. The constructor does not throw, so callers must check valid() before using the handle.
    IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~IconvHandle() {
        if (valid()) {
            iconv_close(cd_);
        }
    }
    // Two copies would close the same descriptor twice.
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

// All-or-nothing conversion: any invalid or incomplete input, or any character the target
// cannot hold, fails the whole conversion.
std::optional<std::string> convertStrictly(std::string_view input, const char* to, const char* from,
                                           std::size_t expectedGrowth) {
    IconvHandle handle(to, from);
    if (!handle.valid()) {
        return std::nullopt;
    }
    std::string out;
    // `expectedGrowth` only sets the first buffer size, as E2BIG enlarges it later. Ten input
    // bytes with a growth of 3 start with 46. The added 16 gives even empty input some room for a
    // flush.
    out.resize(input.size() * expectedGrowth + 16);
    // iconv's signature asks for a non-const pointer, although it only reads the input.
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    std::size_t produced = 0;
    bool flushing = false;
    for (;;) {
        // Worked out afresh on each pass, because a resize can move the buffer.
        char* outPtr = out.data() + produced;
        std::size_t outLeft = out.size() - produced;
        // A null input flushes the shift state of stateful encodings (ISO-2022-*).
        std::size_t rc = flushing ? iconv(handle.get(), nullptr, nullptr, &outPtr, &outLeft)
                                  : iconv(handle.get(), &in, &inLeft, &outPtr, &outLeft);
        // Must be updated before `rc` is examined: a call that fails with E2BIG has already
        // written output and moved `in` past the bytes it used, and the next pass goes on from
        // there.
        produced = static_cast<std::size_t>(outPtr - out.data());
        if (rc != static_cast<std::size_t>(-1)) {
            // glibc counts irreversible conversions in rc; without //TRANSLIT it only
            // reports them for conversions that still map every character, so rc > 0
            // is accepted.
            if (flushing) {
                break;
            }
            // All input is consumed, but a stateful target may still need a closing sequence;
            // ISO-2022-JP text that ends in Japanese has to switch back to ASCII.
            flushing = true;
            continue;
        }
        if (errno == E2BIG) {
            // Resizing keeps the bytes produced so far, and 46 grows to 156. `flushing` is left as
            // it is, so a flush that ran out of room is repeated as a flush.
            out.resize(out.size() * 2 + 64);
            continue;
        }
        return std::nullopt; // EILSEQ or EINVAL
    }
    // Cuts off the unused tail, which would otherwise end up in the result as zero bytes.
    out.resize(produced);
    return out;
}

} // namespace

std::optional<StringEncoding> stringEncodingFromAttributeNumber(std::uint32_t number) {
    // The "no encoding" number is refused before the table is searched.
    if (number == kInvalidAttributeEncoding) {
        return std::nullopt;
    }
    for (const auto& entry : kEncodings) {
        if (entry.attributeNumber == number) {
            return static_cast<StringEncoding>(entry.identifier);
        }
    }
    return std::nullopt;
}

// Ignores ASCII case. The result can be passed to stringEncodingFromAttributeNumber(): "UTF-8"
// gives 0x08000100, which leads to utf8. Zero is a real answer, the one for "macintosh", so
// callers must test for kInvalidAttributeEncoding and not for zero.
std::uint32_t attributeNumberFromIANACharSetName(std::string_view name) {
    if (name.empty()) {
        return kInvalidAttributeEncoding;
    }
    for (const auto& entry : kEncodings) {
        if (nameListContains(entry.ianaNames, name)) {
            return entry.attributeNumber;
        }
    }
    return kInvalidAttributeEncoding;
}

// An encoding without a row still gets a readable label, with its identifier in decimal.
std::string localizedEncodingName(StringEncoding encoding) {
    if (const auto* entry = entryFor(encoding)) {
        return entry->displayName;
    }
    return "Unknown encoding (" + std::to_string(static_cast<std::uint64_t>(encoding)) + ")";
}

// Gives the whole text or nullopt, never a part of it or replacement characters. An encoding
// without a row fails in the same way as malformed bytes.
std::optional<std::string> decodeStrictly(std::string_view bytes, StringEncoding encoding) {
    const auto* entry = entryFor(encoding);
    if (!entry) {
        return std::nullopt;
    }
    switch (entry->codec) {
    case Codec::utf8:
        if (!isValidUTF8(bytes)) {
            return std::nullopt;
        }
        // The bytes are copied unchanged, so a leading UTF-8 mark stays in the text.
        return std::string(bytes);
    case Codec::utf16: return decodeUTF16Neutral(bytes);
    case Codec::utf16BE: return decodeUTF16(bytes, ByteOrder::big);
    case Codec::utf16LE: return decodeUTF16(bytes, ByteOrder::little);
    case Codec::utf32: return decodeUTF32Neutral(bytes);
    case Codec::utf32BE: return decodeUTF32(bytes, ByteOrder::big);
    case Codec::utf32LE: return decodeUTF32(bytes, ByteOrder::little);
    case Codec::windows1252: return decodeSingleByte(bytes, true);
    case Codec::latin1: return decodeSingleByte(bytes, false);
    case Codec::iconv: break;
    }
    // Three output bytes for each input byte suits single-byte sets whose letters need three in
    // UTF-8, such as Thai.
    auto text = convertStrictly(bytes, "UTF-8", entry->iconvName, 3);
    // Defensive: what reaches the editor must be valid UTF-8 whatever the converter did.
    if (text && !isValidUTF8(*text)) {
        return std::nullopt;
    }
    return text;
}

// The reverse of decodeStrictly(), on the same table rows. It gives nullopt for an encoding
// without a row, for malformed UTF-8 and for a character the target lacks, so a caller never
// receives bytes with characters dropped or replaced.
std::optional<std::string> encodeStrictly(std::string_view text, StringEncoding encoding) {
    const auto* entry = entryFor(encoding);
    if (!entry) {
        return std::nullopt;
    }
    switch (entry->codec) {
    case Codec::utf8:
        if (!isValidUTF8(text)) {
            return std::nullopt;
        }
        return std::string(text);
    case Codec::utf16:
        // Read back as big-endian without a mark, so the file keeps its exact bytes.
        return encodeUTF16(text, ByteOrder::big, false);
    case Codec::utf16BE: return encodeUTF16(text, ByteOrder::big, false);
    case Codec::utf16LE: return encodeUTF16(text, ByteOrder::little, false);
    case Codec::utf32: return encodeUTF32(text, ByteOrder::big, false);
    case Codec::utf32BE: return encodeUTF32(text, ByteOrder::big, false);
    case Codec::utf32LE: return encodeUTF32(text, ByteOrder::little, false);
    case Codec::windows1252: return encodeSingleByte(text, true);
    case Codec::latin1: return encodeSingleByte(text, false);
    case Codec::iconv: break;
    }
    // The other codecs check the text as they walk it or before copying it; this path does so
    // before iconv sees it.
    if (!isValidUTF8(text)) {
        return std::nullopt;
    }
    // The name is passed without a //TRANSLIT suffix, so a character the target lacks fails
    // instead of becoming a look-alike: a euro sign cannot be written as ISO-8859-2.
    return convertStrictly(text, entry->iconvName, "UTF-8", 2);
}

} // namespace penvarro::documents
