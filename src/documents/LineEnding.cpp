#include "documents/LineEnding.h"

namespace penvarro::documents {

const std::array<LineEnding, 3>& allLineEndings() {
    static const std::array<LineEnding, 3> endings{LineEnding::lf, LineEnding::crlf, LineEnding::cr};
    return endings;
}

std::string_view rawValue(LineEnding ending) {
    switch (ending) {
    case LineEnding::lf:
        return "\n";
    case LineEnding::crlf:
        return "\r\n";
    case LineEnding::cr:
        return "\r";
    }
    return "\n";
}

std::optional<LineEnding> lineEndingFromRawValue(std::string_view raw) {
    for (auto ending : allLineEndings()) {
        if (rawValue(ending) == raw) {
            return ending;
        }
    }
    return std::nullopt;
}

} // namespace penvarro::documents
