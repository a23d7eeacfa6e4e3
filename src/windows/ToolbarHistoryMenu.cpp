/*
 * Turns the navigation history into the entries of a Back or Forward menu, and moves the history
 * when one is chosen.
 */
#include "windows/ToolbarHistoryMenu.h"

namespace penvarro::windows {

std::vector<HistoryMenuEntry> makeHistoryMenuEntries(const model::NavigationHistory& history,
                                                     HistoryDirection direction) {
    auto urls = direction == HistoryDirection::back ? history.backEntries(historyMenuLimit)
                                                    : history.forwardEntries(historyMenuLimit);
    std::vector<HistoryMenuEntry> entries;
    entries.reserve(urls.size());
    // Braced initializers run left to right, so the name is read before the URL is moved from;
    // title must stay declared before url.
    for (auto& url : urls) entries.push_back({url.lastPathComponent(), std::move(url)});
    return entries;
}

std::optional<platform::FileURL> chooseHistoryMenuEntry(model::NavigationHistory& history,
                                                        const platform::FileURL& url) {
    return history.goTo(url);
}

} // namespace penvarro::windows
