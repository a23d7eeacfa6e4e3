/*
 * Checks how three general preferences are read from and written to a defaults store kept in a
 * temporary JSON file. Each getter turns the stored raw value into an enum or a boolean and falls
 * back to the default if the value has another type or spelling. Each setter puts its raw value
 * into the store at once, and a flush brings it to the file for other readers.
 */
#include "settings/GeneralPreferences.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "TestSupport.h"

namespace generalPreferencesTests {

using namespace penvarro;
using namespace penvarro::settings;
using state::DocumentOpenBehavior;
using state::LaunchBehavior;

namespace {

// The order of the members matters: the store's path comes from `dir`, and the preferences are
// built on the store.
class GeneralPreferencesTest : public testing::Test {
protected:
    test::TempDir dir;
    platform::Defaults defaults{dir / "defaults.json"};
    GeneralPreferences preferences{defaults};
};

TEST_F(GeneralPreferencesTest, NothingStoredReadsTheDefaultsAndWritesNothing) {
    EXPECT_EQ(preferences.launchBehavior(), LaunchBehavior::restoreWindows);
    EXPECT_EQ(preferences.documentOpenBehavior(), DocumentOpenBehavior::newTab);
    EXPECT_TRUE(preferences.quitAfterLastWindowClosed());
    // Reading a missing key must not store the default it returns.
    EXPECT_TRUE(defaults.keys().empty());
}

TEST_F(GeneralPreferencesTest, OptionsInOrderWithTheirLabels) {
    // The order is part of the contract: the pane selects by index, so 0 must be the default and 1
    // the alternative.
    const auto& launch = GeneralPreferences::launchBehaviorOptions();
    ASSERT_EQ(launch.size(), 2u);
    EXPECT_EQ(launch[0], std::make_pair(LaunchBehavior::restoreWindows, std::string("Restore Last Windows")));
    EXPECT_EQ(launch[1], std::make_pair(LaunchBehavior::openNewDocument, std::string("Open New Document")));
    const auto& open = GeneralPreferences::documentOpenBehaviorOptions();
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0], std::make_pair(DocumentOpenBehavior::newTab, std::string("New Tab")));
    EXPECT_EQ(open[1], std::make_pair(DocumentOpenBehavior::newWindow, std::string("New Window")));
}

// The stored values are JSON so that a case can hold any type, including ones the setters do not
// write.
struct StoredCase {
    const char* name;
    nlohmann::json launch, open, quit;
    LaunchBehavior expectedLaunch;
    DocumentOpenBehavior expectedOpen;
    bool expectedQuit;
};

// Adds WithParamInterface alone, because the fixture already derives from testing::Test and
// TestWithParam would bring in a second copy of it.
class GeneralPreferencesStored : public GeneralPreferencesTest, public testing::WithParamInterface<StoredCase> {};

TEST_P(GeneralPreferencesStored, StoredValuesOfAnyTypeReadAsTheApplicationReadsThem) {
    const auto& c = GetParam();
    // The preferences object was built before these writes, so the getters have to read the store
    // at the time of the call.
    defaults.set("launchBehavior", c.launch);
    defaults.set("documentOpenBehavior", c.open);
    defaults.set("quitAfterLastWindowClosed", c.quit);
    EXPECT_EQ(preferences.launchBehavior(), c.expectedLaunch);
    EXPECT_EQ(preferences.documentOpenBehavior(), c.expectedOpen);
    EXPECT_EQ(preferences.quitAfterLastWindowClosed(), c.expectedQuit);
}

// Raw values match by exact spelling: "OpenNewDocument" with a capital O reads as restoreWindows.
// Only a JSON boolean counts for quitting, so the text "false", the number 0 and an empty list all
// read as true. Null reads like a key that was not stored. The lambda names each test after its
// case, so names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, GeneralPreferencesStored,
    testing::Values(
        StoredCase{"Chosen", "openNewDocument", "newWindow", false, LaunchBehavior::openNewDocument,
                   DocumentOpenBehavior::newWindow, false},
        StoredCase{"DefaultsStored", "restoreWindows", "newTab", true, LaunchBehavior::restoreWindows,
                   DocumentOpenBehavior::newTab, true},
        StoredCase{"QuitAsText", "OpenNewDocument", "NewWindow", "false", LaunchBehavior::restoreWindows,
                   DocumentOpenBehavior::newTab, true},
        StoredCase{"QuitAsZero", 1, 2, 0, LaunchBehavior::restoreWindows, DocumentOpenBehavior::newTab, true},
        StoredCase{"Lists", nlohmann::json::array({"openNewDocument"}), nlohmann::json::object(),
                   nlohmann::json::array(), LaunchBehavior::restoreWindows, DocumentOpenBehavior::newTab, true},
        StoredCase{"Removed", nullptr, nullptr, nullptr, LaunchBehavior::restoreWindows, DocumentOpenBehavior::newTab,
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GeneralPreferencesTest, EachChoiceWritesItsRawValueAtOnce) {
    preferences.setLaunchBehavior(LaunchBehavior::openNewDocument);
    EXPECT_EQ(defaults.objectForKey("launchBehavior"), nlohmann::json("openNewDocument"));
    preferences.setDocumentOpenBehavior(DocumentOpenBehavior::newWindow);
    EXPECT_EQ(defaults.objectForKey("documentOpenBehavior"), nlohmann::json("newWindow"));
    preferences.setQuitAfterLastWindowClosed(false);
    EXPECT_EQ(defaults.objectForKey("quitAfterLastWindowClosed"), nlohmann::json(false));
    // The file another process reads holds the same once written.
    defaults.flush();
    // A second store on the same path sees only what is in the file, so it must be opened after
    // the flush.
    platform::Defaults reread(dir / "defaults.json");
    EXPECT_EQ(reread.objectForKey("launchBehavior"), nlohmann::json("openNewDocument"));
    EXPECT_EQ(reread.objectForKey("quitAfterLastWindowClosed"), nlohmann::json(false));
    // Choosing a default again overwrites the old value with the default's raw value, so the key
    // stays in the store.
    preferences.setLaunchBehavior(LaunchBehavior::restoreWindows);
    preferences.setDocumentOpenBehavior(DocumentOpenBehavior::newTab);
    preferences.setQuitAfterLastWindowClosed(true);
    EXPECT_EQ(defaults.objectForKey("launchBehavior"), nlohmann::json("restoreWindows"));
    EXPECT_EQ(defaults.objectForKey("documentOpenBehavior"), nlohmann::json("newTab"));
    EXPECT_EQ(defaults.objectForKey("quitAfterLastWindowClosed"), nlohmann::json(true));
}

} // namespace

} // namespace generalPreferencesTests
