#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace penvarro::editor {

// Takes apart the URLs of the editor's private schemes ("scheme://host/path?query#fragment")
// without resolving them against anything and without decoding the path.
class SchemeURL {
public:
    // The host exactly as written (after "//", up to the path, query or fragment); "" when the
    // URL has no authority.
    static std::string_view rawHost(std::string_view url);
    // The path exactly as written (percent escapes intact); "" when there is none.
    static std::string_view rawPath(std::string_view url);
    // The query text after "?" (without the fragment); nullopt when there is no "?".
    static std::optional<std::string_view> rawQuery(std::string_view url);
    // The value of the first query item whose (decoded) name is exactly `name`, with percent
    // escapes decoded and "+" left as it is. nullopt when there is no query, no such item, the
    // item has no "=", or its value holds a malformed escape.
    static std::optional<std::string> queryItem(std::string_view url, std::string_view name);
};

} // namespace penvarro::editor
