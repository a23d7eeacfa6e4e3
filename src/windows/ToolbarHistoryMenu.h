#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/NavigationHistory.h"
#include "platform/FileURL.h"

namespace penvarro::windows {

enum class HistoryDirection { back, forward };

// One entry of a Back or Forward history menu.
struct HistoryMenuEntry {
    std::string title; // the file's name
    platform::FileURL url;
    bool operator==(const HistoryMenuEntry&) const = default;
};

// At most this many entries in a history menu.
inline constexpr int historyMenuLimit = 10;

// The files behind (or ahead of) the current one, nearest first, only those that still exist;
// empty when there is nowhere to go (no menu opens then).
std::vector<HistoryMenuEntry> makeHistoryMenuEntries(const model::NavigationHistory& history,
                                                     HistoryDirection direction);

// Moves the history to the chosen entry without rewriting it; the URL to open, or none when
// the entry is no longer in the history or its file is gone.
std::optional<platform::FileURL> chooseHistoryMenuEntry(model::NavigationHistory& history,
                                                        const platform::FileURL& url);

} // namespace penvarro::windows
