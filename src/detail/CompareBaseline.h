#pragma once

#include <string>

#include "editor/EditorValueTypes.h"

namespace penvarro::detail {

// The text a document is compared against, shown in the page's diff mode after a load.
struct CompareBaseline {
    std::string filename;
    std::string originalText;
    editor::DiffModeType mode = editor::DiffModeType::inline_;

    friend bool operator==(const CompareBaseline&, const CompareBaseline&) = default;
};

} // namespace penvarro::detail
