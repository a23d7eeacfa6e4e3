/*
 * Turns a file's bytes into UTF-8 text with LF breaks, and such text back into bytes for saving. A
 * read loads the bytes, asks the extended attribute for an encoding and runs the decoding chain;
 * fidelity and line ending are judged next, before the breaks are normalised, because normalising
 * erases what both look at. Saving goes the other way: line endings are put back, the text is
 * strictly encoded and the mark is prepended. Where a substitute decoder is passed, it replaces
 * the strict conversion; a null one means decodeStrictly.
 */
#include "documents/TextFileReader.h"

#include "documents/FileBytes.h"
#include "platform/Log.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

namespace penvarro::documents {

namespace {

const platform::Logger& textFileReaderLog() {
    static const platform::Logger log{"com.penvarro.app", "TextFileReader"};
    return log;
}

// Strict unsigned 32-bit decimal: digits with an optional leading "+", nothing else.
std::optional<std::uint32_t> parseUInt32(std::string_view text) {
    // A lone "+" leaves nothing behind and is refused by the empty check.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after each digit, so the value is at most 0xFFFFFFFF before the next
        // multiplication and the 64-bit sum cannot wrap. 4294967295 passes, 4294967296 gives none.
        if (value > 0xFFFFFFFFull) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

// UTF-16 written without a byte-order mark: text in the Latin ranges leaves every other byte
// NUL. The byte order whose high bytes are mostly NUL (while the low bytes mostly are not).
std::optional<StringEncoding> unmarkedUTF16Order(std::string_view bytes) {
    if (bytes.size() < 2 || bytes.size() % 2 != 0) {
        return std::nullopt;
    }
    std::size_t evenNul = 0;
    std::size_t oddNul = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        evenNul += bytes[i] == '\0';
        oddNul += bytes[i + 1] == '\0';
    }
    const std::size_t units = bytes.size() / 2;
    // Three quarters of the units need a NUL high byte and fewer than a quarter a NUL low byte.
    // "Hi" in little-endian is 48 00 69 00: 2 units, oddNul 2, evenNul 0, so 8 >= 6 and 0 < 2
    // hold. Data that is all NUL fails both orders, since both counts are high.
    if (oddNul * 4 >= units * 3 && evenNul * 4 < units) {
        return StringEncoding::utf16LittleEndian;
    }
    if (evenNul * 4 >= units * 3 && oddNul * 4 < units) {
        return StringEncoding::utf16BigEndian;
    }
    return std::nullopt;
}

// Tries one source of evidence after another and returns the first strict success, so the order of
// the steps is the order of trust. fallbackEncoding counts only for empty data without an
// attribute; it is not tried on actual bytes. An attribute encoding that fails to decode is
// dropped and the later steps still run.
DecodedText decode(std::string&& bytes, std::string_view fileName,
                   const std::optional<StringEncoding>& attributeEncoding,
                   const std::optional<FileEncoding>& fallbackEncoding, const StrictDecoder* substitute) {
    auto strict = [&](std::string_view data, StringEncoding encoding) {
        return substitute ? (*substitute)(data, encoding) : decodeStrictly(data, encoding);
    };
    // 1. Empty data.
    if (bytes.empty()) {
        if (attributeEncoding) {
            return {std::string(), FileEncoding{*attributeEncoding, std::nullopt, false}};
        }
        return {std::string(), fallbackEncoding ? *fallbackEncoding : FileEncoding::utf8()};
    }
    // 2. A byte-order mark whose text decodes.
    if (auto marked = substitute ? detectByteOrderMark(bytes, *substitute) : detectByteOrderMark(bytes)) {
        return std::move(*marked);
    }
    // 3. The attribute's encoding.
    if (attributeEncoding) {
        if (auto text = strict(bytes, *attributeEncoding)) {
            return {std::move(*text), FileEncoding{*attributeEncoding, std::nullopt, false}};
        }
    }
    // 4. UTF-16 without a mark (its NUL bytes would pass as UTF-8); written back without one.
    if (auto order = unmarkedUTF16Order(bytes)) {
        if (auto text = strict(bytes, *order)) {
            return {std::move(*text), FileEncoding{*order, std::nullopt, false}};
        }
    }
    // 5. Strict UTF-8; the common case keeps the buffer instead of copying it.
    if (!substitute) {
        if (isValidUTF8(bytes)) {
            return {std::move(bytes), FileEncoding::utf8()};
        }
    } else if (auto text = strict(bytes, StringEncoding::utf8)) {
        return {std::move(*text), FileEncoding::utf8()};
    }
    // 6. Legacy encodings, in order.
    for (auto encoding : legacyFallbackEncodings()) {
        if (auto text = strict(bytes, encoding)) {
            return {std::move(*text), FileEncoding{encoding, std::nullopt, false}};
        }
    }
    // 7. Lossy UTF-8.
    textFileReaderLog().notice("Falling back to lossy UTF-8 decoding for {}", platform::pub(fileName));
    // The lossy flag must travel with the text: assessTextFileFidelity relies on it to report that
    // the bytes would not survive a save.
    return {decodeUTF8Lossy(bytes), FileEncoding{StringEncoding::utf8, std::nullopt, true}};
}

// Accepts a mark only if the rest decodes strictly, otherwise goes on to the next one. Marks can
// share a beginning (FF FE opens both little-endian Unicode marks), so the order of
// allByteOrderMarks() matters. The mark is cut from the text and kept in the FileEncoding, from
// which encodeTextForSave writes it back.
std::optional<DecodedText> detectMark(std::string_view bytes, const StrictDecoder* substitute) {
    for (auto mark : FileEncoding::allByteOrderMarks()) {
        auto markBytes = FileEncoding::bytes(mark);
        if (bytes.size() < markBytes.size() || bytes.substr(0, markBytes.size()) != markBytes) {
            continue;
        }
        auto encoding = FileEncoding::encodingAfter(mark);
        auto rest = bytes.substr(markBytes.size());
        auto text = substitute ? (*substitute)(rest, encoding) : decodeStrictly(rest, encoding);
        if (text) {
            return DecodedText{std::move(*text), FileEncoding{encoding, mark, false}};
        }
    }
    return std::nullopt;
}

} // namespace

// The first encoding that decodes wins, so the order is a preference. Windows-1252 and ISO Latin 1
// differ in 0x80 to 0x9F: byte 0x93 is a curly quote in the first and a control character in the
// second.
const std::vector<StringEncoding>& legacyFallbackEncodings() {
    // Never destroyed: reads run on background threads, which may still be reading as the program ends.
    static const auto& encodings = *new std::vector<StringEncoding>{
        StringEncoding::windowsCP1252, StringEncoding::isoLatin1, StringEncoding::macOSRoman};
    return encodings;
}

// Drops the fidelity and the signature, so a caller that means to save the file needs
// readTextFileAndState instead.
platform::Result<TextFileReadResult, FileError> readTextFile(const platform::FileURL& url,
                                                             const std::optional<FileEncoding>& fallbackEncoding) {
    auto read = readTextFileAndState(url, fallbackEncoding);
    if (!read) {
        return platform::failure(read.error());
    }
    return std::move(read->read);
}

platform::Result<TextFileAndState, FileError> readTextFileAndState(
    const platform::FileURL& url, const std::optional<FileEncoding>& fallbackEncoding) {
    auto bytes = readFileBytesAndState(url.path(), kMaximumTextFileSize,
                                       "The file is too large to open. Files larger than 512 MB are not supported.");
    if (!bytes) {
        return platform::failure(bytes.error());
    }
    // Only a hint: a missing or unusable attribute gives none and the read goes on.
    auto attributeEncoding = encodingFromExtendedAttribute(url.path());
    auto decoded = decode(std::move(bytes->bytes), url.lastPathComponent(), attributeEncoding, fallbackEncoding,
                          nullptr);
    TextFileAndState result;
    // decode takes the bytes over only as the text of plain UTF-8 (which they then are); in
    // every other case it leaves them as they were read.
    const bool bytesAreText = decoded.encoding == FileEncoding::utf8();
    result.fidelity = assessTextFileFidelity(
        bytesAreText ? std::string_view(decoded.text) : std::string_view(bytes->bytes), decoded.text, decoded.encoding);
    result.read.lineEnding = detectLineEnding(decoded.text);
    normalizeLineBreaks(decoded.text);
    result.read.content = std::move(decoded.text);
    result.read.encoding = decoded.encoding;
    result.signature = bytes->signature;
    return result;
}

DecodedText decodeTextData(std::string bytes, std::string_view fileName,
                           const std::optional<StringEncoding>& attributeEncoding,
                           const std::optional<FileEncoding>& fallbackEncoding) {
    return decode(std::move(bytes), fileName, attributeEncoding, fallbackEncoding, nullptr);
}

// The decoder also replaces the UTF-8 validity check, so it sees every strict attempt, including
// the one after a byte-order mark.
DecodedText decodeTextData(std::string bytes, std::string_view fileName,
                           const std::optional<StringEncoding>& attributeEncoding,
                           const std::optional<FileEncoding>& fallbackEncoding, const StrictDecoder& decoder) {
    return decode(std::move(bytes), fileName, attributeEncoding, fallbackEncoding, &decoder);
}

std::optional<DecodedText> detectByteOrderMark(std::string_view bytes) {
    return detectMark(bytes, nullptr);
}

std::optional<DecodedText> detectByteOrderMark(std::string_view bytes, const StrictDecoder& decoder) {
    return detectMark(bytes, &decoder);
}

ssize_t readExtendedAttribute(void* buffer, const char* path, const char* name, std::size_t size) {
    return ::getxattr(path, name, buffer, size);
}

// Understands "name;number" and a name alone. With two pieces only the number counts:
// "utf-8;134217984" gives 134217984, which is 0x08000100, UTF-8. A number that does not parse
// gives none, without falling back to the name.
std::optional<StringEncoding> encodingFromExtendedAttribute(const std::optional<std::string>& path) {
    if (!path || path->empty()) {
        return std::nullopt;
    }
    // A size of zero asks only for the value's length. The attribute may change before the second
    // call: a shorter value is trimmed below, and one that has grown makes that call fail, which
    // gives none.
    ssize_t size = ::getxattr(path->c_str(), kTextEncodingAttributeName, nullptr, 0);
    if (size <= 0) {
        return std::nullopt;
    }
    std::string value(static_cast<std::size_t>(size), '\0');
    ssize_t count = readExtendedAttribute(value.data(), path->c_str(), kTextEncodingAttributeName, value.size());
    if (count < 1) {
        return std::nullopt;
    }
    if (static_cast<std::size_t>(count) < value.size()) {
        value.resize(static_cast<std::size_t>(count));
    }
    for (char c : value) {
        if (static_cast<unsigned char>(c) > 0x7F) {
            return std::nullopt;
        }
    }
    std::vector<std::string_view> pieces;
    std::string_view rest(value);
    for (;;) {
        auto semicolon = rest.find(';');
        auto piece = rest.substr(0, semicolon);
        // Empty pieces do not count, so ";134217984" has a single piece, which is looked up as a
        // name rather than parsed as a number.
        if (!piece.empty()) {
            pieces.push_back(piece);
        }
        if (semicolon == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(semicolon + 1);
    }
    std::uint32_t number;
    if (pieces.size() >= 2) {
        auto parsed = parseUInt32(pieces[1]);
        if (!parsed) {
            return std::nullopt;
        }
        number = *parsed;
    } else if (pieces.size() == 1) {
        // An unknown name comes back as kInvalidAttributeEncoding, which the final mapping turns
        // into none.
        number = attributeNumberFromIANACharSetName(pieces[0]);
    } else {
        return std::nullopt;
    }
    return stringEncodingFromAttributeNumber(number);
}

// The first break decides for the whole text: "a\r\nb\n" gives crlf. Text without a break counts
// as lf.
LineEnding detectLineEnding(std::string_view text) {
    auto position = text.find_first_of("\r\n");
    if (position == std::string_view::npos || text[position] == '\n') {
        return LineEnding::lf;
    }
    if (position + 1 < text.size() && text[position + 1] == '\n') {
        return LineEnding::crlf;
    }
    return LineEnding::cr;
}

// Works in place, which is possible because the write position never passes the read position.
// "a\r\nb\rc" becomes "a\nb\nc": the first CR is skipped, "\nb" moves down one place, the second
// CR is written as LF, and the size shrinks from 6 to 5.
void normalizeLineBreaks(std::string& text) {
    char* data = text.data();
    std::size_t size = text.size();
    auto first = static_cast<char*>(std::memchr(data, '\r', size));
    if (!first) {
        return;
    }
    // One pass: a CR before an LF is dropped, any other CR becomes an LF.
    std::size_t write = static_cast<std::size_t>(first - data);
    for (std::size_t read = write; read < size;) {
        if (data[read] == '\r') {
            if (read + 1 < size && data[read + 1] == '\n') {
                ++read;
                continue;
            }
            data[write++] = '\n';
            ++read;
            continue;
        }
        // Copy the run up to the next CR in one go.
        auto next = static_cast<char*>(std::memchr(data + read, '\r', size - read));
        std::size_t end = next ? static_cast<std::size_t>(next - data) : size;
        // Source and target can overlap once a CR has been dropped, hence memmove and not memcpy.
        std::memmove(data + write, data + read, end - read);
        write += end - read;
        read = end;
    }
    text.resize(write);
}

// Success without a string means `text` can be written as it stands, which spares a copy of the
// whole document; callers must tell this apart from a failure. It applies to UTF-8 without a mark
// when no break needs changing, and the text must still be valid UTF-8.
platform::Result<std::optional<std::string>, TextFileEncodingError> convertTextForSave(std::string_view text,
                                                                                       const FileEncoding& encoding,
                                                                                       LineEnding lineEnding) {
    const bool sameBreaks = lineEnding == LineEnding::lf || text.find('\n') == std::string_view::npos;
    if (encoding.encoding == StringEncoding::utf8 && !encoding.byteOrderMark && sameBreaks) {
        if (!isValidUTF8(text)) return platform::failure(TextFileEncodingError::needsEncodingConversion(encoding));
        return std::optional<std::string>{};
    }
    auto bytes = encodeTextForSave(text, encoding, lineEnding);
    if (!bytes) return platform::failure(bytes.error());
    return std::optional<std::string>{std::move(*bytes)};
}

// Expects breaks already normalised to LF, since every LF is replaced whatever precedes it:
// "a\r\nb" saved with CRLF would become "a\r\r\nb". With the lf ending the text's own breaks pass
// through untouched, which assessTextFileFidelity depends on for its comparison.
platform::Result<std::string, TextFileEncodingError> encodeTextForSave(std::string_view text,
                                                                       const FileEncoding& encoding,
                                                                       LineEnding lineEnding) {
    std::string withEndings;
    std::string_view source = text;
    if (lineEnding != LineEnding::lf && text.find('\n') != std::string_view::npos) {
        auto replacement = rawValue(lineEnding);
        // Room for one extra byte per 16, enough for CRLF when lines average 16 bytes or more;
        // with shorter lines the string simply grows.
        withEndings.reserve(text.size() + text.size() / 16);
        std::size_t start = 0;
        for (;;) {
            auto lf = text.find('\n', start);
            if (lf == std::string_view::npos) {
                withEndings.append(text.substr(start));
                break;
            }
            withEndings.append(text.substr(start, lf - start));
            withEndings.append(replacement);
            start = lf + 1;
        }
        // A view into withEndings, which must stay alive and unchanged until the encoding below is
        // done.
        source = withEndings;
    }
    auto encoded = encodeStrictly(source, encoding.encoding);
    if (!encoded) {
        return platform::failure(TextFileEncodingError::needsEncodingConversion(encoding));
    }
    // Added after encoding because the mark is already in bytes of the target encoding, and
    // encodeStrictly never writes one itself.
    if (encoding.byteOrderMark) {
        auto mark = FileEncoding::bytes(*encoding.byteOrderMark);
        encoded->insert(0, mark.data(), mark.size());
    }
    return std::move(*encoded);
}

} // namespace penvarro::documents
