/*
 * Checks how the Appearance pane's model turns stored fonts into picker entries and picks back
 * into stored fonts, what its option lists hold, and which changes reach the preview program's
 * record. A picker entry is a pair of id and label, with the empty id for the application default.
 * Font lookup is passed in as a function where the result would otherwise depend on the machine.
 * The last test joins real settings to two temporary stores and watches the shared one.
 */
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

// What each stored form shows in a picker, and what a pick stores: the default entry is the
// application default, a family is stored by its name, and an older named choice shows as the
// family standing in for it here, kept as it is while that is what is picked.
TEST(AppearancePaneModelTest, PickersShowAndStoreFamiliesAndKeepOlderChoicesReadable) {
    // A fixed replacement for the machine's font lookup, taking a CSS font stack and giving the
    // family that would be drawn. The order matters: a stack naming Georgia gives Gelasio even if
    // it ends in a generic serif. "sans-serif" contains "serif", so the third test has to rule it
    // out.
    const AppearancePaneModel::DrawnFamily drawn = [](std::string_view stack) -> std::string {
        if (stack.find("monospace") != std::string_view::npos) return "DejaVu Sans Mono";
        if (stack.find("Georgia") != std::string_view::npos) return "Gelasio";
        if (stack.find("serif") != std::string_view::npos && stack.find("sans-serif") == std::string_view::npos)
            return "DejaVu Serif";
        return "DejaVu Sans";
    };
    // `shown` is the id of the picker entry, so "" means the default entry.
    struct Case {
        EditorFontPreference stored;
        std::string shown;
    };
    // Several choices share one drawn family, so the shown name alone cannot tell which was
    // stored. Charter, Georgia and New York all show as Gelasio, and picking Gelasio must keep
    // whichever of them it was.
    const std::vector<Case> prose = {
        {EditorFontPreference::appDefault(), ""},
        {EditorFontPreference::family("Noto Serif"), "Noto Serif"},
        {EditorFontPreference::custom(EditorFontChoice::avenirNext), "DejaVu Sans"},
        {EditorFontPreference::custom(EditorFontChoice::system), "DejaVu Sans"},
        {EditorFontPreference::custom(EditorFontChoice::helveticaNeue), "DejaVu Sans"},
        {EditorFontPreference::custom(EditorFontChoice::charter), "Gelasio"},
        {EditorFontPreference::custom(EditorFontChoice::georgia), "Gelasio"},
        {EditorFontPreference::custom(EditorFontChoice::newYork), "Gelasio"},
        {EditorFontPreference::custom(EditorFontChoice::palatino), "DejaVu Serif"},
    };
    for (const auto& [stored, shown] : prose) {
        EXPECT_EQ(AppearancePaneModel::shownFont(stored, drawn), shown) << stored.toJSON().dump();
        // Picking what shows changes nothing.
        EXPECT_EQ(AppearancePaneModel::pickedFont(stored, shown, drawn), stored) << stored.toJSON().dump();
        // The empty id replaces any stored form with the default, a family or an older choice
        // alike.
        EXPECT_EQ(AppearancePaneModel::pickedFont(stored, "", drawn), EditorFontPreference::appDefault());
        // No row shows as Liberation Serif, so this pick is a real change and is stored as a
        // family.
        EXPECT_EQ(AppearancePaneModel::pickedFont(stored, "Liberation Serif", drawn),
                  EditorFontPreference::family("Liberation Serif"));
    }
    // Walks the whole enumeration, so a choice added later is tested here as well.
    for (auto choice : model::allCases<CodeFontChoice>()) {
        // sfMono is the default code font, so it is tested in its default form, which shows as the
        // empty id; the other choices show as the monospaced family.
        const auto stored = choice == CodeFontChoice::sfMono ? CodeFontPreference::appDefault()
                                                             : CodeFontPreference::custom(choice);
        const std::string shown = stored.isAppDefault() ? "" : "DejaVu Sans Mono";
        EXPECT_EQ(AppearancePaneModel::shownFont(stored, drawn), shown) << model::rawValue(choice);
        EXPECT_EQ(AppearancePaneModel::pickedFont(stored, shown, drawn), stored) << model::rawValue(choice);
        EXPECT_EQ(AppearancePaneModel::pickedFont(stored, "Noto Mono", drawn), CodeFontPreference::family("Noto Mono"));
    }
    // `drawn` has no answer that reads "Fira Code", so the stored name itself must be what shows.
    EXPECT_EQ(AppearancePaneModel::shownFont(CodeFontPreference::family("Fira Code"), drawn), "Fira Code");
}

