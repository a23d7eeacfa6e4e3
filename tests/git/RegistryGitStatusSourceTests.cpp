/*
 * Runs a status source over a service registry on a real repository in a temporary folder.
 * Acquiring and releasing through the source moves the registry's reference count, and the view it
 * returns wraps the service the registry itself holds. A new file is written, the view is told to
 * refresh, and the main loop runs until the listener hears of it.
 */
#include "git/GitServiceRegistry.h"
#include "git/RegistryGitStatusSource.h"
#include "platform/Observation.h"

#include "GitTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace registryGitStatusSourceTests {

using namespace penvarro;
using namespace penvarro::git;
using namespace penvarro::test::gittest;
using penvarro::platform::FileURL;
using penvarro::test::TempDir;

TEST(RegistryGitStatusSourceTests, CountsGoToTheRegistryAndPublishedStatusIsObserved) {
    TempDir tmp;
    initRepository(tmp.path());
    GitServiceRegistry registry;
    RegistryGitStatusSource source(registry);
    FileURL location(tmp.path(), true);

    // Two acquires of one location make two references on one registry entry, so two releases are
    // due at the end.
    auto first = source.acquire(location);
    auto second = source.acquire(location);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(registry.referenceCount(location), 2);
    EXPECT_EQ(first->locationDirectory(), location);
    // The service behind the view is the registry's own.
    auto* view = dynamic_cast<RegistryGitStatusSource::ServiceView*>(first.get());
    ASSERT_TRUE(view);
    auto shared = registry.acquire(location);
    EXPECT_EQ(view->service(), shared);
    // Gives back the reference taken just above for the comparison, or the entry would outlive the
    // two releases at the end.
    registry.release(location);
    platform::runBlocking(registry.waitForInitialization(location));

    std::vector<model::GitStatusChange> told;
    const auto token = first->addStatusChangeListener(
        [&](const model::GitStatusChange& change) { told.push_back(change); });
    tmp.write("new.md", "x");
    first->refreshAfterFileSystemChange();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !told.empty(); }));
    EXPECT_EQ(told.back().files, (std::map<std::string, std::optional<GitFileStatus>>{
                                     {FileURL(tmp.path() / "new.md").path(), GitFileStatus::untracked}}));
    first->removeStatusChangeListener(token);
    // The status the service published is read through the source's own port.
    EXPECT_EQ(first->status(FileURL(tmp.path() / "new.md"), false), GitFileStatus::untracked);
    EXPECT_EQ(first->status(FileURL(tmp.path() / "other.md"), false), std::nullopt);

    source.release(location);
    source.release(location);
    EXPECT_EQ(registry.entryCount(), 0u);
}

} // namespace registryGitStatusSourceTests
