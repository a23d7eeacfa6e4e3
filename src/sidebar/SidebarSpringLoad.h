#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "platform/FileURL.h"

namespace penvarro::sidebar {

// Opening a closed folder that a drag rests on: the wait starts when a drag comes over the
// folder's row, goes on while it stays there, and ends without effect when it moves to another
// row or leaves. Rows that are open already, files and packages start none. The wait runs on
// the main loop. Main thread only.
class SidebarSpringLoad {
public:
    static constexpr std::chrono::milliseconds standardDelay{600};

    // The row under the drag.
    struct Row {
        platform::FileURL url;
        bool isFolder = false; // a folder that is not a package
        bool isExpanded = false;
    };

    explicit SidebarSpringLoad(std::chrono::milliseconds delay = standardDelay);
    ~SidebarSpringLoad();
    SidebarSpringLoad(const SidebarSpringLoad&) = delete;
    SidebarSpringLoad& operator=(const SidebarSpringLoad&) = delete;

    // The drag is over `row` (none: over no row). `expand` opens the folder after the wait; it
    // is called only if the drag is still on that folder then.
    void update(const std::optional<Row>& row, std::function<void(const platform::FileURL&)> expand);
    // The drag left or was dropped.
    void cancel();
    // The folder being waited on.
    const std::optional<platform::FileURL>& waitingFor() const { return folder_; }

private:
    std::chrono::milliseconds delay_;
    std::optional<platform::FileURL> folder_;
    std::function<void(const platform::FileURL&)> expand_;
    unsigned source_ = 0;
};

} // namespace penvarro::sidebar
