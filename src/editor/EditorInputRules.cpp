#include "editor/EditorInputRules.h"

#include "platform/Utf16Text.h"
#include "platform/DesktopLauncher.h"
#include "platform/Log.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace penvarro::editor {

namespace {

const platform::Logger& editorInputRulesLog() {
    static const platform::Logger log{"com.penvarro.editor", "EditorWebView"};
    return log;
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The lower-cased scheme of a URI, or "" when it has none.
std::string schemeOf(const std::string& uri) {
    g_autofree char* scheme = g_uri_parse_scheme(uri.c_str());
    return scheme ? lowered(scheme) : std::string();
}

// The length of the character at `at` when it is one of `characters`, written plainly or
// percent-encoded any number of times ("%3F", "%253F", …); 0 otherwise.
size_t encodedCharacterLength(std::string_view text, size_t at, std::string_view characters) {
    if (characters.find(text[at]) != std::string_view::npos) return 1;
    if (text[at] != '%') return 0;
    for (size_t j = at + 1;; j += 2) {
        if (j + 1 >= text.size() || !g_ascii_isxdigit(text[j]) || !g_ascii_isxdigit(text[j + 1])) return 0;
        const char decoded = static_cast<char>(g_ascii_xdigit_value(text[j]) * 16 + g_ascii_xdigit_value(text[j + 1]));
        // "%25" is one more layer of encoding around the character.
        if (decoded == '%') continue;
        return decoded != 0 && characters.find(decoded) != std::string_view::npos ? j + 2 - at : 0;
    }
}

// `text` percent-decoded until it no longer changes (bounded); undecodable text stays as it is.
std::string fullyDecoded(std::string text) {
    for (int round = 0; round < 8; ++round) {
        g_autofree char* decoded = g_uri_unescape_string(text.c_str(), nullptr);
        if (!decoded || text == decoded) break;
        text = decoded;
    }
    return text;
}

// The name of a mail link field (before its first "=", however encoded), fully decoded,
// without spaces or control characters, lower-cased; none when the field has no "=" at all.
std::optional<std::string> mailFieldName(const std::string& field) {
    size_t end = std::string::npos;
    for (size_t i = 0; i < field.size(); ++i) {
        if (encodedCharacterLength(field, i, "=") > 0) {
            end = i;
            break;
        }
    }
    if (end == std::string::npos) return std::nullopt;
    std::string name;
    for (char c : fullyDecoded(field.substr(0, end))) {
        if (!g_ascii_isspace(c) && !g_ascii_iscntrl(c)) name += static_cast<char>(g_ascii_tolower(c));
    }
    return name;
}

// The fields a mail link may carry to the mail program: addressees, subject and text. Anything
// else ("attach", "insert", headers a program acts on) is dropped.
bool isAllowedMailField(const std::string& name) {
    return name == "to" || name == "cc" || name == "bcc" || name == "subject" || name == "body";
}

// The lower-cased extension of the URI's path ("" when the last path component has none).
std::optional<std::string> pathExtension(const std::string& uri) {
    GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return std::nullopt;
    std::string path = g_uri_get_path(parsed);
    g_uri_unref(parsed);
    auto slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return std::string();
    g_autofree char* unescaped = g_uri_unescape_string(name.substr(dot + 1).c_str(), nullptr);
    return lowered(unescaped ? unescaped : name.substr(dot + 1));
}

} // namespace

std::optional<EditorUndoDirection> EditorInputRules::undoKey(Key key, Modifiers modifiers) {
    if (key != Key::z) return std::nullopt;
    if (modifiers == control) return EditorUndoDirection::undo;
    if (modifiers == (control | shift)) return EditorUndoDirection::redo;
    return std::nullopt;
}

std::optional<EditorInputRules::TabSwitch> EditorInputRules::tabSwitchKey(Key key, Modifiers modifiers) {
    switch (key) {
    case Key::tab:
        if (modifiers == control) return TabSwitch::next;
        if (modifiers == (control | shift)) return TabSwitch::previous;
        return std::nullopt;
    case Key::pageDown:
        if (modifiers == control) return TabSwitch::next;
        return std::nullopt;
    case Key::pageUp:
        if (modifiers == control) return TabSwitch::previous;
        return std::nullopt;
    default: return std::nullopt;
    }
}

bool EditorInputRules::pasteKey(Key key, Modifiers modifiers) {
    return (key == Key::v && modifiers == control) || (key == Key::insert && modifiers == shift);
}

bool EditorInputRules::pastesImage(const std::vector<std::string>& mimeTypes) {
    bool image = false;
    for (const auto& type : mimeTypes) {
        if (type == "image/png" || type == "image/tiff") image = true;
        // "text/plain" and its forms with a character set.
        if (type == "text/plain" || type.rfind("text/plain;", 0) == 0) return false;
    }
    return image;
}

bool EditorInputRules::forwardsScroll(bool forwardAll, bool forwardVertical, double dx, double dy) {
    if (forwardAll) return true;
    // Mainly vertical movements scroll the container; horizontal and tiny ones stay with the page.
    return forwardVertical && std::abs(dy) > 0.5 && std::abs(dx) <= std::abs(dy);
}

const std::set<std::string>& EditorInputRules::webImageExtensions() {
    static const std::set<std::string> extensions{"png",  "jpg",  "jpeg", "gif", "webp", "heic",
                                                  "heif", "tiff", "tif",  "bmp", "svg"};
    return extensions;
}

std::optional<std::string> EditorInputRules::gioContentType(const std::string& fileURI) {
    return platform::DesktopLauncher::contentTypeOfURI(fileURI);
}

std::vector<std::string> EditorInputRules::droppedImageFileURLs(const std::vector<std::string>& uris,
                                                                const ContentTypeReader& contentTypeOf) {
    std::vector<std::string> out;
    for (const auto& uri : uris) {
        if (schemeOf(uri) != "file") continue;
        auto type = contentTypeOf ? contentTypeOf(uri) : std::nullopt;
        if (!type) continue;
        g_autofree char* mime = g_content_type_get_mime_type(type->c_str());
        std::string mimeType = mime ? mime : *type;
        if (mimeType.rfind("image/", 0) == 0) out.push_back(uri);
    }
    return out;
}

std::vector<std::string> EditorInputRules::droppedWebImageURLs(const std::vector<std::string>& uris) {
    std::vector<std::string> out;
    for (const auto& uri : uris) {
        auto scheme = schemeOf(uri);
        if (scheme != "http" && scheme != "https") continue;
        auto extension = pathExtension(uri);
        if (extension && webImageExtensions().count(*extension)) out.push_back(uri);
    }
    return out;
}

std::vector<std::string> EditorInputRules::droppedImageURLs(const std::vector<std::string>& uris,
                                                            const ContentTypeReader& contentTypeOf) {
    auto out = droppedImageFileURLs(uris, contentTypeOf);
    auto web = droppedWebImageURLs(uris);
    out.insert(out.end(), web.begin(), web.end());
    return out;
}

std::vector<std::string> EditorInputRules::droppedURLs(const std::vector<std::string>& uris,
                                                       const ContentTypeReader& contentTypeOf) {
    auto images = droppedImageURLs(uris, contentTypeOf);
    if (!images.empty()) return images;
    std::vector<std::string> files;
    for (const auto& uri : uris) {
        if (schemeOf(uri) != "file") continue;
        auto type = contentTypeOf ? contentTypeOf(uri) : std::nullopt;
        if (type && !g_content_type_is_a(type->c_str(), "inode/directory")) files.push_back(uri);
    }
    return files;
}

std::string EditorInputRules::copyPlainText(const std::string& html, const std::string& wholeText,
                                            std::optional<EditorSelectionRange> range) {
    if (!range) return html;
    platform::Utf16Text text = platform::Utf16Text::fromUtf8(wholeText);
    if (range->from < range->to && range->from >= 0 && range->to <= text.length()) {
        return platform::Utf16Text(text.substr(range->from, range->to)).toUtf8();
    }
    return html;
}

bool EditorInputRules::opensExternally(const std::string& url) {
    if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) return false;
    auto scheme = schemeOf(url);
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

namespace {

// A mail link cut as mail programs read it: the text up to its address, the address, and the
// fields, each with the separator written before it.
struct MailLinkPieces {
    std::string address;
    std::vector<std::pair<std::string, std::string>> fields; // (separator as written, field)
};

MailLinkPieces splitMailLink(const std::string& url) {
    const auto colon = url.find(':');
    // A mail link's fragment means nothing to a mail program, and some read fields from it.
    const std::string body = url.substr(colon + 1, url.find('#') == std::string::npos ? std::string::npos
                                                                                      : url.find('#') - colon - 1);

    // Mail programs decode the address and the fields (some more than once), so "?", "&", ";"
    // and "=" count in any encoding.
    MailLinkPieces pieces;
    pieces.address = body;
    size_t fieldStart = std::string::npos;
    std::string separator;
    for (size_t i = 0; i < body.size();) {
        const size_t length = encodedCharacterLength(body, i, fieldStart == std::string::npos ? "?" : "?&;");
        if (length == 0) {
            ++i;
            continue;
        }
        if (fieldStart == std::string::npos) {
            pieces.address = body.substr(0, i);
        } else {
            pieces.fields.emplace_back(separator, body.substr(fieldStart, i - fieldStart));
        }
        separator = body.substr(i, length);
        i += length;
        fieldStart = i;
    }
    if (fieldStart != std::string::npos) pieces.fields.emplace_back(separator, body.substr(fieldStart));
    return pieces;
}

// The value of a mail link field: what follows its first "=" (however encoded).
std::string mailFieldValue(const std::string& field) {
    for (size_t i = 0; i < field.size(); ++i) {
        if (const size_t length = encodedCharacterLength(field, i, "="); length > 0) return field.substr(i + length);
    }
    return {};
}

} // namespace

std::string EditorInputRules::externalURL(const std::string& url) {
    if (schemeOf(url) != "mailto") return url;
    const auto pieces = splitMailLink(url);
    // Fields are judged by their fully decoded name and copied as written.
    std::string out = url.substr(0, url.find(':') + 1) + pieces.address;
    bool first = true;
    // A piece without any "=" is text of the field before it (an encoded "&" inside a body),
    // kept or dropped with that field.
    bool keptPrevious = false;
    for (const auto& [written, field] : pieces.fields) {
        const auto name = mailFieldName(field);
        const bool keep = name ? isAllowedMailField(*name) : keptPrevious && !field.empty();
        if (name) keptPrevious = keep;
        if (!keep) continue;
        out += first ? std::string("?") : written;
        out += field;
        first = false;
    }
    return out;
}

EditorInputRules::MailLinkContents EditorInputRules::mailLinkContents(const std::string& url) {
    MailLinkContents contents;
    if (schemeOf(url) != "mailto") return contents;
    const auto pieces = splitMailLink(externalURL(url));
    auto addRecipients = [&](const std::string& written) {
        // Decoded first: an encoded comma separates addressees as well.
        const std::string list = fullyDecoded(written);
        size_t start = 0;
        while (start <= list.size()) {
            size_t end = list.find(',', start);
            if (end == std::string::npos) end = list.size();
            std::string one = list.substr(start, end - start);
            const auto first = one.find_first_not_of(" \t");
            one = first == std::string::npos ? std::string()
                                             : one.substr(first, one.find_last_not_of(" \t") - first + 1);
            if (!one.empty() &&
                std::find(contents.recipients.begin(), contents.recipients.end(), one) == contents.recipients.end()) {
                contents.recipients.push_back(one);
            }
            start = end + 1;
        }
    };
    addRecipients(pieces.address);
    std::optional<std::string> previous;
    for (const auto& [written, field] : pieces.fields) {
        const auto name = mailFieldName(field);
        if (name) previous = name;
        if (name == "to" || name == "cc" || name == "bcc") {
            addRecipients(mailFieldValue(field));
        } else if (name == "body") {
            contents.hasBody = contents.hasBody || !mailFieldValue(field).empty();
        } else if (!name && previous == "body") {
            // Text of the body after an encoded "&".
            contents.hasBody = true;
        } else if (!name && (previous == "to" || previous == "cc" || previous == "bcc")) {
            // Read as more addressees by a program that decodes before it splits.
            addRecipients(field);
        }
    }
    return contents;
}

bool EditorInputRules::openLinkExternally(const std::string& rawURL, LinkOpenDisposition,
                                          std::function<void(const std::string& reason)> failed) {
    const std::string url = externalURL(rawURL);
    // The URL comes from the document: only web and mail links go to the system's handler,
    // never a local program or file.
    if (!opensExternally(url)) {
        editorInputRulesLog().error("Not opening link with scheme \"{}\"", platform::pub(schemeOf(url)));
        if (failed) failed("Only web and mail links open in another application.");
        return false;
    }
    using Failed = std::function<void(const std::string&)>;
    g_app_info_launch_default_for_uri_async(
        url.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Failed> failed(static_cast<Failed*>(data));
            GError* error = nullptr;
            if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
                const std::string reason = error ? error->message : "";
                editorInputRulesLog().error("Opening link failed: {}", platform::pub(reason));
                g_clear_error(&error);
                if (*failed) (*failed)(reason);
            }
        },
        new Failed(std::move(failed)));
    return true;
}

bool EditorInputRules::removesMenuItem(MenuItemKind kind) {
    return kind == MenuItemKind::reload || kind == MenuItemKind::downloadImage;
}

EditorInputRules::MenuAdditions EditorInputRules::menuAdditions(bool hasTextSelection, bool hasFileURL) {
    return MenuAdditions{hasTextSelection, hasFileURL};
}

} // namespace penvarro::editor
