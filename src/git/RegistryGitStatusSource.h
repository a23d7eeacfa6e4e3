#pragma once

#include <memory>

#include "filetree/GitStatusSource.h"
#include "git/GitServiceRegistry.h"

namespace penvarro::git {

// The sidebar's view of the Git status services: acquire and release go to a registry (the
// program's shared one unless given), and each service is seen through a small wrapper.
class RegistryGitStatusSource final : public filetree::GitStatusSource {
public:
    explicit RegistryGitStatusSource(GitServiceRegistry& registry = GitServiceRegistry::shared());

    std::shared_ptr<Service> acquire(const platform::FileURL& folder) override;
    void release(const platform::FileURL& folder) override;

private:
    GitServiceRegistry& registry_;
};

} // namespace penvarro::git
