/*
 * Checks how the appearance settings are read from and written to one JSON record in a key-value
 * store, and which assignments are passed on as a preview record. The fixture gives each of its
 * tests a temporary directory, two stores in it and a vector of the records passed on, so a test
 * can compare the getters, the stored bytes and the pushes. Tests that start from a stored record
 * write it before they build the settings. Near the end, the preview record's own saving and JSON
 * form are tested, partly against the process-wide standard store instead of the fixture's.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "model/AppearanceSettings.h"
#include <nlohmann/json.hpp>

namespace appearanceSettingsTests {

using namespace penvarro::model;
using penvarro::platform::Defaults;

namespace {

// Member order matters: both stores build their paths from dir, so dir is declared first and, as
// members are destroyed in reverse, goes last.
class AppearanceSettingsTests : public ::testing::Test {
protected:
    penvarro::test::TempDir dir;
    Defaults defaults{dir / "defaults.json"};
    Defaults suite{dir / "group.com.penvarro.json"};
    // Holds the announced preview records in order, so its size counts the pushes and back() is
    // the latest one.
    std::vector<FilePreviewAppearance> pushed;

    // Each call builds a new instance on the same store, which lets a test imitate a restart. The
    // callback captures the fixture, so the settings must not outlive it.
    std::unique_ptr<AppearanceSettings> make() {
        return std::make_unique<AppearanceSettings>(
            [this](const FilePreviewAppearance& record) { pushed.push_back(record); }, defaults);
    }
    // Replaces the whole record. It is stored as bytes, because a value stored as a string is not
    // accepted as a record.
    void store(const std::string& text) {
        defaults.set("appearanceSettings", Defaults::Bytes(text.begin(), text.end()));
    }
    // Gives a null JSON value when nothing is stored, so a lookup by key then fails the comparison
    // instead of throwing. Bytes that are not JSON make parse() throw.
    nlohmann::json stored() {
        auto data = defaults.dataForKey("appearanceSettings");
        return data ? nlohmann::json::parse(data->begin(), data->end()) : nlohmann::json();
    }
};

// The six keys a record must have, left without the outer braces so that a test can append
// optional keys before closing the object. The dark mode differs from the default, which lets it
// show whether a record was accepted.
const char*
    sixValues = R"("appearanceMode":"dark","lightCodeTheme":"solarized-light","darkCodeTheme":"nord",)"
                R"("mdTheme":"forest","editorFont":{"kind":"custom","font":"georgia"},"codeFont":{"kind":"default"})";

} // namespace

TEST_F(AppearanceSettingsTests, FreshInstallationHasDefaultsAndWritesNothing) {
    auto settings = make();
    EXPECT_EQ(settings->appearanceMode(), AppearanceMode::followSystem);
    EXPECT_EQ(settings->lightCodeTheme(), LightCodeTheme::githubLight);
    EXPECT_EQ(settings->darkCodeTheme(), DarkCodeTheme::githubDark);
    EXPECT_EQ(settings->mdTheme(), MdThemeChoice::defaultTheme);
    EXPECT_TRUE(settings->editorFont().isAppDefault());
    EXPECT_TRUE(settings->codeFont().isAppDefault());
    EXPECT_EQ(settings->editorFontSize(), 15.0);
    EXPECT_FALSE(settings->fullWidth());
    EXPECT_FALSE(settings->readingMode());
    EXPECT_EQ(settings->diffViewStyle(), DiffViewStyle::inline_);
    EXPECT_TRUE(settings->autoHideToolbarInSingleTab());
    EXPECT_EQ(settings->pdfDarkModePreference(), PDFDarkModePreference::appDefault);
    // Checked after the getters have run, so neither building the settings nor reading them may
    // write a default back.
    EXPECT_TRUE(defaults.keys().empty());
    EXPECT_TRUE(pushed.empty());
}

TEST_F(AppearanceSettingsTests, EveryAssignmentRewritesButOnlyChangesAreAnnounced) {
    auto settings = make();
    int changes = 0;
    // Reading the theme inside the first closure is what ties the second closure to changes of
    // that value.
    penvarro::platform::withObservationTracking([&] { (void)settings->darkCodeTheme(); }, [&] { ++changes; });
    // This is already the current value, so no observer runs, yet the record is stored and pushed
    // once. The equal value must not be taken as a reason to skip the write.
    settings->setDarkCodeTheme(DarkCodeTheme::githubDark);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(stored()["darkCodeTheme"], "github-dark");
    ASSERT_EQ(pushed.size(), 1u);
    settings->setDarkCodeTheme(DarkCodeTheme::dracula);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(pushed.size(), 2u);
    EXPECT_EQ(pushed.back().darkCodeTheme, "dracula");

    // The six preview values push; the others never do.
    settings->setEditorFontSize(18);
    settings->setFullWidth(true);
    settings->setReadingMode(true);
    settings->setDiffViewStyle(DiffViewStyle::split);
    settings->setAutoHideToolbarInSingleTab(false);
    settings->setPdfDarkModePreference(PDFDarkModePreference::on);
    EXPECT_EQ(pushed.size(), 2u);
    settings->setAppearanceMode(AppearanceMode::light);
    settings->setLightCodeTheme(LightCodeTheme::tokyoNightLight);
    settings->setMdTheme(MdThemeChoice::inkBlue);
    settings->setEditorFont(EditorFontPreference::custom(EditorFontChoice::palatino));
    settings->setCodeFont(CodeFontPreference::custom(CodeFontChoice::menlo));
    // Two pushes came from the dark theme and five come from the setters just above: 2 + 5 = 7.
    EXPECT_EQ(pushed.size(), 7u);

    // No save() call comes before this, so what the second instance reads was stored by the
    // setters themselves.
    auto reloaded = make();
    EXPECT_EQ(reloaded->editorFontSize(), 18);
    EXPECT_TRUE(reloaded->fullWidth());
    EXPECT_EQ(reloaded->diffViewStyle(), DiffViewStyle::split);
    EXPECT_EQ(reloaded->pdfDarkModePreference(), PDFDarkModePreference::on);
    EXPECT_EQ(reloaded->editorFont(), EditorFontPreference::custom(EditorFontChoice::palatino));
    EXPECT_EQ(reloaded->codeFont(), CodeFontPreference::custom(CodeFontChoice::menlo));
    EXPECT_EQ(stored()["editorFont"], nlohmann::json::parse(R"({"kind":"custom","font":"palatino"})"));
    // The older flag is not written, even with the preference set to on.
    EXPECT_FALSE(stored().contains("pdfDarkModeOn"));
}

TEST_F(AppearanceSettingsTests, StoredRecordReading) {
    // The object is closed right after the six required values, so the size, width, toolbar and
    // diff style below have to come from the defaults.
    store(std::string("{") + sixValues + "}");
    auto settings = make();
    EXPECT_EQ(settings->appearanceMode(), AppearanceMode::dark);
    EXPECT_EQ(settings->lightCodeTheme(), LightCodeTheme::solarizedLight);
    EXPECT_EQ(settings->darkCodeTheme(), DarkCodeTheme::nord);
    EXPECT_EQ(settings->mdTheme(), MdThemeChoice::forest);
    EXPECT_EQ(settings->editorFont(), EditorFontPreference::custom(EditorFontChoice::georgia));
    EXPECT_EQ(settings->editorFontSize(), 15.0);
    EXPECT_FALSE(settings->fullWidth());
    EXPECT_TRUE(settings->autoHideToolbarInSingleTab());
    EXPECT_EQ(settings->diffViewStyle(), DiffViewStyle::inline_);

    struct Case {
        std::string record;
        bool readable;
        const char* what;
    };
    // One bad value in an optional key discards the whole record, and the valid dark mode goes
    // with it. A null counts as an absent key and an unknown key is passed over. The older flag
    // still has its type checked.
    const Case cases[] = {
        {std::string("{") + sixValues + R"(,"diffViewStyle":"sideBySide"})", false, "unknown raw value"},
        {std::string("{") + sixValues + R"(,"fullWidth":"yes"})", false, "wrong type"},
        {std::string("{") + sixValues + R"(,"fullWidth":null,"editorFontSize":12.5,"extra":1})", true,
         "null and extra keys"},
        {std::string("{") + sixValues + R"(,"pdfDarkModeOn":3})", false, "older flag of the wrong type"},
        {R"({"appearanceMode":"dark"})", false, "missing required keys"},
        {"not json", false, "not JSON"},
    };
    for (const auto& c : cases) {
        store(c.record);
        auto loaded = make();
        // The default mode is followSystem, so dark can only come from the record. Comparing with
        // c.readable covers both outcomes in one check.
        EXPECT_EQ(loaded->appearanceMode() == AppearanceMode::dark, c.readable) << c.what;
    }
    store(std::string("{") + sixValues + R"(,"fullWidth":null,"editorFontSize":12.5})");
    EXPECT_EQ(make()->editorFontSize(), 12.5);
    store(std::string("{") + sixValues + R"(,"pdfDarkModeOn":true})");
    // An older flag set to true is not carried over into the preference.
    EXPECT_EQ(make()->pdfDarkModePreference(), PDFDarkModePreference::appDefault);

    // Data of another kind (a string, not bytes) is no record.
    defaults.set("appearanceSettings", std::string("{") + sixValues + "}");
    EXPECT_EQ(make()->appearanceMode(), AppearanceMode::followSystem);
}

TEST_F(AppearanceSettingsTests, LegacyFontStringIsRewrittenInObjectForm) {
    // Fonts given as plain strings instead of objects. "palatino" becomes a custom choice, while
    // "sf-mono" is read as the app default and so is written back without a font name.
    store(R"({"appearanceMode":"light","lightCodeTheme":"github-light","darkCodeTheme":"github-dark",)"
          R"("mdTheme":"default","editorFont":"palatino","codeFont":"sf-mono"})");
    auto settings = make();
    EXPECT_EQ(settings->editorFont(), EditorFontPreference::custom(EditorFontChoice::palatino));
    EXPECT_TRUE(settings->codeFont().isAppDefault());
    // Passing false stores the record without announcing it, which is why pushed stays empty.
    settings->save(false);
    EXPECT_EQ(stored()["editorFont"], nlohmann::json::parse(R"({"kind":"custom","font":"palatino"})"));
    EXPECT_EQ(stored()["codeFont"], nlohmann::json::parse(R"({"kind":"default"})"));
    EXPECT_TRUE(pushed.empty());
}

TEST_F(AppearanceSettingsTests, NoBoundsOnFontSizeButNonFiniteSizesAreNotWritten) {
    auto settings = make();
    settings->setEditorFontSize(400);
    EXPECT_EQ(stored()["editorFontSize"], 400.0);
    // JSON has no form for NaN, so the stored record keeps the 400 from the assignment before.
    settings->setEditorFontSize(std::nan(""));
    EXPECT_EQ(stored()["editorFontSize"], 400.0);
}

TEST_F(AppearanceSettingsTests, CodeThemeID) {
    auto settings = make();
    settings->setLightCodeTheme(LightCodeTheme::materialLight);
    settings->setDarkCodeTheme(DarkCodeTheme::oneDark);
    // While the mode follows the system, the argument picks the theme: true gives the dark one and
    // false the light one.
    EXPECT_EQ(settings->codeThemeID(true), "one-dark");
    EXPECT_EQ(settings->codeThemeID(false), "material-light");
    settings->setAppearanceMode(AppearanceMode::light);
    // A fixed mode overrides the argument, so light mode answers true with the light theme.
    EXPECT_EQ(settings->codeThemeID(true), "material-light");
    settings->setAppearanceMode(AppearanceMode::dark);
    EXPECT_EQ(settings->codeThemeID(false), "one-dark");
}

TEST_F(AppearanceSettingsTests, FilePreviewRecordGoesToBothStores) {
    // Built directly instead of through make(), because the callback here has to save to both
    // stores rather than collect the records.
    AppearanceSettings settings(
        [this](const FilePreviewAppearance& record) { FilePreviewAppearance::save(record, defaults, &suite); },
        defaults);
    settings.setMdTheme(MdThemeChoice::inkBlue);
    settings.setCodeFont(CodeFontPreference::custom(CodeFontChoice::menlo));
    auto standardCopy = defaults.dataForKey("quickLookAppearance");
    auto suiteCopy = suite.dataForKey("quickLookAppearance");
    ASSERT_TRUE(standardCopy);
    ASSERT_TRUE(suiteCopy);
    // Compares the raw bytes, so both copies must be serialised in the same way and not merely
    // hold equal values.
    EXPECT_EQ(*standardCopy, *suiteCopy);
    auto record = FilePreviewAppearance::load(suite);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->colorScheme, FilePreviewAppearance::ColorScheme::system);
    EXPECT_EQ(record->mdTheme, "ink-blue");
    EXPECT_EQ(record->lightCodeTheme, "github-light");
    EXPECT_EQ(record->darkCodeTheme, "github-dark");
    // The record holds font family lists with a generic family at the end, not the names used in
    // the settings: menlo becomes "Menlo, monospace".
    EXPECT_EQ(record->editorFont, "\"Avenir Next\", Avenir, sans-serif");
    EXPECT_EQ(record->codeFont, "Menlo, monospace");

    // Sizes and layouts leave both copies alone.
    suite.remove("quickLookAppearance");
    settings.setEditorFontSize(20);
    settings.setFullWidth(true);
    // The removed copy acts as a detector: a push from either setter would have brought it back.
    EXPECT_FALSE(suite.dataForKey("quickLookAppearance"));
    // The current value again still rewrites both copies.
    settings.setDarkCodeTheme(DarkCodeTheme::githubDark);
    // The standard copy was not removed, so the two can only be equal if the suite copy was
    // written again.
    EXPECT_EQ(suite.dataForKey("quickLookAppearance"), defaults.dataForKey("quickLookAppearance"));

    // Without a suite only the standard copy is written.
    Defaults other{dir / "other.json"};
    FilePreviewAppearance::save(FilePreviewAppearance::defaults(), other, nullptr);
    EXPECT_EQ(FilePreviewAppearance::load(other), FilePreviewAppearance::defaults());
}

TEST_F(AppearanceSettingsTests, DefaultSaverWritesTheSharedSuiteFile) {
    // Without store arguments, the record goes to the process-wide standard store and to the named
    // suite.
    FilePreviewAppearance::save(FilePreviewAppearance::defaults());
    auto suiteFile = Defaults::suite("group.com.penvarro").filePath();
    EXPECT_EQ(suiteFile.filename(), "group.com.penvarro.json");
    EXPECT_EQ(FilePreviewAppearance::load(Defaults::suite("group.com.penvarro")), FilePreviewAppearance::defaults());
    EXPECT_EQ(FilePreviewAppearance::load(Defaults::standard()), FilePreviewAppearance::defaults());
    // The standard store is shared by the whole process, so the record is taken out again before
    // other tests run.
    Defaults::standard().remove("quickLookAppearance");
}

TEST(FilePreviewAppearanceTests, JSONForm) {
    auto record = FilePreviewAppearance::defaults();
    auto json = record.toJSON();
    EXPECT_EQ(json.size(), 6u);
    EXPECT_EQ(json["colorScheme"], "system");
    EXPECT_EQ(json["codeFont"], "\"SFMono-Regular\", \"SF Mono\", ui-monospace, monospace");
    EXPECT_EQ(FilePreviewAppearance::fromJSON(json), record);
    auto bad = json;
    bad["colorScheme"] = "auto";
    // An unknown scheme is an error for the caller here, whereas the settings fall back to
    // defaults when their record is unreadable.
    EXPECT_THROW(FilePreviewAppearance::fromJSON(bad), DecodingError);
    for (const char* key : {"colorScheme", "mdTheme", "lightCodeTheme", "darkCodeTheme", "editorFont", "codeFont"}) {
        auto missing = json;
        missing.erase(key);
        // None of the six keys is optional. The key is printed because the loop would otherwise
        // hide which one failed.
        EXPECT_THROW(FilePreviewAppearance::fromJSON(missing), DecodingError) << key;
    }
}

TEST(SharedAppearanceTests, OneInstanceReadingTheStandardStore) {
    auto& settings = AppearanceSettings::shared();
    EXPECT_EQ(&settings, &AppearanceSettings::shared());
    // Relies on the standard store holding no appearanceSettings record with another mode. The
    // fixture's tests write that key only to their own store.
    EXPECT_EQ(settings.appearanceMode(), AppearanceMode::followSystem);
}

} // namespace appearanceSettingsTests
