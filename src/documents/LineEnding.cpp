/*
 * Hands out a reference to one compile-time table that lives as long as the program.
 */
#include "documents/LineEnding.h"

namespace penvarro::documents {

const std::array<LineEnding, 3>& allLineEndings() {
    static constexpr std::array<LineEnding, 3> endings = platform::allCases<LineEnding>();
    return endings;
}

} // namespace penvarro::documents
