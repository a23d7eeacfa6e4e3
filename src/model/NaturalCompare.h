#pragma once

#include <string_view>

namespace penvarro::model {

// Compares file names the way a file manager lists them, independent of the locale:
// case-folded, runs of digits by numeric value, and when that finds no difference, the
// bytes decide, so different names never compare equal. Returns <0, 0 or >0.
int naturalCompare(std::string_view a, std::string_view b);

} // namespace penvarro::model

#include <string>

namespace penvarro::model {

// A byte string whose plain (memcmp) order is the order of naturalCompare, so that sorting
// many names compares each pair in one pass without folding again.
std::string naturalSortKey(std::string_view name);
// Appends naturalSortKey(name) to `key` (lets many keys share one buffer).
void appendNaturalSortKey(std::string& key, std::string_view name);

} // namespace penvarro::model
