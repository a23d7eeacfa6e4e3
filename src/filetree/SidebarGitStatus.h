#pragma once

#include <functional>
#include <memory>

#include "filetree/GitStatusSource.h"
#include "platform/FileURL.h"

namespace penvarro::filetree {

// The Git status service of the sidebar tree's root folder, and the listener that passes on what
// moved each time it publishes. Main thread only.
class SidebarGitStatus {
public:
    // No `source`: the tree shows no Git status.
    explicit SidebarGitStatus(std::shared_ptr<GitStatusSource> source);
    ~SidebarGitStatus();
    SidebarGitStatus(const SidebarGitStatus&) = delete;
    SidebarGitStatus& operator=(const SidebarGitStatus&) = delete;

    // Follows the service of `root`, telling `onStatusChange` the files and folders whose status
    // moved each time it publishes. The new service is acquired before the old one is released,
    // so rooting again at the same folder keeps its service alive.
    void follow(const platform::FileURL& root, std::function<void(const model::GitStatusChange&)> onStatusChange);
    // Stops listening and releases the service.
    void stop();
    // The service acquired for the current root, if any.
    const std::shared_ptr<GitStatusSource::Service>& service() const { return service_; }

private:
    std::shared_ptr<GitStatusSource> source_;
    std::shared_ptr<GitStatusSource::Service> service_;
    std::uint64_t listenerToken_ = 0;
};

} // namespace penvarro::filetree
