#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "filetree/SidebarController.h"
#include "TestSupport.h"

namespace penvarro::filetree {

// The controller's loads and refresh bookkeeping, for the tests that pin them down.
struct SidebarControllerTestAccess {
    SidebarController& controller;
    std::uint64_t treeLoadGeneration() const { return controller.treeLoadGeneration_; }
    const std::optional<platform::DetachedTask>& refreshTask() const { return controller.refreshTask_; }
    FileTreeLoadOptions loadOptions() const { return controller.loadOptions(); }
    platform::Task<void> loadInitialTree(platform::FileURL folder, std::uint64_t generation, std::string cacheKey,
                                         std::optional<model::PinnedLocation> pin) {
        return controller.loadInitialTree(std::move(folder), generation, std::move(cacheKey), std::move(pin));
    }
    platform::Task<void> revalidateCachedTree(platform::FileURL folder, SidebarController::NodePtr cachedRoot,
                                              std::uint64_t generation, std::string cacheKey,
                                              std::optional<model::PinnedLocation> pin) {
        return controller.revalidateCachedTree(std::move(folder), std::move(cachedRoot), generation,
                                               std::move(cacheKey), std::move(pin));
    }
    void applyRefreshResults(const std::vector<SidebarController::RefreshRecord>& records, std::uint64_t generation,
                             const platform::CancellationToken& token) {
        controller.applyRefreshResults(records, generation, token);
    }
};

inline SidebarControllerTestAccess internals(const std::shared_ptr<SidebarController>& controller) {
    return {*controller};
}

// Tears the controller down and waits until the work it started has ended: a load or
// revalidation still queued would otherwise run in the next test, reading this test's
// settings and loader after they are gone. Every started task holds the controller.
inline void tearDownAndDrain(const std::shared_ptr<SidebarController>& controller) {
    controller->tearDown();
    EXPECT_TRUE(test::runMainLoopUntil([&] { return controller.use_count() == 1; }))
        << "work started by the sidebar controller outlived the test";
}

} // namespace penvarro::filetree
