#include "filetree/SidebarGitStatus.h"

#include <utility>

namespace penvarro::filetree {

SidebarGitStatus::SidebarGitStatus(std::shared_ptr<GitStatusSource> source) : source_(std::move(source)) {}

SidebarGitStatus::~SidebarGitStatus() {
    if (observation_) observation_->setIsActive(false);
}

void SidebarGitStatus::follow(const platform::FileURL& root, std::function<void()> onStatusChange) {
    std::shared_ptr<GitStatusSource::Service> service;
    if (source_) service = source_->acquire(root);
    stop();
    if (!service) return;
    service_ = service;
    std::weak_ptr<GitStatusSource::Service> weakService = service;
    observation_ = platform::ObservationLoop::make(
        [weakService] {
            if (auto held = weakService.lock()) (void)held->statusRevision();
        },
        std::move(onStatusChange));
}

void SidebarGitStatus::stop() {
    if (observation_) {
        observation_->setIsActive(false);
        observation_.reset();
    }
    if (service_) {
        auto service = std::move(service_);
        service_.reset();
        if (source_) source_->release(service->locationDirectory());
    }
}

} // namespace penvarro::filetree
