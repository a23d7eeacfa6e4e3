#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "model/FileTagSet.h"

namespace penvarro::sidebar {

// One dot of a row's tag strip: the tag's name and its colour (none: the neutral dot).
struct SidebarTagPresentation {
    std::string name;
    std::optional<model::FileTagColor> color;

    bool operator==(const SidebarTagPresentation&) const = default;

    // The dots of `tags`, last name first. A name that is a colour label's (any letter case)
    // takes that label's colour; the first name met without one takes the set's primary label
    // or colour; every later one is neutral.
    static std::vector<SidebarTagPresentation> make(const model::FileTagSet& tags);
    // The names in list order, joined with ", " (the strip's tooltip).
    static std::string tooltip(const std::vector<SidebarTagPresentation>& presentations);
};

// Where the strip's dots go: at most six overlapping 10 × 10 dots, each 5.4 right of the one
// before, in a strip 14 high; no tags take no room.
struct TagStripGeometry {
    static constexpr std::size_t maxDots = 6;
    static constexpr double dotSize = 10;
    static constexpr double dotStep = 5.4;
    static constexpr double stripHeight = 14;
    // The neutral dot's colour is the theme's dim text colour at this alpha.
    static constexpr double neutralDotAlpha = 0.75;

    std::size_t dotCount = 0;
    double width = 0;
    double height = 0;
    // Left edges of the dots, first dot first (drawn last, so it lies on top).
    std::vector<double> dotX;
    // Top edge of the dots in a strip `viewHeight` high.
    static double dotTop(double viewHeight);

    bool operator==(const TagStripGeometry&) const = default;
};

TagStripGeometry tagStripGeometry(std::size_t tagCount);

} // namespace penvarro::sidebar
