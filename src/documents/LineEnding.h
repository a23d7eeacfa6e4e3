#pragma once

// The line ending a document file uses on disk. In memory text always has LF breaks; the
// file's own ending is detected once when reading and restored when saving.

#include <array>
#include <optional>
#include <string_view>

namespace penvarro::documents {

enum class LineEnding { lf, crlf, cr };

// Every line ending, in the order lf, crlf, cr.
const std::array<LineEnding, 3>& allLineEndings();

// "\n", "\r\n" or "\r".
std::string_view rawValue(LineEnding ending);

// The line ending whose raw value is exactly `raw`; none for any other text.
std::optional<LineEnding> lineEndingFromRawValue(std::string_view raw);

} // namespace penvarro::documents
