#pragma once

// String encodings of document files: the identifiers the document code stores, the
// numbering used in the "com.apple.TextEncoding" attribute that other editors leave on
// files, and strict conversion between an encoding and the UTF-8 text held in memory.
//
// Identifiers follow the classic numbering of desktop string encodings (UTF-8 is 4,
// ISO Latin 1 is 5, Windows-1252 is 12, Mac OS Roman is 30, ...), so a value read from
// an attribute written elsewhere maps onto the same encoding here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/UTF8.h"

namespace penvarro::documents {

// The identifier of a string encoding. Values not named here are allowed (they come from
// the attribute's numbering); an encoding this program cannot convert simply fails to
// decode and to encode.
enum class StringEncoding : std::uint64_t {
    ascii = 1,
    japaneseEUC = 3,
    utf8 = 4,
    isoLatin1 = 5,
    shiftJIS = 8,
    isoLatin2 = 9,
    utf16 = 10, // byte order from a leading mark, big-endian without one
    windowsCP1251 = 11,
    windowsCP1252 = 12,
    windowsCP1253 = 13,
    windowsCP1254 = 14,
    windowsCP1250 = 15,
    iso2022JP = 21,
    macOSRoman = 30,
    utf16BigEndian = 0x90000100,
    utf16LittleEndian = 0x94000100,
    utf32 = 0x8c000100, // byte order from a leading mark, big-endian without one
    utf32BigEndian = 0x98000100,
    utf32LittleEndian = 0x9c000100,
};

// Value marking an invalid attribute-numbering encoding.
inline constexpr std::uint32_t kInvalidAttributeEncoding = 0xFFFFFFFFu;

// Maps an encoding number of the attribute numbering (for example 0x08000100 for UTF-8,
// 0x0500 for Windows-1252) to an identifier. Unknown numbers and the invalid value give none.
std::optional<StringEncoding> stringEncodingFromAttributeNumber(std::uint32_t number);

// Maps an IANA character-set name (case-insensitive, e.g. "utf-8", "windows-1252") to its
// number in the attribute numbering; unknown names give kInvalidAttributeEncoding.
std::uint32_t attributeNumberFromIANACharSetName(std::string_view name);

// The encoding's name as shown to the user, e.g. "Unicode (UTF-8)" or
// "Western (Windows Latin 1)". Unknown identifiers give a generic name with the number.
std::string localizedEncodingName(StringEncoding encoding);

// Converts `bytes` in `encoding` into UTF-8 text. Strict: any byte sequence the encoding
// does not define, or a truncated sequence, makes the whole conversion fail (none).
std::optional<std::string> decodeStrictly(std::string_view bytes, StringEncoding encoding);

// Converts UTF-8 `text` into bytes of `encoding`. Strict: a character the encoding cannot
// represent makes the whole conversion fail (none). Never adds a byte-order mark; the
// byte-order-neutral `utf16` and `utf32` are written big-endian, the order they are read in
// when there is no mark.
std::optional<std::string> encodeStrictly(std::string_view text, StringEncoding encoding);

// Well-formedness checks and lossy decoding are the platform's one UTF-8 codec.
using platform::decodeUTF8Lossy;
using platform::isValidUTF8;

} // namespace penvarro::documents
