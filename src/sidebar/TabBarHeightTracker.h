#pragma once

#include <optional>

namespace penvarro::platform {
class Defaults;
}

namespace penvarro::sidebar {

// Learns how tall a window's tab row is from the difference of a sidebar's top inset with and
// without the row, and keeps it under "PenvarroSidebarTabBarHeight" in the defaults. The top
// inset of a sidebar is how far its pane lies below the top of its window; the correction takes
// the row's height off it while the row shows, so the sidebar's content keeps its place under
// the header bar. One for the program; main thread.
class TabBarHeightTracker {
public:
    static constexpr const char* heightKey = "PenvarroSidebarTabBarHeight";
    // The height used until one is learned, and the least top inset a correction may leave.
    static constexpr double fallbackHeight = 28;
    // Differences of 100 or more are no tab row.
    static constexpr double implausibleHeight = 100;

    static TabBarHeightTracker& shared();
    // Reads and writes `defaults` (the standard store when null).
    explicit TabBarHeightTracker(platform::Defaults* defaults = nullptr) : defaults_(defaults) {}

    // The top inset last seen in a window without a visible tab row; learned again after each
    // launch.
    std::optional<double> nonTabbedBaseline;

    // The top inset seen while the tab row shows: with a baseline, their plausible difference
    // becomes the stored height when it differs from it by more than half a point.
    void record(double inset);
    // The stored height when one was learned (above 0), else fallbackHeight.
    double tabRowHeight() const;
    // The top inset a sidebar uses: `top` less the row's height while the window's tab row
    // shows (when that leaves at least fallbackHeight); `top` otherwise. Records what it sees.
    double correctedTopInset(double top, bool inTabGroup, bool tabRowVisible);

private:
    platform::Defaults& defaults() const;

    platform::Defaults* defaults_;
};

} // namespace penvarro::sidebar
