#pragma once

#include <cstdint>
#include <string>

namespace penvarro::model {

// One edit of an incremental change set. Offsets count UTF-16 code units of the text; `to` is
// exclusive. A valid range has 0 <= from <= to <= length; the type does not enforce it. Within one set
// the entries are applied from the last to the first, so a later range never moves an earlier one.
struct TextChange {
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::string insert; // UTF-8; empty for a pure deletion
};

} // namespace penvarro::model
