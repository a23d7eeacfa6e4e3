#pragma once

#include <chrono>
#include <string>

#include "editor/EditorValueTypes.h"
#include "platform/FileURL.h"

namespace penvarro::editor {

// What a compare view compares: a file against one stored version of it.
struct CompareContext {
    platform::FileURL fileURL;
    // The stored version's identifier in the archived form the version store produces.
    std::string baseVersionID;
    DiffModeType mode = DiffModeType::split;
    std::chrono::system_clock::time_point baseVersionDate;

    friend bool operator==(const CompareContext&, const CompareContext&) = default;
};

} // namespace penvarro::editor
