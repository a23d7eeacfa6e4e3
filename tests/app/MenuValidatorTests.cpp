#include "MenuActionsTestSupport.h"

#include "app/MenuValidator.h"

#include <map>

namespace menuValidatorTests {

using namespace penvarro;
using namespace penvarro::app;
using namespace penvarro::app::testing;

namespace {

class MenuValidatorTests : public MenuActionsFixture {
protected:
    // A validator of the fixture's facts over actions of the test's own (`simple`, by name).
    std::shared_ptr<MenuValidator> makeValidator() {
        for (const auto& row : MenuActions::table())
            simple[std::string(row.name)] = Gio::SimpleAction::create(std::string(row.name));
        simple["toggleReadingMode"] = Gio::SimpleAction::create_bool("toggleReadingMode", false);
        MenuValidator::Ports ports;
        ports.gatherContext = [this] { return actions->validationContext(); };
        ports.action = [this](std::string_view name) {
            auto found = simple.find(std::string(name));
            return found == simple.end() ? Glib::RefPtr<Gio::SimpleAction>() : found->second;
        };
        for (const auto& row : MenuActions::table()) ports.actionNames.emplace_back(row.name);
        return MenuValidator::create(std::move(ports), Gio::Menu::create());
    }

    std::map<std::string, Glib::RefPtr<Gio::SimpleAction>> simple;
};

TEST_F(MenuValidatorTests, AChangedFactUpdatesItsActionWithinOneTurnAndAKeystrokeMakesNoPass) {
    auto validator = makeValidator();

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

// The front window is no observable fact: a requested pass finds another window in front, and
// from then on that window's facts bring passes of their own.
TEST_F(MenuValidatorTests, AfterARequestedPassTheFactsItReadBringTheNextPass) {
    auto validator = makeValidator();

    auto first = addWindow(item("scratch-tmp/a.md"));
    auto second = addWindow(item("scratch-tmp/b.md"));
    current = first;
    validator->start();
    settle();
    // Another window comes to the front, as the toolkit tells it: a requested pass.
    current = second;
    const auto before = MenuActionsTestAccess::passCount(*validator);
    validator->requestPass();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return MenuActionsTestAccess::passCount(*validator) > before; }));
    settle();
    EXPECT_FALSE(simple["navigateBack"]->get_enabled());

    // The front window's history changes, and nothing asks for a pass.
    auto& history = second->state->services().navigationHistory();
    history.recordVisit(platform::FileURL(root / "scratch-tmp/a.md"));
    history.recordVisit(platform::FileURL(root / "scratch-tmp/b.md"));
    EXPECT_TRUE(test::runMainLoopUntil([&] { return simple["navigateBack"]->get_enabled(); }))
        << "Back follows the change itself";
}

} // namespace

} // namespace menuValidatorTests
