#include "documents/TextFileFidelity.h"

#include <cstring>

#include <gio/gio.h>

#include "documents/TextFileReader.h"

namespace penvarro::documents {

bool hasMixedLineEndings(std::string_view text) {
    // Without a CR every break is an LF.
    if (std::memchr(text.data(), '\r', text.size()) == nullptr) return false;
    bool lf = false;
    bool crlf = false;
    bool cr = false;
    for (auto at = text.find_first_of("\r\n"); at != std::string_view::npos; at = text.find_first_of("\r\n", at + 1)) {
        if (text[at] == '\n') {
            lf = true;
        } else if (at + 1 < text.size() && text[at + 1] == '\n') {
            crlf = true;
            ++at;
        } else {
            cr = true;
        }
        if (int(lf) + int(crlf) + int(cr) > 1) return true;
    }
    return false;
}

bool looksLikeBinaryData(std::string_view bytes, std::string_view decodedText) {
    // What the system's type detection is sure of, from the first bytes: an image, an archive,
    // a program... (not the types of text, such as HTML, XML or scripts).
    if (bytes.empty()) return false;
    const std::string_view head = bytes.substr(0, 4096);
    gboolean uncertain = TRUE;
    gchar* type = g_content_type_guess(nullptr, reinterpret_cast<const guchar*>(head.data()), head.size(), &uncertain);
    const bool knownBinary = type && !uncertain && !g_content_type_is_a(type, "text/plain");
    g_free(type);
    if (knownBinary) return true;
    // Control characters text does not hold (all but tab, the line and page breaks and escape),
    // more than one in a hundred characters at the start: binary data without a NUL byte,
    // which a legacy encoding decodes without complaint.
    const std::string_view start = decodedText.substr(0, 65536);
    std::size_t controls = 0;
    for (const char c : start) {
        const auto unit = static_cast<unsigned char>(c);
        if (unit < 0x20 && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r' && c != '\x1b') ++controls;
    }
    return controls > 0 && controls * 100 > start.size();
}

TextFileFidelity assessTextFileFidelity(std::string_view bytes, std::string_view decodedText,
                                        const FileEncoding& encoding) {
    using Kind = TextFileFidelity::Kind;
    if (std::memchr(decodedText.data(), '\0', decodedText.size()) != nullptr) return {Kind::notText};
    if (looksLikeBinaryData(bytes, decodedText)) return {Kind::notText};
    if (encoding.isLossyFallback) return {Kind::notRoundTrip};
    // Strict UTF-8 without a mark is the bytes themselves; anything else is encoded again and
    // compared (the text still has its own line breaks, which an LF ending leaves as they are).
    if (!(encoding == FileEncoding::utf8())) {
        auto encoded = encodeTextForSave(decodedText, encoding, LineEnding::lf);
        if (!encoded || *encoded != bytes) return {Kind::notRoundTrip};
    }
    return {hasMixedLineEndings(decodedText) ? Kind::mixedLineEndings : Kind::exact};
}

std::string lineEndingDisplayName(LineEnding ending) {
    switch (ending) {
    case LineEnding::lf: return "LF (Unix)";
    case LineEnding::crlf: return "CRLF (Windows)";
    case LineEnding::cr: return "CR (classic Mac)";
    }
    return "LF (Unix)";
}

} // namespace penvarro::documents
