/*
 * Turns a tag set into coloured dots and works out where they go. make picks names and colours,
 * tooltip joins the names, and tagStripGeometry needs only the number of tags, so measuring and
 * drawing can share its result.
 */
#include "sidebar/SidebarTagPresentation.h"

#include <algorithm>
#include <cmath>

namespace penvarro::sidebar {

std::vector<SidebarTagPresentation> SidebarTagPresentation::make(const model::FileTagSet& tags) {
    const auto& names = tags.names();
    std::vector<SidebarTagPresentation> out;
    out.reserve(names.size());
    bool primaryUsed = false;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        SidebarTagPresentation presentation{*it, std::nullopt};
        // The label order red, orange, yellow, green, blue, purple, grey decides; names that
        // are not UTF-8 never match (the model's rule).
        const auto labels = model::FileTagSet::labelNumbersForTagNames({*it});
        if (!labels.empty()) {
            presentation.color = model::FileTagColor::forLabelNumber(*labels.begin());
        } else if (!primaryUsed) {
            // Spent even when the set has no primary colour. With names Work, Red, Home and
            // primary label 4, Home comes first and takes label 4, Red takes its own label's
            // colour, and Work stays neutral.
            primaryUsed = true;
            const auto& number = tags.primaryLabelNumber();
            if (number && *number >= 1 && *number <= 7)
                presentation.color = model::FileTagColor::forLabelNumber(*number);
            else if (tags.primaryColor())
                presentation.color = tags.primaryColor();
        }
        out.push_back(std::move(presentation));
    }
    return out;
}

std::string SidebarTagPresentation::tooltip(const std::vector<SidebarTagPresentation>& presentations) {
    std::string text;
    for (const auto& p : presentations) {
        if (!text.empty()) text += ", ";
        text += p.name;
    }
    return text;
}

double TagStripGeometry::dotTop(double viewHeight) {
    // Rounded down to a whole unit: a height of 14 gives 2, and so does 15.
    return std::floor((viewHeight - dotSize) / 2);
}

TagStripGeometry tagStripGeometry(std::size_t tagCount) {
    TagStripGeometry g;
    // Tags past the sixth get no dot, though tooltip still names them.
    g.dotCount = std::min(tagCount, TagStripGeometry::maxDots);
    if (g.dotCount == 0) return g;
    const double n = static_cast<double>(g.dotCount);
    // Each dot after the first hides 4.6 of its width: three dots take 30 - 9.2 = 20.8, the last
    // one's left edge at 10.8 plus 10.
    g.width = TagStripGeometry::dotSize * n - (TagStripGeometry::dotSize - TagStripGeometry::dotStep) * (n - 1);
    g.height = TagStripGeometry::stripHeight;
    for (std::size_t i = 0; i < g.dotCount; ++i) g.dotX.push_back(TagStripGeometry::dotStep * static_cast<double>(i));
    return g;
}

} // namespace penvarro::sidebar
