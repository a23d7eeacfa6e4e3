#include "settings/AppearancePaneModel.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "TestSupport.h"
#include "model/FilePreviewAppearance.h"

namespace appearancePaneModelTests {

using namespace penvarro;
using namespace penvarro::settings;
using model::CodeFontChoice;
using model::CodeFontPreference;
using model::EditorFontChoice;
using model::EditorFontPreference;

namespace {

TEST(AppearancePaneModelTest, PickingTheDefaultFontKeepsTheApplicationDefaultOnlyWhileItIsTheDefault) {
    const auto appDefault = EditorFontPreference::appDefault();
    EXPECT_EQ(AppearancePaneModel::shownFont(appDefault), EditorFontChoice::avenirNext);
    EXPECT_EQ(AppearancePaneModel::pickedFont(appDefault, EditorFontChoice::avenirNext), appDefault);
    const auto georgia = AppearancePaneModel::pickedFont(appDefault, EditorFontChoice::georgia);
    EXPECT_EQ(georgia, EditorFontPreference::custom(EditorFontChoice::georgia));
    EXPECT_EQ(AppearancePaneModel::shownFont(georgia), EditorFontChoice::georgia);
    const auto avenir = AppearancePaneModel::pickedFont(georgia, EditorFontChoice::avenirNext);
    EXPECT_EQ(avenir, EditorFontPreference::custom(EditorFontChoice::avenirNext));
    EXPECT_FALSE(avenir.isAppDefault());

    const auto codeDefault = CodeFontPreference::appDefault();
    EXPECT_EQ(AppearancePaneModel::shownFont(codeDefault), CodeFontChoice::sfMono);
    EXPECT_EQ(AppearancePaneModel::pickedFont(codeDefault, CodeFontChoice::sfMono), codeDefault);
    const auto menlo = AppearancePaneModel::pickedFont(codeDefault, CodeFontChoice::menlo);
    EXPECT_EQ(AppearancePaneModel::pickedFont(menlo, CodeFontChoice::sfMono),
              CodeFontPreference::custom(CodeFontChoice::sfMono));
}

TEST(AppearancePaneModelTest, OptionListsInPickerOrder) {
    const auto editorFonts = AppearancePaneModel::editorFontOptions();
    ASSERT_EQ(editorFonts.size(), 7u);
    // Each named by the font this machine draws it with.
    const auto label = [](auto choice) {
        return model::fontPickerLabel(choice, model::usedFontFamily(model::cssFontStack(choice)));
    };
    EXPECT_EQ(editorFonts.front(), std::make_pair(EditorFontChoice::avenirNext, label(EditorFontChoice::avenirNext)));
    EXPECT_TRUE(editorFonts.front().second.ends_with(" (Default)")) << editorFonts.front().second;
    EXPECT_EQ(editorFonts[1], std::make_pair(EditorFontChoice::system, label(EditorFontChoice::system)));
    EXPECT_EQ(editorFonts.back(), std::make_pair(EditorFontChoice::palatino, label(EditorFontChoice::palatino)));
    // A machine with none of the optional code fonts still offers the default.
    const auto none = AppearancePaneModel::codeFontOptions({});
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none.front(), std::make_pair(CodeFontChoice::sfMono, label(CodeFontChoice::sfMono)));
    const auto some = AppearancePaneModel::codeFontOptions({CodeFontChoice::firaCode, CodeFontChoice::sfMono});
    ASSERT_EQ(some.size(), 2u);
    EXPECT_EQ(some[1], std::make_pair(CodeFontChoice::firaCode, label(CodeFontChoice::firaCode)));
    EXPECT_EQ(AppearancePaneModel::modeOptions().size(), 3u);
    EXPECT_EQ(AppearancePaneModel::modeOptions()[1].second, "Always Light");
    EXPECT_EQ(AppearancePaneModel::lightThemeOptions().size(), 5u);
    EXPECT_EQ(AppearancePaneModel::darkThemeOptions().size(), 8u);
    EXPECT_EQ(AppearancePaneModel::darkThemeOptions().back().second, "Penvarro Dark");
    EXPECT_EQ(AppearancePaneModel::markdownThemeOptions()[1].second, "Ink Blue");
}

TEST(AppearancePaneModelTest, TheDefaultTickSitsOverFifteenWhateverTheWidth) {
    const std::vector<std::pair<double, double>> cases = {
        {0, 11}, {10, 11}, {22, 11}, {282, 11 + 260.0 * 4.0 / 13.0}, {48, 11 + 8}};
    for (const auto& [width, x] : cases) EXPECT_DOUBLE_EQ(AppearancePaneModel::tickPosition(width), x) << width;
    EXPECT_DOUBLE_EQ(AppearancePaneModel::tickPosition(282), 91.0);
}

// Mode, font and theme changes republish the preview program's record in the shared suite;
// text size and layout do not.
TEST(AppearancePaneModelTest, ChangesThatThePreviewUsesRewriteItsRecordInTheSuite) {
    test::TempDir dir;
    platform::Defaults standard(dir / "defaults.json");
    platform::Defaults suite(dir / "group.com.penvarro.json");
    model::AppearanceSettings settings(
        [&](const auto& record) { model::FilePreviewAppearance::save(record, standard, &suite); }, standard,
        std::vector<CodeFontChoice>{CodeFontChoice::sfMono});
    auto published = [&] { return model::FilePreviewAppearance::load(suite); };
    EXPECT_FALSE(published());

    settings.setAppearanceMode(model::AppearanceMode::dark);
    ASSERT_TRUE(published());
    EXPECT_EQ(published()->colorScheme, model::FilePreviewAppearance::ColorScheme::dark);
    const auto afterMode = published()->encode();

    settings.setEditorFont(AppearancePaneModel::pickedFont(settings.editorFont(), EditorFontChoice::georgia));
    const auto afterFont = published()->encode();
    EXPECT_NE(afterFont, afterMode);
    settings.setMdTheme(model::MdThemeChoice::forest);
    const auto afterTheme = published()->encode();
    EXPECT_NE(afterTheme, afterFont);

    suite.remove("quickLookAppearance");
    settings.setEditorFontSize(18);
    settings.setFullWidth(true);
    EXPECT_FALSE(published()) << "text size and layout leave the preview record alone";
    // The standard store holds the whole record.
    EXPECT_EQ(settings.loadPersistedState().editorFontSize, 18.0);
}

} // namespace

} // namespace appearancePaneModelTests
