/*
 * Turns dropped or pasted content into local file URLs in two steps: contentValueURIs reads the
 * raw URIs out of a GValue, and fileURLsOfURIs keeps those that FileURL accepts, without
 * duplicates. A string value goes through parseURIList on the way, while a file list yields its
 * URIs directly. Unusable input gives fewer results or none rather than an error.
 */
#include "platform/gtk/ContentFileURLs.h"

#include <gdk/gdk.h>

#include <memory>
#include <unordered_set>
#include <utility>

namespace penvarro::platform::gtk {

namespace {

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

} // namespace

std::vector<std::string> parseURIList(std::string_view text) {
    std::vector<std::string> uris;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = trimmed(text.substr(0, end));
        // On a last line without a line break, end is npos: the substr above took the whole rest,
        // and the empty view ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        uris.emplace_back(line);
    }
    return uris;
}

std::vector<std::string> contentValueURIs(const GValue* value) {
    std::vector<std::string> uris;
    if (!value || !G_IS_VALUE(value)) return uris;
    if (G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) {
        auto* list = static_cast<GdkFileList*>(g_value_get_boxed(value));
        GSList* files = list ? gdk_file_list_get_files(list) : nullptr;
        for (GSList* item = files; item; item = item->next) {
            if (!G_IS_FILE(item->data)) continue;
            char* uri = g_file_get_uri(G_FILE(item->data));
            if (uri) uris.emplace_back(uri);
            g_free(uri);
        }
        // Only the list cells are freed; the files in them still belong to the value.
        g_slist_free(files);
    } else if (G_VALUE_HOLDS_STRING(value)) {
        if (const char* text = g_value_get_string(value)) uris = parseURIList(text);
    }
    return uris;
}

std::vector<FileURL> fileURLsOfURIs(const std::vector<std::string>& uris) {
    std::vector<FileURL> urls;
    urls.reserve(uris.size());
    std::unordered_set<FileURL> seen;
    seen.reserve(uris.size());
    for (const auto& uri : uris) {
        auto url = FileURL::fromURLString(uri);
        // The set takes its copy first, so moving the URL into the result leaves the duplicate
        // check intact.
        if (url && seen.insert(*url).second) urls.push_back(std::move(*url));
    }
    return urls;
}

} // namespace penvarro::platform::gtk
