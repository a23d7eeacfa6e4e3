#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/UUID.h"

namespace penvarro::filetree {

// What the tree outline shows of one pin.
struct PinnedLocationSnapshot {
    model::UUID id;
    std::string name;
    std::string path;
    std::int64_t sortOrder = 0;

    bool operator==(const PinnedLocationSnapshot&) const = default;
};

// The value by which the tree outline decides whether its rows are out of date: the pins, the
// root folder and the tree's version. Tags, Git status and the selection take no part.
struct SidebarOutlineContentSignature {
    std::vector<PinnedLocationSnapshot> pinnedLocations;
    std::optional<std::string> fileTreeRootPath;
    std::uint64_t fileTreeRevision = 0;

    bool operator==(const SidebarOutlineContentSignature&) const = default;
};

} // namespace penvarro::filetree
