/*
 * Keeps a list of visited files, oldest first, and the index of the current one, -1 before the
 * first visit. The walking methods work on a copy of the list, drop entries whose file is gone,
 * and then store list and index. The menu-style queries also ask whether files exist, but leave
 * the list as it is.
 */
#include "model/NavigationHistory.h"

#include <algorithm>

#include "platform/MainThread.h"

namespace penvarro::model {

// The check must hold a callable: an empty std::function throws when a walk first calls it.
NavigationHistory::NavigationHistory(ExistenceCheck fileExists) : fileExists_(std::move(fileExists)) {}

void NavigationHistory::recordVisit(const platform::FileURL& url) {
    platform::assertMainThread("NavigationHistory::recordVisit");
    const auto& standardized = url.standardized();
    auto entries = entries_.peek();
    int index = currentIndex_.peek();
    int count = static_cast<int>(entries.size());
    // Visiting the current file again changes nothing, so the entries ahead of it survive.
    if (index >= 0 && index < count && entries[static_cast<std::size_t>(index)] == standardized) return;
    // A new visit cuts off what lay ahead: with A, B, C and A current, visiting D leaves A, D.
    if (index < count - 1) entries.erase(entries.begin() + std::max(index + 1, 0), entries.end());
    entries.push_back(standardized);
    // Drops the oldest entries beyond capacity: a 51st entry pushes out the first, and the index
    // becomes 49.
    if (entries.size() > capacity)
        entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(entries.size() - capacity));
    int last = static_cast<int>(entries.size()) - 1;
    // The list is stored before the index, so between the two calls the index is still the old one
    // and may not fit the new list.
    setEntries(std::move(entries));
    setCurrentIndex(last);
}

std::optional<platform::FileURL> NavigationHistory::goBack() {
    platform::assertMainThread("NavigationHistory::goBack");
    auto entries = entries_.peek();
    int index = currentIndex_.peek();
    std::optional<platform::FileURL> result;
    // With A, B, C and C current, if B is gone the list becomes A, C with index 1, then A is found
    // and the index is 0. Walking downwards keeps the remaining positions valid after an erase.
    for (int position = index - 1; position >= 0; --position) {
        if (position >= static_cast<int>(entries.size())) continue;
        if (fileExists_(entries[static_cast<std::size_t>(position)])) {
            result = entries[static_cast<std::size_t>(position)];
            index = position;
            break;
        }
        // The entry is gone; the current one moves down with the list.
        entries.erase(entries.begin() + position);
        --index;
    }
    setEntries(std::move(entries));
    setCurrentIndex(index);
    return result;
}

std::optional<platform::FileURL> NavigationHistory::goForward() {
    platform::assertMainThread("NavigationHistory::goForward");
    auto entries = entries_.peek();
    int index = currentIndex_.peek();
    std::optional<platform::FileURL> result;
    while (index + 1 < static_cast<int>(entries.size())) {
        auto position = static_cast<std::size_t>(index + 1);
        if (fileExists_(entries[position])) {
            result = entries[position];
            index = index + 1;
            break;
        }
        // The next entry slides into the same position, so the index stays put and the loop tests
        // that entry next.
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(position));
    }
    setEntries(std::move(entries));
    setCurrentIndex(index);
    return result;
}

std::optional<platform::FileURL> NavigationHistory::goTo(const platform::FileURL& url) {
    platform::assertMainThread("NavigationHistory::goTo");
    const auto& standardized = url.standardized();
    auto entries = entries_.peek();
    // A file visited several times is found at its oldest place.
    auto found = std::find(entries.begin(), entries.end(), standardized);
    if (found == entries.end()) return std::nullopt;
    int position = static_cast<int>(found - entries.begin());
    if (fileExists_(standardized)) {
        setCurrentIndex(position);
        return standardized;
    }
    entries.erase(found);
    int index = currentIndex_.peek();
    // Keeps the index on the same entry after the erase. If the current entry itself was removed,
    // the one before it becomes current, or the new first one if there is none.
    if (index >= position) index = std::max(index - 1, 0);
    setEntries(std::move(entries));
    setCurrentIndex(index);
    return std::nullopt;
}

std::vector<platform::FileURL> NavigationHistory::backEntries(int limit) const {
    std::vector<platform::FileURL> result;
    const auto& entries = this->entries();
    int index = currentIndex();
    if (index < 1) return result;
    // The limit counts places, not results: index 5 and limit 3 look at 4, 3 and 2, and a missing
    // file among them shortens the result.
    int lower = std::max(index - limit, 0);
    for (int position = index - 1; position >= lower; --position) {
        if (position < static_cast<int>(entries.size()) && fileExists_(entries[static_cast<std::size_t>(position)]))
            result.push_back(entries[static_cast<std::size_t>(position)]);
    }
    return result;
}

std::vector<platform::FileURL> NavigationHistory::forwardEntries(int limit) const {
    std::vector<platform::FileURL> result;
    const auto& entries = this->entries();
    int count = static_cast<int>(entries.size());
    int index = currentIndex();
    if (index >= count - 1) return result;
    // Exclusive bound: index 1 and limit 2 look at places 2 and 3.
    int upper = std::min(index + 1 + limit, count);
    for (int position = std::max(index + 1, 0); position < upper; ++position) {
        if (fileExists_(entries[static_cast<std::size_t>(position)]))
            result.push_back(entries[static_cast<std::size_t>(position)]);
    }
    return result;
}

} // namespace penvarro::model
