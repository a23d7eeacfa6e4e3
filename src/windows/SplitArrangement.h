#pragma once

#include <optional>

#include <nlohmann/json_fwd.hpp>

namespace penvarro::windows {

// The arrangement of a document window's split between the sidebar and the detail pane, kept
// under "PenvarroContentSplitView.v2": whether the sidebar is collapsed and its width.
struct SplitArrangement {
    static constexpr const char* defaultsKey = "PenvarroContentSplitView.v2";
    static constexpr int minimumSidebarWidth = 200;
    static constexpr int maximumSidebarWidth = 500;
    static constexpr int defaultSidebarWidth = 250;

    bool collapsed = true;
    int sidebarWidth = defaultSidebarWidth;

    bool operator==(const SplitArrangement&) const = default;

    // The width kept within the sidebar's limits.
    static int clampWidth(int width);

    nlohmann::json toJSON() const;
    // The stored arrangement; a malformed value gives the default (collapsed, default width),
    // an out-of-range width is clamped.
    static SplitArrangement fromJSON(const std::optional<nlohmann::json>& value);
};

} // namespace penvarro::windows
