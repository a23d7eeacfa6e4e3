#pragma once

#include <optional>

#include "platform/FileURL.h"

namespace penvarro::filetree {

// What the sidebar controller drives of its window's wikilink index. The index itself lives
// with the editing aids, above this library; the window state hands the controller one.
// Main thread only.
class WikilinkIndexing {
public:
    virtual ~WikilinkIndexing() = default;

    // Indexes the folder the tree is now rooted at (nullopt: none). The same folder again
    // changes nothing.
    virtual void setRoot(std::optional<platform::FileURL> root) = 0;
    // Scans the current folder again (the watcher saw changes); nothing without a folder.
    virtual void rescan() = 0;
    // Forgets the folder and its files (the window is closing).
    virtual void clear() = 0;
};

} // namespace penvarro::filetree
