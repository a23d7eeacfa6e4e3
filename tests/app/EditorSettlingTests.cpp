#include "app/EditorSettling.h"

#include <gtest/gtest.h>

#include "editor/WebModuleBridge.h"
#include "platform/Async.h"
#include "platform/Log.h"

namespace penvarro::app {
namespace {

// Pages whose views are gone answer at once (the bridge says so): enough to see that settling
// leaves every page's bridge held exactly as before. A reference lost here frees the bridge
// under the editor that still uses it, and the program fails when it lets its editors go.
TEST(EditorSettlingTest, SettlingPagesKeepsEveryBridgeHeldAsBefore) {
    platform::LogCapture logs;
    for (std::size_t pages : {1u, 3u}) {
        std::vector<std::shared_ptr<editor::WebModuleBridge>> bridges, held;
        for (std::size_t i = 0; i < pages; ++i) bridges.push_back(std::make_shared<editor::WebModuleBridge>(nullptr));
        // A second holder each, so a lost reference shows as a count instead of a freed bridge.
        held = bridges;
        platform::runBlocking(settleEditorPages(bridges, std::chrono::seconds(30)), std::chrono::seconds(60));
        for (const auto& bridge : bridges) EXPECT_EQ(bridge.use_count(), 2) << pages << " page(s)";
    }
}

} // namespace
} // namespace penvarro::app
