// Opening a closed folder a drag rests on, on the real main loop with a short wait.
#include "sidebar/SidebarSpringLoad.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"

namespace springLoadTests {

using namespace penvarro;
using namespace std::chrono_literals;
using platform::FileURL;
using sidebar::SidebarSpringLoad;

namespace {

// A new fixture is built for each test, so each begins with no wait running and an empty list of
// opened folders.
class SpringLoadTest : public testing::Test {
protected:
    // Records the last part of the path, so /tree/docs arrives as docs. The callback holds this,
    // so it must not run once the fixture is gone.
    std::function<void(const FileURL&)> recorder() {
        return [this](const FileURL& url) { expanded.push_back(url.lastPathComponent()); };
    }
    SidebarSpringLoad spring{5ms};
    std::vector<std::string> expanded;
};

} // namespace

TEST_F(SpringLoadTest, AClosedFolderOpensAfterTheWait) {
    // The first flag marks a folder and the second one that is already open. Of the combinations
    // used here, only a closed folder (true, false) starts a wait.
    spring.update(SidebarSpringLoad::Row{FileURL("/tree/docs"), true, false}, recorder());
    EXPECT_EQ(spring.waitingFor(), FileURL("/tree/docs"));
    // More motion over the same row keeps the one wait.
    spring.update(SidebarSpringLoad::Row{FileURL("/tree/docs"), true, false}, recorder());
    EXPECT_TRUE(test::runMainLoopUntil([&] { return !expanded.empty(); }, 60s));
    EXPECT_EQ(expanded, std::vector<std::string>{"docs"});
    EXPECT_FALSE(spring.waitingFor());
}

TEST_F(SpringLoadTest, MovingToAnotherRowOrLeavingCancelsTheWait) {
    // A wait of 60 s cannot run out during these few calls, so what waitingFor() reports changes
    // through update() and cancel() alone.
    SidebarSpringLoad slow{60s};
    slow.update(SidebarSpringLoad::Row{FileURL("/tree/docs"), true, false}, recorder());
    slow.update(SidebarSpringLoad::Row{FileURL("/tree/other"), true, false}, recorder());
    EXPECT_EQ(slow.waitingFor(), FileURL("/tree/other"));
    slow.update(SidebarSpringLoad::Row{FileURL("/tree/a.md"), false, false}, recorder());
    EXPECT_FALSE(slow.waitingFor());
    slow.update(SidebarSpringLoad::Row{FileURL("/tree/docs"), true, false}, recorder());
    slow.cancel();
    EXPECT_FALSE(slow.waitingFor());
    // The quick one proves the loop ran long enough for a wait that was not cancelled.
    spring.update(SidebarSpringLoad::Row{FileURL("/tree/quick"), true, false}, recorder());
    EXPECT_TRUE(test::runMainLoopUntil([&] { return !expanded.empty(); }, 60s));
    EXPECT_EQ(expanded, std::vector<std::string>{"quick"});
}

TEST_F(SpringLoadTest, OpenFoldersFilesAndNoRowStartNoWait) {
    spring.update(SidebarSpringLoad::Row{FileURL("/tree/open"), true, true}, recorder());
    EXPECT_FALSE(spring.waitingFor());
    spring.update(SidebarSpringLoad::Row{FileURL("/tree/a.md"), false, false}, recorder());
    EXPECT_FALSE(spring.waitingFor());
    spring.update(std::nullopt, recorder());
    EXPECT_FALSE(spring.waitingFor());
    // Ten times the 5 ms wait, so a wait started by mistake would have had time to run out and
    // record a folder.
    test::runMainLoopFor(50ms);
    EXPECT_TRUE(expanded.empty());
}

} // namespace springLoadTests
