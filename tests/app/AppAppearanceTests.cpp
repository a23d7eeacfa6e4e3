/*
 * Checks how an appearance mode turns into a forced light, forced dark or desktop look, and when
 * that look is applied. A recorder stands in for the real apply step and appends each look to a
 * list, so the tests count applications as well as compare values. Settings changes are followed
 * by a short run of the main loop before the list is checked.
 */
#include "app/AppAppearanceController.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/Async.h"

namespace penvarro::app {
namespace {

using model::AppearanceMode;

struct AppAppearanceTest : ::testing::Test {
    test::TempDir dir;
    platform::Defaults defaults{dir / "defaults.json"};
    // Members are built in declaration order, so the directory and defaults exist before the
    // settings that use them.
    model::AppearanceSettings settings{[](const auto&) {}, defaults};
    std::vector<std::optional<bool>> applied;

    AppAppearanceController::Apply recorder() {
        // The callback holds the fixture's address, so the controllers and bindings are locals
        // that die before the fixture.
        return [this](std::optional<bool> dark) { applied.push_back(dark); };
    }

    static void turn() {
        platform::runBlocking(
            []() -> platform::Task<void> { co_await platform::sleepFor(std::chrono::milliseconds(20)); });
    }
};

TEST_F(AppAppearanceTest, ModesMapToForcedOrDesktopLook) {
    EXPECT_EQ(explicitDarkAppearance(AppearanceMode::followSystem), std::nullopt);
    EXPECT_EQ(explicitDarkAppearance(AppearanceMode::light), std::optional<bool>(false));
    EXPECT_EQ(explicitDarkAppearance(AppearanceMode::dark), std::optional<bool>(true));
}

TEST_F(AppAppearanceTest, ControllerFollowsTheModeAndStartsOneLoop) {
    settings.setAppearanceMode(AppearanceMode::dark);
    AppAppearanceController controller(&settings, recorder());
    controller.start();
    controller.start();
    // Each start applies the current look again, hence two entries. The single change below must
    // bring the size to 3; a second running loop would make it 4.
    EXPECT_EQ(applied, (std::vector<std::optional<bool>>{true, true}));
    settings.setAppearanceMode(AppearanceMode::followSystem);
    turn();
    EXPECT_EQ(applied.size(), 3u);
    EXPECT_EQ(applied.back(), std::nullopt) << "dark to follow-system removes the forced look";
}

TEST_F(AppAppearanceTest, BindingOfAGoneWindowIsNeverApplied) {
    bool alive = true;
    AppearanceModeWindowBinding binding([&] { return alive; }, &settings, recorder());
    EXPECT_EQ(applied.size(), 1u);
    settings.setAppearanceMode(AppearanceMode::light);
    turn();
    ASSERT_EQ(applied.size(), 2u);
    EXPECT_EQ(applied.back(), std::optional<bool>(false));
    alive = false;
    settings.setAppearanceMode(AppearanceMode::dark);
    turn();
    EXPECT_EQ(applied.size(), 2u);
}

TEST_F(AppAppearanceTest, DestroyedControllerActsOnNoLaterChange) {
    {
        // The inner scope destroys the controller before the mode changes, so the one recorded
        // entry is the look applied by its start.
        AppAppearanceController controller(&settings, recorder());
        controller.start();
    }
    settings.setAppearanceMode(AppearanceMode::dark);
    turn();
    EXPECT_EQ(applied.size(), 1u);
}

} // namespace
} // namespace penvarro::app
