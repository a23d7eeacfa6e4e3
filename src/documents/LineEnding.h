#pragma once

// The line ending a document file uses on disk. In memory text always has LF breaks; the
// file's own ending is detected once when reading and restored when saving.

#include <array>
#include <optional>
#include <string_view>

#include "platform/RawValueEnum.h"

namespace penvarro::documents {

enum class LineEnding { lf, crlf, cr };

// Every line ending, in the order lf, crlf, cr.
const std::array<LineEnding, 3>& allLineEndings();

// "\n", "\r\n" or "\r".
PENVARRO_RAW_VALUES(LineEnding, {LineEnding::lf, "\n"}, {LineEnding::crlf, "\r\n"}, {LineEnding::cr, "\r"})
using platform::rawValue;

} // namespace penvarro::documents
