#include "settings/EditorPaneModel.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "TestSupport.h"

namespace editorPaneModelTests {

using namespace penvarro;
using namespace penvarro::settings;
using Location = EditorPaneModel::Location;

namespace {

class EditorPaneModelTest : public testing::Test {
protected:
    test::TempDir dir;
    platform::Defaults defaults{dir / "defaults.json"};
    platform::NotificationCenter center;
    EditorPaneModel model{defaults, center};

    std::string shown(Location location) {
        return EditorPaneModel::options(location)[model.selectedOption(location)].label;
    }
};

TEST_F(EditorPaneModelTest, NothingStoredShowsEachDefaultAndWritesNothing) {
    EXPECT_EQ(shown(Location::pinned), "Pinned Location's `assets/` folder");
    EXPECT_EQ(shown(Location::temporary), "Document's `assets/` folder");
    EXPECT_FALSE(model.showsCustomPath(Location::pinned));
    EXPECT_FALSE(model.showsCustomPath(Location::temporary));
    EXPECT_EQ(model.customPath(Location::pinned), "${plroot}/assets/");
    EXPECT_EQ(model.customPath(Location::temporary), "${mddir}/assets/");
    EXPECT_TRUE(model.applyToLocal());
    EXPECT_FALSE(model.applyToOnline());
    EXPECT_TRUE(model.useRelativePath());
    EXPECT_TRUE(model.opensHTMLAsPreview());
    EXPECT_TRUE(defaults.keys().empty());
}

TEST_F(EditorPaneModelTest, OptionListsAndLabelsAsWritten) {
    const auto& pinned = EditorPaneModel::options(Location::pinned);
    const auto& temporary = EditorPaneModel::options(Location::temporary);
    ASSERT_EQ(pinned.size(), 6u);
    ASSERT_EQ(temporary.size(), 4u);
    const std::vector<std::string> raw = {"pl-assets",         "pl-attachments", "mddir-assets",
                                          "mddir-note-assets", "custom",         "keep-original"};
    for (std::size_t i = 0; i < raw.size(); ++i) EXPECT_EQ(pinned[i].rawValue, raw[i]);
    // The temporary picker offers the last four, in the same order.
    for (std::size_t i = 0; i < temporary.size(); ++i) EXPECT_EQ(temporary[i], pinned[i + 2]);
    EXPECT_EQ(pinned[3].label, "`<document>.assets/` next to the document");
    EXPECT_EQ(pinned[4].label, "Custom path\u2026");
    EXPECT_EQ(pinned[5].label, "Don't copy (keep original location)");
    EXPECT_NE(EditorPaneModel::customPathHelp(Location::pinned).find("${plroot}"), std::string::npos);
    EXPECT_EQ(EditorPaneModel::customPathHelp(Location::temporary).find("${plroot}"), std::string::npos);
    EXPECT_NE(EditorPaneModel::customPathHelp(Location::temporary).find("absolute"), std::string::npos);
}

struct StoredRuleCase {
    const char* name;
    Location location;
    nlohmann::json stored;
    std::string shownRaw;
    bool customRow;
};

class EditorPaneModelStored : public EditorPaneModelTest, public testing::WithParamInterface<StoredRuleCase> {};

TEST_P(EditorPaneModelStored, StoredRuleShowsItsOptionAndTheCustomRowOnlyForCustom) {
    const auto& c = GetParam();
    defaults.set(c.location == Location::pinned ? "editor.image.pl.onInsert" : "editor.image.tl.onInsert", c.stored);
    EXPECT_EQ(EditorPaneModel::options(c.location)[model.selectedOption(c.location)].rawValue, c.shownRaw);
    EXPECT_EQ(model.showsCustomPath(c.location), c.customRow);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EditorPaneModelStored,
    testing::Values(StoredRuleCase{"PinnedCustom", Location::pinned, "custom", "custom", true},
                    StoredRuleCase{"PinnedAttachments", Location::pinned, "pl-attachments", "pl-attachments", false},
                    StoredRuleCase{"PinnedUnknown", Location::pinned, "elsewhere", "pl-assets", false},
                    StoredRuleCase{"PinnedCustomOtherCase", Location::pinned, "Custom", "pl-assets", false},
                    StoredRuleCase{"PinnedNumber", Location::pinned, 4, "pl-assets", false},
                    StoredRuleCase{"TemporaryCustom", Location::temporary, "custom", "custom", true},
                    StoredRuleCase{"TemporaryKeep", Location::temporary, "keep-original", "keep-original", false},
                    StoredRuleCase{"TemporaryPinnedOnlyOption", Location::temporary, "pl-attachments", "mddir-assets",
                                   false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorPaneModelTest, ChoicesAreStoredAtOnceAndReadByTheImageCodeAlike) {
    model.chooseOption(Location::pinned, 4);
    EXPECT_EQ(defaults.objectForKey("editor.image.pl.onInsert"), nlohmann::json("custom"));
    EXPECT_TRUE(model.showsCustomPath(Location::pinned));
    EXPECT_FALSE(model.showsCustomPath(Location::temporary)) << "the other section is unaffected";
    model.chooseOption(Location::temporary, 1);
    EXPECT_EQ(defaults.objectForKey("editor.image.tl.onInsert"), nlohmann::json("mddir-note-assets"));
    // Stored as typed, however long or odd; the image code refuses it when it uses it.
    const std::string typed = "relative/" + std::string(10000, 'x');
    model.setCustomPath(Location::pinned, typed);
    EXPECT_EQ(defaults.stringForKey("editor.image.pl.customPath"), typed);
    model.setApplyToLocal(false);
    model.setApplyToOnline(true);
    model.setUseRelativePath(false);
    const auto snapshot = model::ImageSettings::snapshot(defaults);
    EXPECT_EQ(snapshot.plOnInsert, model::PLOnInsertOption::custom);
    EXPECT_EQ(snapshot.tlOnInsert, model::TLOnInsertOption::mdDirNoteAssets);
    EXPECT_EQ(snapshot.plCustomPath, typed);
    EXPECT_FALSE(snapshot.applyToLocal);
    EXPECT_TRUE(snapshot.applyToOnline);
    EXPECT_FALSE(snapshot.useRelativePath);
}

TEST_F(EditorPaneModelTest, TheHTMLToggleIsOffOnlyForCodeAndEachChangeNotifiesOnce) {
    const std::vector<std::pair<nlohmann::json, bool>> cases = {{"code", false},  {"preview", true}, {"Code", true},
                                                                {"source", true}, {1, true},         {nullptr, true}};
    for (const auto& [stored, on] : cases) {
        defaults.set("htmlDisplayMode", stored);
        EXPECT_EQ(model.opensHTMLAsPreview(), on) << stored.dump();
    }
    std::vector<std::optional<model::HTMLDisplayMode>> heard;
    auto observer = center.addObserver(
        model::HTMLDisplayModeDefault::didChangeNotification, [&](const platform::Notification& notification) {
            heard.push_back(model::HTMLDisplayModeDefault::modeFromNotification(notification));
        });
    model.setOpensHTMLAsPreview(false);
    EXPECT_EQ(defaults.objectForKey("htmlDisplayMode"), nlohmann::json("code"));
    model.setOpensHTMLAsPreview(true);
    EXPECT_EQ(defaults.objectForKey("htmlDisplayMode"), nlohmann::json("preview"));
    EXPECT_EQ(heard, (std::vector<std::optional<model::HTMLDisplayMode>>{model::HTMLDisplayMode::code,
                                                                         model::HTMLDisplayMode::preview}));
}

} // namespace

} // namespace editorPaneModelTests
