#include "git/RegistryGitStatusSource.h"

#include "git/GitStatusService.h"

namespace penvarro::git {

namespace {

class ServiceView final : public filetree::GitStatusSource::Service {
public:
    explicit ServiceView(std::shared_ptr<GitStatusService> service) : service_(std::move(service)) {}
    const platform::FileURL& locationDirectory() const override { return service_->locationDirectory(); }
    std::uint64_t statusRevision() const override { return service_->statusRevision(); }
    void refreshAfterFileSystemChange() override { service_->refresh(GitStatusRefreshReason::fileSystemChanged); }

private:
    std::shared_ptr<GitStatusService> service_;
};

} // namespace

RegistryGitStatusSource::RegistryGitStatusSource(GitServiceRegistry& registry) : registry_(registry) {}

std::shared_ptr<filetree::GitStatusSource::Service> RegistryGitStatusSource::acquire(const platform::FileURL& folder) {
    auto service = registry_.acquire(folder);
    return service ? std::make_shared<ServiceView>(std::move(service)) : nullptr;
}

void RegistryGitStatusSource::release(const platform::FileURL& folder) {
    registry_.release(folder);
}

} // namespace penvarro::git
