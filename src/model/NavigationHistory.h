#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "platform/FileURL.h"
#include "platform/Observation.h"

namespace penvarro::model {

// A window's back and forward history of shown files. Observable; main thread. It never
// opens files: it answers with the URL to open. Files that have gone are skipped (and
// dropped) while walking.
class NavigationHistory {
public:
    static constexpr std::size_t capacity = 50;

    // Whether a file still exists, asked of whoever made the history (the window's services
    // look at the file system); the history itself never touches the disk.
    using ExistenceCheck = std::function<bool(const platform::FileURL&)>;

    explicit NavigationHistory(ExistenceCheck fileExists);

    const std::vector<platform::FileURL>& entries() const { return entries_.get(); }
    int currentIndex() const { return currentIndex_.get(); }

    void recordVisit(const platform::FileURL& url);
    std::optional<platform::FileURL> goBack();
    std::optional<platform::FileURL> goForward();
    std::optional<platform::FileURL> goTo(const platform::FileURL& url);
    // Existing files behind the current one, nearest first, looking at most `limit` places.
    std::vector<platform::FileURL> backEntries(int limit) const;
    std::vector<platform::FileURL> forwardEntries(int limit) const;

    // What the Back and Forward actions check (without touching the disk).
    bool canGoBack() const { return currentIndex() > 0; }
    bool canGoForward() const { return currentIndex() < static_cast<int>(entries().size()) - 1; }

private:
    void setEntries(std::vector<platform::FileURL> entries) { entries_.setIfChanged(std::move(entries)); }
    void setCurrentIndex(int index) { currentIndex_.setIfChanged(index); }

    ExistenceCheck fileExists_;
    platform::Observable<std::vector<platform::FileURL>> entries_;
    platform::Observable<int> currentIndex_{-1};
};

} // namespace penvarro::model
