/*
 * Passes the sidebar's requests for Git status on to a service registry, wrapping the service
 * acquired for a folder in a thin view that forwards its calls.
 */
#include "git/RegistryGitStatusSource.h"

#include "git/GitStatusService.h"

namespace penvarro::git {

const platform::FileURL& RegistryGitStatusSource::ServiceView::locationDirectory() const {
    return service_->locationDirectory();
}

std::uint64_t RegistryGitStatusSource::ServiceView::addStatusChangeListener(
    std::function<void(const model::GitStatusChange&)> listener) {
    return service_->addStatusChangeListener(std::move(listener));
}

void RegistryGitStatusSource::ServiceView::removeStatusChangeListener(std::uint64_t token) {
    service_->removeStatusChangeListener(token);
}

void RegistryGitStatusSource::ServiceView::refreshAfterFileSystemChange() {
    service_->refresh(GitStatusRefreshReason::fileSystemChanged);
}

std::optional<GitFileStatus> RegistryGitStatusSource::ServiceView::status(const platform::FileURL& url,
                                                                          bool isDirectory) const {
    return service_->status(url, isDirectory);
}

// Held by reference, so the registry has to outlive this source.
RegistryGitStatusSource::RegistryGitStatusSource(GitServiceRegistry& registry) : registry_(registry) {}

std::shared_ptr<filetree::GitStatusSource::Service> RegistryGitStatusSource::acquire(const platform::FileURL& folder) {
    auto service = registry_.acquire(folder);
    // A null service stays null and is not wrapped. Two acquisitions give two views, even of one
    // service, and dropping a view does not release the folder in the registry: `release` must be
    // called for that.
    return service ? std::make_shared<ServiceView>(std::move(service)) : nullptr;
}

void RegistryGitStatusSource::release(const platform::FileURL& folder) {
    registry_.release(folder);
}

} // namespace penvarro::git
