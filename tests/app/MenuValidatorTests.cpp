#include "MenuActionsTestSupport.h"

#include "app/MenuValidator.h"

#include <map>

namespace menuValidatorTests {

using namespace penvarro;
using namespace penvarro::app;
using namespace penvarro::app::testing;

namespace {

using MenuValidatorTests = MenuActionsFixture;

TEST_F(MenuValidatorTests, AChangedFactUpdatesItsActionWithinOneTurnAndAKeystrokeMakesNoPass) {
    std::map<std::string, Glib::RefPtr<Gio::SimpleAction>> simple;
    for (const auto& row : MenuActions::table())
        simple[std::string(row.name)] = Gio::SimpleAction::create(std::string(row.name));
    simple["toggleReadingMode"] = Gio::SimpleAction::create_bool("toggleReadingMode", false);
    MenuValidator::Ports ports;
    ports.gatherContext = [this] { return actions->validationContext(); };
    ports.action = [&](std::string_view name) {
        auto found = simple.find(std::string(name));
        return found == simple.end() ? Glib::RefPtr<Gio::SimpleAction>() : found->second;
    };
    for (const auto& row : MenuActions::table()) ports.actionNames.emplace_back(row.name);
    auto validator = MenuValidator::create(std::move(ports), Gio::Menu::create());

    // In a folder the Git tracker leaves alone, so no status arrives between the passes.
    current = addWindow(item("scratch-tmp/a.md"));
    validator->start();
    EXPECT_EQ(MenuActionsTestAccess::passCount(*validator), 1u);
    EXPECT_FALSE(simple["reopenClosedTab"]->get_enabled());
    bool reading = true;
    simple["toggleReadingMode"]->get_state(reading);
    EXPECT_FALSE(reading);

    // One input changes: the next turn brings one pass with the new state.
    appearance.setReadingMode(true);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return MenuActionsTestAccess::passCount(*validator) == 2; }));
    simple["toggleReadingMode"]->get_state(reading);
    EXPECT_TRUE(reading);

    // Two changes in one turn: one pass.
    appearance.setFullWidth(!appearance.fullWidth());
    current->state->setForceEditable(true);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return MenuActionsTestAccess::passCount(*validator) == 3; }));
    settle();
    EXPECT_EQ(MenuActionsTestAccess::passCount(*validator), 3u);
    simple["toggleReadingMode"]->get_state(reading);
    EXPECT_FALSE(reading) << "force-editable turns the check mark off";

    // Something no pass reads (a keystroke's worth of nothing): no pass.
    settle();
    EXPECT_EQ(MenuActionsTestAccess::passCount(*validator), 3u);
}

} // namespace

} // namespace menuValidatorTests
