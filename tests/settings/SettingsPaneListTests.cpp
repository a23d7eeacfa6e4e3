/*
 * Checks how the last settings pane is kept in a Defaults store and found again. Remembering
 * writes the pane's identifier as a string; restoring reads it back and falls to General for
 * whatever is not an exact identifier. One test feeds a table of stored values to the restoring
 * side, the other takes every pane through both directions.
 */
#include "settings/SettingsPaneList.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "TestSupport.h"

namespace settingsPaneListTests {

using namespace penvarro;
using namespace penvarro::settings;

namespace {

struct StoredPaneCase {
    // Ends up in the GoogleTest name, so it must be unique and hold just letters, digits or
    // underscores.
    const char* name;
    // No value means that the key is left absent, which is a different case from a stored empty
    // string.
    std::optional<nlohmann::json> stored;
    PenvarroSettingsPane expected;
};

class SettingsPaneListTest : public testing::TestWithParam<StoredPaneCase> {};

TEST_P(SettingsPaneListTest, OnlyAnExactIdentifierBringsItsPaneBack) {
    test::TempDir dir;
    platform::Defaults defaults(dir / "defaults.json");
    if (GetParam().stored) defaults.set(SettingsPaneList::lastPaneKey, *GetParam().stored);
    EXPECT_EQ(SettingsPaneList::restoredPane(defaults), GetParam().expected);
    // Reading never writes.
    EXPECT_EQ(defaults.objectForKey(SettingsPaneList::lastPaneKey), GetParam().stored);
}

// Identifiers are neither trimmed nor matched without case, and the number 2 is not taken as a
// position in the pane list.
INSTANTIATE_TEST_SUITE_P(
    StoredValues, SettingsPaneListTest,
    testing::Values(StoredPaneCase{"NothingStored", std::nullopt, PenvarroSettingsPane::general},
                    StoredPaneCase{"Editor", nlohmann::json("editor"), PenvarroSettingsPane::editor},
                    StoredPaneCase{"About", nlohmann::json("about"), PenvarroSettingsPane::about},
                    StoredPaneCase{"Sidebar", nlohmann::json("sidebar"), PenvarroSettingsPane::sidebar},
                    StoredPaneCase{"OtherCase", nlohmann::json("Editor"), PenvarroSettingsPane::general},
                    StoredPaneCase{"Number", nlohmann::json(2), PenvarroSettingsPane::general},
                    StoredPaneCase{"Boolean", nlohmann::json(true), PenvarroSettingsPane::general},
                    StoredPaneCase{"List", nlohmann::json::array({"editor"}), PenvarroSettingsPane::general},
                    StoredPaneCase{"Unknown", nlohmann::json("toolbar"), PenvarroSettingsPane::general},
                    StoredPaneCase{"Empty", nlohmann::json(""), PenvarroSettingsPane::general},
                    StoredPaneCase{"PaddedIdentifier", nlohmann::json(" editor"), PenvarroSettingsPane::general},
                    StoredPaneCase{"Overlong", nlohmann::json(std::string(10000, 'e')), PenvarroSettingsPane::general}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsPaneListRemember, StoresTheIdentifierOfEachPane) {
    test::TempDir dir;
    platform::Defaults defaults(dir / "defaults.json");
    // The store is shared by the rounds, so each one must replace the identifier left by the round
    // before.
    for (const auto& item : settingsPaneItems()) {
        SettingsPaneList::rememberPane(item.pane, defaults);
        EXPECT_EQ(defaults.stringForKey(SettingsPaneList::lastPaneKey), std::string(item.identifier));
        EXPECT_EQ(SettingsPaneList::restoredPane(defaults), item.pane);
        EXPECT_EQ(SettingsPaneList::paneForIdentifier(item.identifier), item.pane);
    }
    // The lookup itself reports an unknown identifier as no pane; the fall to General belongs to
    // restoredPane.
    EXPECT_EQ(SettingsPaneList::paneForIdentifier("General"), std::nullopt);
}

} // namespace

} // namespace settingsPaneListTests