TEST(AppearancePaneModelTest, OptionListsInPickerOrder) {
    // The default named by the font this machine draws it with, then the installed families.
    const auto label = [](auto choice) {
        // Built with the model's own lookup, because the family named in the default's label
        // differs between machines.
        return model::fontPickerLabel(choice, model::usedFontFamily(model::cssFontStack(choice)));
    };
    // Unsorted on purpose, with Noto Serif twice and the generic names Monospace, Sans, Serif and
    // System-ui among real families. Of the ten entries five remain for prose: generic names and
    // the repeat are dropped.
    const std::vector<model::InstalledFontFamily> installed = {
        {"Noto Serif", false}, {"Monospace", true},    {"DejaVu Sans Mono", true}, {"Sans", false},
        {"cantarell", false},  {"DejaVu Sans", false}, {"Noto Serif", false},      {"Serif", false},
        {"System-ui", false},  {"Fira Code", true},
    };
    const auto editorFonts = AppearancePaneModel::editorFontOptions(installed);
    // Sorted without regard to case: "cantarell" comes before "DejaVu Sans", where plain byte
    // order would put it last.
    const AppearancePaneModel::Options<std::string> prose = {
        {"", label(EditorFontChoice::avenirNext)}, {"cantarell", "cantarell"}, {"DejaVu Sans", "DejaVu Sans"},
        {"DejaVu Sans Mono", "DejaVu Sans Mono"},  {"Fira Code", "Fira Code"}, {"Noto Serif", "Noto Serif"},
    };
    EXPECT_EQ(editorFonts, prose);
    EXPECT_TRUE(editorFonts.front().second.ends_with(" (Default)")) << editorFonts.front().second;
    // Monospace is flagged as monospaced too, yet it is a generic name, so two families are left
    // after the default.
    const AppearancePaneModel::Options<std::string> code = {
        {"", label(CodeFontChoice::sfMono)},
        {"DejaVu Sans Mono", "DejaVu Sans Mono"},
        {"Fira Code", "Fira Code"},
    };
    EXPECT_EQ(AppearancePaneModel::codeFontOptions(installed), code);
    // A machine without fonts the toolkit lists still offers the default.
    EXPECT_EQ(AppearancePaneModel::codeFontOptions({}), AppearancePaneModel::Options<std::string>{code.front()});
    // A picker's selection is a row number, so the place of an entry counts as much as the size of
    // the list.
    EXPECT_EQ(AppearancePaneModel::modeOptions().size(), 3u);
    EXPECT_EQ(AppearancePaneModel::modeOptions()[1].second, "Always Light");
    EXPECT_EQ(AppearancePaneModel::lightThemeOptions().size(), 5u);
    EXPECT_EQ(AppearancePaneModel::darkThemeOptions().size(), 8u);
    EXPECT_EQ(AppearancePaneModel::darkThemeOptions().back().second, "Penvarro Dark");
    EXPECT_EQ(AppearancePaneModel::markdownThemeOptions()[1].second, "Ink Blue");
}

// Mode, font and theme changes republish the preview program's record in the shared suite;
// text size and layout do not.
TEST(AppearancePaneModelTest, ChangesThatThePreviewUsesRewriteItsRecordInTheSuite) {
    test::TempDir dir;
    // Two separate files, so a write to the shared suite can be told from one to the standard
    // store.
    platform::Defaults standard(dir / "defaults.json");
    platform::Defaults suite(dir / "group.com.penvarro.json");
    // The settings call this when the preview record has changed, and the save writes it into the
    // suite.
    model::AppearanceSettings settings(
        [&](const auto& record) { model::FilePreviewAppearance::save(record, standard, &suite); }, standard);
    // Loads from the suite on each call, so it gives the present record, or nothing if there is
    // none.
    auto published = [&] { return model::FilePreviewAppearance::load(suite); };
    // Creating the settings publishes nothing; the first record comes with the first change.
    EXPECT_FALSE(published());

    settings.setAppearanceMode(model::AppearanceMode::dark);
    ASSERT_TRUE(published());
    EXPECT_EQ(published()->colorScheme, model::FilePreviewAppearance::ColorScheme::dark);
    // Kept in encoded form so that each later change can be compared with the record before it.
    const auto afterMode = published()->encode();

    // Quotes inside the family name would end the CSS string early, so the published stack must
    // escape them with backslashes.
    settings.setEditorFont(AppearancePaneModel::pickedFont(settings.editorFont(), "Noto \"Serif\" Display"));
    const auto afterFont = published()->encode();
    EXPECT_NE(afterFont, afterMode);
    // The preview program draws the family picked, its name quoted.
    EXPECT_EQ(published()->editorFont, "\"Noto \\\"Serif\\\" Display\", sans-serif");
    settings.setMdTheme(model::MdThemeChoice::forest);
    const auto afterTheme = published()->encode();
    EXPECT_NE(afterTheme, afterFont);

    // Deleting the record makes any republishing visible, even of an identical one, which
    // comparing contents would miss. The key has to be the one the record is stored under, or
    // published() would still find it.
    suite.remove("quickLookAppearance");
    settings.setEditorFontSize(18);
    settings.setFullWidth(true);
    EXPECT_FALSE(published()) << "text size and layout leave the preview record alone";
    // The standard store holds the whole record.
    EXPECT_EQ(settings.loadPersistedState().editorFontSize, 18.0);
}

} // namespace

} // namespace appearancePaneModelTests
