#pragma once

namespace penvarro::editing {

// Whether a window shows its find bar, and with or without the replace row.
enum class FindMode { hidden, find, replace };

} // namespace penvarro::editing
