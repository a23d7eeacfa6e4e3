#include "editor/EditorInputRules.h"

#include "editor/Utf16Text.h"
#include "platform/Log.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace penvarro::editor {

namespace {

const platform::Logger& logger() {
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
    GFile* file = g_file_new_for_uri(fileURI.c_str());
    GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr,
                                        nullptr);
    g_object_unref(file);
    if (!info) return std::nullopt;
    std::optional<std::string> type;
    if (const char* ct = g_file_info_get_content_type(info)) type = ct;
    g_object_unref(info);
    return type;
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

std::string EditorInputRules::copyPlainText(const std::string& html, const std::string& wholeText,
                                            std::optional<EditorSelectionRange> range) {
    if (!range) return html;
    Utf16Text text = Utf16Text::fromUtf8(wholeText);
    if (range->from < range->to && range->from >= 0 && range->to <= text.length()) {
        return Utf16Text(text.substr(range->from, range->to)).toUtf8();
    }
    return html;
}

bool EditorInputRules::opensExternally(const std::string& url) {
    if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) return false;
    auto scheme = schemeOf(url);
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

std::string EditorInputRules::externalURL(const std::string& url) {
    if (schemeOf(url) != "mailto") return url;
    auto question = url.find('?');
    if (question == std::string::npos) return url;
    auto hash = url.find('#', question);
    std::string query = url.substr(question + 1, hash == std::string::npos ? std::string::npos : hash - question - 1);
    std::string kept;
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        std::string field = query.substr(start, end - start);
        std::string name = field.substr(0, field.find('='));
        gchar* decoded = g_uri_unescape_string(name.c_str(), nullptr);
        std::string lowered;
        // An undecodable name is judged as written.
        for (char c : std::string(decoded ? decoded : name.c_str())) {
            if (c != ' ' && c != '\t') lowered += static_cast<char>(g_ascii_tolower(c));
        }
        g_free(decoded);
        if (!field.empty() && lowered != "attach" && lowered != "attachment") {
            if (!kept.empty()) kept += '&';
            kept += field;
        }
        start = end + 1;
    }
    std::string out = url.substr(0, question);
    if (!kept.empty()) out += "?" + kept;
    if (hash != std::string::npos) out += url.substr(hash);
    return out;
}

bool EditorInputRules::openLinkExternally(const std::string& rawURL, LinkOpenDisposition) {
    const std::string url = externalURL(rawURL);
    // The URL comes from the document: only web and mail links go to the system's handler,
    // never a local program or file.
    if (!opensExternally(url)) {
        logger().error("Not opening link with scheme \"{}\"", platform::pub(schemeOf(url)));
        return false;
    }
    g_app_info_launch_default_for_uri_async(
        url.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
                logger().error("Opening link failed: {}", platform::pub(std::string(error ? error->message : "")));
                g_clear_error(&error);
            }
        },
        nullptr);
    return true;
}

bool EditorInputRules::removesMenuItem(MenuItemKind kind) {
    return kind == MenuItemKind::reload || kind == MenuItemKind::downloadImage;
}

EditorInputRules::MenuAdditions EditorInputRules::menuAdditions(bool hasTextSelection, bool hasFileURL) {
    return MenuAdditions{hasTextSelection, hasFileURL};
}

} // namespace penvarro::editor
