#pragma once

#include <string_view>

namespace penvarro::editing {

// `text` without the spaces and tabs at either end (image paths and wikilink targets as
// written in a document).
inline std::string_view trimSpacesAndTabs(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

} // namespace penvarro::editing
