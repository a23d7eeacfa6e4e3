/*
 * Ties one status listener to one acquired service at a time, swapping both when the followed root
 * changes.
 */
#include "filetree/SidebarGitStatus.h"

#include <utility>

namespace penvarro::filetree {

SidebarGitStatus::SidebarGitStatus(std::shared_ptr<GitStatusSource> source) : source_(std::move(source)) {}

SidebarGitStatus::~SidebarGitStatus() {
    if (service_) service_->removeStatusChangeListener(listenerToken_);
}

void SidebarGitStatus::follow(const platform::FileURL& root,
                              std::function<void(const model::GitStatusChange&)> onStatusChange) {
    std::shared_ptr<GitStatusSource::Service> service;
    if (source_) service = source_->acquire(root);
    stop();
    if (!service) return;
    service_ = service;
    listenerToken_ = service->addStatusChangeListener(std::move(onStatusChange));
}

void SidebarGitStatus::stop() {
    if (!service_) return;
    // Moving the service to a local empties the member before any outside call, while the local
    // keeps it alive for the listener's removal and for locationDirectory.
    auto service = std::move(service_);
    service_.reset();
    service->removeStatusChangeListener(std::exchange(listenerToken_, 0));
    if (source_) source_->release(service->locationDirectory());
}

} // namespace penvarro::filetree
