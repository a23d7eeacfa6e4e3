/*
 * Derives the tab row's height as the difference between two top insets and takes it off later
 * ones. An inset without the row must be seen first; until then record() learns nothing.
 */
#include "sidebar/TabBarHeightTracker.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/Defaults.h"
#include "platform/MainThread.h"

namespace penvarro::sidebar {

TabBarHeightTracker& TabBarHeightTracker::shared() {
    // Never deleted, so it stays usable while other statics are destroyed at exit.
    static TabBarHeightTracker* tracker = new TabBarHeightTracker();
    return *tracker;
}

platform::Defaults& TabBarHeightTracker::defaults() const {
    return defaults_ ? *defaults_ : platform::Defaults::standard();
}

void TabBarHeightTracker::record(double inset) {
    platform::assertMainThread("TabBarHeightTracker::record");
    if (!nonTabbedBaseline) return;
    const double delta = inset - *nonTabbedBaseline;
    if (inset <= *nonTabbedBaseline || delta <= 0 || delta >= implausibleHeight) return;
    const double stored = defaults().doubleForKey(heightKey);
    if (std::abs(stored - delta) > 0.5) defaults().set(heightKey, delta);
}

double TabBarHeightTracker::tabRowHeight() const {
    const double stored = defaults().doubleForKey(heightKey);
    return stored > 0 ? stored : fallbackHeight;
}

double TabBarHeightTracker::correctedTopInset(double top, bool inTabGroup, bool tabRowVisible) {
    if (!inTabGroup) return top;
    if (!tabRowVisible) {
        if (top > 0) nonTabbedBaseline = top;
        return top;
    }
    // Read before record(), so a new height counts from the next call: with nothing stored,
    // baseline 47 and top 84, this call takes off 28, the next 37.
    const double height = tabRowHeight();
    record(top);
    return top - height >= fallbackHeight ? top - height : top;
}

} // namespace penvarro::sidebar
