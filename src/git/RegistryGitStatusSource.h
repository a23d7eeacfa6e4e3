#pragma once

#include <memory>

#include "filetree/GitStatusSource.h"
#include "git/GitServiceRegistry.h"

namespace penvarro::git {

// The sidebar's view of the Git status services: acquire and release go to a registry (the
// program's shared one unless given), and each service is seen through a small wrapper.
class RegistryGitStatusSource final : public filetree::GitStatusSource {
public:
    // A status service as the sidebar controller and its views see it.
    class ServiceView final : public Service {
    public:
        explicit ServiceView(std::shared_ptr<GitStatusService> service) : service_(std::move(service)) {}
        const platform::FileURL& locationDirectory() const override;
        std::uint64_t addStatusChangeListener(std::function<void(const model::GitStatusChange&)> listener) override;
        void removeStatusChangeListener(std::uint64_t token) override;
        void refreshAfterFileSystemChange() override;
        std::optional<GitFileStatus> status(const platform::FileURL& url, bool isDirectory) const override;
        const std::shared_ptr<GitStatusService>& service() const { return service_; }

    private:
        std::shared_ptr<GitStatusService> service_;
    };

    explicit RegistryGitStatusSource(GitServiceRegistry& registry = GitServiceRegistry::shared());

    std::shared_ptr<Service> acquire(const platform::FileURL& folder) override;
    void release(const platform::FileURL& folder) override;

private:
    GitServiceRegistry& registry_;
};

} // namespace penvarro::git
