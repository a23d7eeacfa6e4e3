/*
 * Finds the content type for a previewed file: forFile() looks the extension up in a fixed table,
 * and contentType() writes the result as a header value. For the extension "CSS" that is
 * "text/css; charset=utf-8", for "png" just "image/png".
 */
#include "preview/StaticHTMLMIMEDescriptor.h"

#include <array>
#include <string_view>

namespace penvarro::preview {

namespace {

struct Row {
    std::string_view extension;
    std::string_view mimeType;
    std::string_view encoding; // "" for none
};

// Extensions must be in lower case here, because forFile() lowers the file's extension and then
// compares exactly. The array size has to follow the number of rows: too many do not compile.
constexpr std::array<Row, 24> kTable{{
    {"html", "text/html", "utf-8"},
    {"htm", "text/html", "utf-8"},
    {"css", "text/css", "utf-8"},
    {"js", "text/javascript", "utf-8"},
    {"mjs", "text/javascript", "utf-8"},
    {"json", "application/json", "utf-8"},
    {"map", "application/json", "utf-8"},
    {"svg", "image/svg+xml", "utf-8"},
    {"png", "image/png", ""},
    {"jpg", "image/jpeg", ""},
    {"jpeg", "image/jpeg", ""},
    {"gif", "image/gif", ""},
    {"webp", "image/webp", ""},
    {"avif", "image/avif", ""},
    {"ico", "image/x-icon", ""},
    {"woff", "font/woff", ""},
    {"woff2", "font/woff2", ""},
    {"ttf", "font/ttf", ""},
    {"otf", "font/otf", ""},
    {"txt", "text/plain", "utf-8"},
    {"text", "text/plain", "utf-8"},
    {"log", "text/plain", "utf-8"},
    {"xml", "application/xml", "utf-8"},
    {"csv", "text/csv", "utf-8"},
}};

// Changes only ASCII letters, whatever the locale; the bytes of other characters pass through as
// they are.
std::string lowered(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

} // namespace

StaticHTMLMIMEDescriptor StaticHTMLMIMEDescriptor::forFile(const platform::FileURL& file) {
    const std::string extension = lowered(file.pathExtension());
    if (!extension.empty()) {
        for (const Row& row : kTable) {
            if (row.extension == extension) {
                StaticHTMLMIMEDescriptor d{std::string(row.mimeType), std::nullopt};
                // Left unset for an empty encoding, so that contentType() does not write a charset
                // without a value.
                if (!row.encoding.empty()) d.textEncodingName = std::string(row.encoding);
                return d;
            }
        }
    }
    return {"application/octet-stream", std::nullopt};
}

std::string StaticHTMLMIMEDescriptor::contentType() const {
    return textEncodingName ? mimeType + "; charset=" + *textEncodingName : mimeType;
}

} // namespace penvarro::preview
