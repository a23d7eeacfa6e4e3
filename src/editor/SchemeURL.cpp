/*
 * Splits a URL by searching for its delimiters. The host, path and query results are views into
 * the caller's text, so they are valid only as long as that text. rawPath and rawQuery start from
 * afterAuthority, which drops scheme and host, while rawHost scans for itself because it needs the
 * part dropped there. queryItem builds on rawQuery and is the one step that decodes, so it returns
 * a string of its own.
 */
#include "editor/SchemeURL.h"

#include "platform/FileURL.h"

namespace penvarro::editor {

namespace {

// The part after "scheme:" and an authority ("//host"), up to the end.
std::string_view afterAuthority(std::string_view url) {
    auto colon = url.find(':');
    auto firstDelimiter = url.find_first_of("/?#");
    // A colon ends a scheme only when it comes before the first /, ? or #; in "/a:b" it belongs to
    // the path.
    if (colon != std::string_view::npos && (firstDelimiter == std::string_view::npos || colon < firstDelimiter)) {
        url.remove_prefix(colon + 1);
    }
    if (url.substr(0, 2) == "//") {
        url.remove_prefix(2);
        auto end = url.find_first_of("/?#");
        url.remove_prefix(end == std::string_view::npos ? url.size() : end);
    }
    return url;
}

} // namespace

std::string_view SchemeURL::rawHost(std::string_view url) {
    auto colon = url.find(':');
    auto firstDelimiter = url.find_first_of("/?#");
    // A host needs a scheme here: "//h/p" gives "", although rawPath still gives "/p" for it.
    if (colon == std::string_view::npos || (firstDelimiter != std::string_view::npos && firstDelimiter < colon))
        return {};
    url.remove_prefix(colon + 1);
    if (url.substr(0, 2) != "//") return {};
    url.remove_prefix(2);
    return url.substr(0, url.find_first_of("/?#"));
}

std::string_view SchemeURL::rawPath(std::string_view url) {
    auto rest = afterAuthority(url);
    auto end = rest.find_first_of("?#");
    return end == std::string_view::npos ? rest : rest.substr(0, end);
}

std::optional<std::string_view> SchemeURL::rawQuery(std::string_view url) {
    auto rest = afterAuthority(url);
    auto fragment = rest.find('#');
    // Cut before looking for "?", so that "/p#a?b" has no query.
    if (fragment != std::string_view::npos) rest = rest.substr(0, fragment);
    auto question = rest.find('?');
    if (question == std::string_view::npos) return std::nullopt;
    return rest.substr(question + 1);
}

std::optional<std::string> SchemeURL::queryItem(std::string_view url, std::string_view name) {
    auto query = rawQuery(url);
    if (!query) return std::nullopt;
    std::string_view rest = *query;
    while (true) {
        auto amp = rest.find('&');
        auto item = rest.substr(0, amp);
        auto eq = item.find('=');
        // Items are split before decoding, so an escaped delimiter stays in its value: "a=1%262"
        // gives "1&2" for a.
        auto itemName = platform::percentDecode(item.substr(0, eq));
        if (itemName && *itemName == name) {
            if (eq == std::string_view::npos) return std::nullopt;
            return platform::percentDecode(item.substr(eq + 1));
        }
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

} // namespace penvarro::editor
