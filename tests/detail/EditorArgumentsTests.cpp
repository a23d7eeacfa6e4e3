/*
 * Checks the functions that turn settings, a file URL and the system's darkness into what the
 * editor, the PDF view and the find bars are drawn with. The fixture's tests change an
 * AppearanceSettings and then build an EditorAppearance from it, so a result shows the settings as
 * they stood at that call. The header, PDF and find bar rules take their inputs as arguments
 * instead, and their tests compare inputs with expected outputs.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "detail/DetailAppearance.h"
#include "detail/FindBarRules.h"
#include "platform/Observation.h"

#include <memory>

namespace editorArgumentsTests {

using namespace penvarro;
using editing::FindMode;
using model::AppearanceMode;
using model::AppearanceSettings;
using model::HTMLDisplayMode;
using model::PDFDarkModePreference;
using platform::Defaults;
using platform::FileURL;

namespace {

// gtest builds a new fixture for each test, so a setting changed in one does not reach the next.
// The order of the members matters: defaults uses a path in dir and settings is built on defaults,
// and they are destroyed in reverse.
class EditorArgumentsTest : public ::testing::Test {
protected:
    test::TempDir dir;
    Defaults defaults{dir / "defaults.json"};
    std::unique_ptr<AppearanceSettings> settings = std::make_unique<AppearanceSettings>(
        [](const model::FilePreviewAppearance&) {}, defaults);

    // Reads the settings anew at each call, so a test calls its setters first. The URL comes
    // before systemIsDark here, but after it in makeEditorAppearance.
    editor::EditorAppearance appearance(const std::optional<FileURL>& url, bool systemIsDark = false,
                                        bool forceEditable = false) {
        return detail::makeEditorAppearance(*settings, systemIsDark, url, forceEditable);
    }
};

const FileURL notes = FileURL::fromPath("/work/notes.md");
const FileURL script = FileURL::fromPath("/work/main.py");
const FileURL text = FileURL::fromPath("/work/notes.txt");

} // namespace

TEST_F(EditorArgumentsTest, TheHeaderIsOnlyForAMarkdownFileInItsNamingSession) {
    using detail::DocumentHeaderLayout;
    struct Case {
        std::optional<FileURL> url;
        bool namingSession;
        bool fullWidth;
        // Holds, in order, whether there is a header, the number that goes with it (95 with a
        // header, 0 without) and the width limit, which is empty for full width.
        DocumentHeaderLayout expected;
    };
    // The header and the width limit are decided apart. For notes in its naming session the result
    // is a header, 95 and 800; with full width the limit goes but the header stays, as the
    // .MARKDOWN row shows, which also checks that the ending is matched without regard to case.
    const Case cases[] = {
        {notes, true, false, {true, 95, 800}},
        {FileURL::fromPath("/work/notes.MARKDOWN"), true, true, {true, 95, std::nullopt}},
        {notes, false, false, {false, 0, 800}},
        {notes, false, true, {false, 0, std::nullopt}},
        // A plain-text file in the same session gets no header and no width limit.
        {text, true, false, {false, 0, std::nullopt}},
        {script, false, false, {false, 0, std::nullopt}},
        // An untitled item has no URL to name, but keeps the prose width limit.
        {std::nullopt, true, false, {false, 0, 800}},
        {std::nullopt, false, true, {false, 0, std::nullopt}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detail::documentHeaderLayout(c.url, c.namingSession, c.fullWidth), c.expected)
            << (c.url ? c.url->path() : "untitled") << " session " << c.namingSession << " fullWidth " << c.fullWidth;
    }
}

TEST_F(EditorArgumentsTest, CodeFilesAreAlwaysFullWidthAndProseFollowsTheSetting) {
    // With the setting off the result depends on the file alone: .py and .txt are full width,
    // while Markdown and an untitled document are not.
    settings->setFullWidth(false);
    EXPECT_TRUE(appearance(script).fullWidth);
    EXPECT_TRUE(appearance(text).fullWidth);
    EXPECT_FALSE(appearance(notes).fullWidth);
    EXPECT_FALSE(appearance(std::nullopt).fullWidth);
    settings->setFullWidth(true);
    EXPECT_TRUE(appearance(notes).fullWidth);
    EXPECT_TRUE(appearance(std::nullopt).fullWidth);
    EXPECT_TRUE(appearance(script).fullWidth);
}

TEST_F(EditorArgumentsTest, DarknessFollowsTheModeAndTheSystemOnlyWhenFollowing) {
    // These choices have different names for light and dark, so the results show which side was
    // taken: forest becomes forest-dark or forest-light, and the code theme comes from one of two
    // separate settings.
    settings->setMdTheme(model::MdThemeChoice::forest);
    settings->setLightCodeTheme(model::LightCodeTheme::solarizedLight);
    settings->setDarkCodeTheme(model::DarkCodeTheme::nord);

    settings->setAppearanceMode(AppearanceMode::followSystem);
    auto followingDark = appearance(notes, /*systemIsDark=*/true);
    EXPECT_TRUE(followingDark.isDark);
    EXPECT_EQ(followingDark.mdTheme, "forest-dark");
    EXPECT_EQ(followingDark.codeTheme, "nord");
    auto followingLight = appearance(notes, false);
    EXPECT_FALSE(followingLight.isDark);
    EXPECT_EQ(followingLight.mdTheme, "forest-light");
    EXPECT_EQ(followingLight.codeTheme, "solarized-light");

    // From here the system is set against the mode: light with a dark system, then dark with a
    // light one. A result taken from the system would fail both.
    settings->setAppearanceMode(AppearanceMode::light);
    auto light = appearance(notes, true);
    EXPECT_FALSE(light.isDark);
    EXPECT_EQ(light.codeTheme, "solarized-light");

    settings->setAppearanceMode(AppearanceMode::dark);
    auto dark = appearance(notes, false);
    EXPECT_TRUE(dark.isDark);
    EXPECT_EQ(dark.mdTheme, "forest-dark");

    // The default theme gets no -dark ending, although the mode is still dark.
    settings->setMdTheme(model::MdThemeChoice::defaultTheme);
    EXPECT_EQ(appearance(notes, false).mdTheme, "default");
}

TEST_F(EditorArgumentsTest, ReadingModeIsOffWhileTheWindowForcesEditing) {
    // The result is true only when the setting is on and editing is not forced; the last check
    // shows that not forcing does not turn reading on by itself.
    settings->setReadingMode(true);
    EXPECT_TRUE(appearance(notes, false, /*forceEditable=*/false).readingMode);
    EXPECT_FALSE(appearance(notes, false, /*forceEditable=*/true).readingMode);
    settings->setReadingMode(false);
    EXPECT_FALSE(appearance(notes, false, false).readingMode);
}

TEST_F(EditorArgumentsTest, SizePassesThrough) {
    settings->setEditorFontSize(19.5);
    EXPECT_EQ(appearance(notes).fontSize, 19.5);
}

TEST_F(EditorArgumentsTest, FontListsAreTheTablesVerbatim) {
    using model::CodeFontChoice;
    using model::CodeFontPreference;
    using model::EditorFontChoice;
    using model::EditorFontPreference;
    // The expected strings are CSS font lists, in which the app default is the same as avenirNext.
    // A family given by name is followed by sans-serif whatever its own style, as DejaVu Serif
    // shows, and quotes inside a name are escaped with a backslash so that they cannot end the
    // string early.
    const std::pair<EditorFontPreference, const char*> prose[] = {
        {EditorFontPreference::custom(EditorFontChoice::system),
         "-apple-system, BlinkMacSystemFont, system-ui, sans-serif"},
        {EditorFontPreference::custom(EditorFontChoice::helveticaNeue), "\"Helvetica Neue\", Helvetica, sans-serif"},
        {EditorFontPreference::custom(EditorFontChoice::avenirNext), "\"Avenir Next\", Avenir, sans-serif"},
        {EditorFontPreference::appDefault(), "\"Avenir Next\", Avenir, sans-serif"},
        {EditorFontPreference::custom(EditorFontChoice::charter), "Charter, \"Iowan Old Style\", Georgia, serif"},
        {EditorFontPreference::custom(EditorFontChoice::georgia), "Georgia, \"Times New Roman\", serif"},
        {EditorFontPreference::custom(EditorFontChoice::newYork), "ui-serif, Georgia, serif"},
        {EditorFontPreference::custom(EditorFontChoice::palatino),
         "Palatino, \"Palatino Linotype\", \"Book Antiqua\", serif"},
        // A family installed here, quoted, then the generic family.
        {EditorFontPreference::family("DejaVu Serif"), "\"DejaVu Serif\", sans-serif"},
        {EditorFontPreference::family("A \"B\""), "\"A \\\"B\\\"\", sans-serif"},
    };
    for (const auto& [preference, expected] : prose) {
        settings->setEditorFont(preference);
        EXPECT_EQ(appearance(notes).editorFont, expected);
    }
    // Code lists end in monospace, so a missing font still falls back to one of fixed width. The
    // app default is the same list as sfMono.
    const std::pair<CodeFontPreference, const char*> code[] = {
        {CodeFontPreference::custom(CodeFontChoice::sfMono),
         "\"SFMono-Regular\", \"SF Mono\", ui-monospace, monospace"},
        {CodeFontPreference::appDefault(), "\"SFMono-Regular\", \"SF Mono\", ui-monospace, monospace"},
        {CodeFontPreference::custom(CodeFontChoice::menlo), "Menlo, monospace"},
        {CodeFontPreference::custom(CodeFontChoice::monaco), "Monaco, monospace"},
        {CodeFontPreference::custom(CodeFontChoice::jetBrainsMono), "\"JetBrains Mono\", monospace"},
        {CodeFontPreference::custom(CodeFontChoice::firaCode), "\"Fira Code\", monospace"},
        {CodeFontPreference::custom(CodeFontChoice::sourceCodePro), "\"Source Code Pro\", monospace"},
        {CodeFontPreference::custom(CodeFontChoice::cascadiaCode), "\"Cascadia Code\", monospace"},
        {CodeFontPreference::family("Noto Sans Mono"), "\"Noto Sans Mono\", monospace"},
    };
    for (const auto& [preference, expected] : code) {
        settings->setCodeFont(preference);
        EXPECT_EQ(appearance(script).codeFont, expected);
    }
    EXPECT_EQ(detail::titleEditorFont(EditorFontPreference::appDefault()), EditorFontChoice::avenirNext);
    EXPECT_EQ(detail::titleEditorFont(EditorFontPreference::custom(EditorFontChoice::georgia)),
              EditorFontChoice::georgia);
}

TEST_F(EditorArgumentsTest, TheAppearanceFollowsTheSettingsItReadsAndNothingElse) {
    int changes = 0;
    // The first function is run to record which settings it reads; the second is called when one
    // of those changes. The appearance itself is thrown away, as only the reads matter.
    platform::withObservationTracking([&] { (void)appearance(notes); }, [&] { ++changes; });
    settings->setAutoHideToolbarInSingleTab(false); // not read
    EXPECT_EQ(changes, 0);
    settings->setEditorFontSize(20);
    EXPECT_EQ(changes, 1);
}

TEST_F(EditorArgumentsTest, ALightAppearanceNeverRendersAPDFDark) {
    struct Case {
        AppearanceMode mode;
        bool systemIsDark;
        PDFDarkModePreference preference;
        bool dark;
    };
    // A PDF is dark when the appearance resolves to dark and the preference is not off. So
    // followSystem with a dark system and the app default gives true, while the preference on with
    // a light system gives false: it can prevent darkness but not bring it about.
    const Case cases[] = {
        {AppearanceMode::light, true, PDFDarkModePreference::on, false},
        {AppearanceMode::light, false, PDFDarkModePreference::appDefault, false},
        {AppearanceMode::dark, false, PDFDarkModePreference::off, false},
        {AppearanceMode::dark, false, PDFDarkModePreference::on, true},
        {AppearanceMode::dark, false, PDFDarkModePreference::appDefault, true},
        {AppearanceMode::followSystem, true, PDFDarkModePreference::appDefault, true},
        {AppearanceMode::followSystem, false, PDFDarkModePreference::on, false},
        {AppearanceMode::followSystem, true, PDFDarkModePreference::off, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detail::pdfRendersDark(c.mode, c.systemIsDark, c.preference), c.dark)
            << static_cast<int>(c.mode) << " " << c.systemIsDark << " " << static_cast<int>(c.preference);
    }
}

TEST(FindBarRulesTest, BarsByPresentation) {
    using detail::FindBarPresentation;
    using Bar = std::optional<FindBarPresentation>;
    // An empty optional stands for no bar. The second argument says whether the file is HTML; when
    // it is false the display mode has no say, so the next line gets its bar even with preview
    // set.
    EXPECT_EQ(detail::editorFindBar(FindMode::hidden, false, HTMLDisplayMode::code), Bar());
    EXPECT_EQ(detail::editorFindBar(FindMode::find, false, HTMLDisplayMode::preview), Bar({FindMode::find, 32}));
    EXPECT_EQ(detail::editorFindBar(FindMode::replace, false, HTMLDisplayMode::code), Bar({FindMode::replace, 60}));
    EXPECT_EQ(detail::editorFindBar(FindMode::replace, true, HTMLDisplayMode::code), Bar({FindMode::replace, 60}));
    // In an HTML file whose preview shows, the editor layer's bar is hidden...
    EXPECT_EQ(detail::editorFindBar(FindMode::replace, true, HTMLDisplayMode::preview), Bar());
    // ...and the preview shows a find-only bar of 32.
    EXPECT_EQ(detail::htmlPreviewFindBar(FindMode::replace, HTMLDisplayMode::preview), Bar({FindMode::find, 32}));
    EXPECT_EQ(detail::htmlPreviewFindBar(FindMode::find, HTMLDisplayMode::preview), Bar({FindMode::find, 32}));
    EXPECT_EQ(detail::htmlPreviewFindBar(FindMode::hidden, HTMLDisplayMode::preview), Bar());
    EXPECT_EQ(detail::htmlPreviewFindBar(FindMode::find, HTMLDisplayMode::code), Bar());
    EXPECT_EQ(detail::pdfFindBar(FindMode::hidden), Bar());
    EXPECT_EQ(detail::pdfFindBar(FindMode::replace), Bar({FindMode::replace, 60}));
}

TEST(FindBarRulesTest, ReplaceFallsBackToFindInTheHTMLPreview) {
    using detail::DisplayModeChangeReaction;
    // The mode is changed only when the preview shows and both mode arguments are replace. An
    // empty result means there is no new mode to set, so a mode that is already find is not set
    // again.
    EXPECT_EQ(detail::clampedFindModeInPreview(HTMLDisplayMode::preview, FindMode::replace, FindMode::replace),
              FindMode::find);
    EXPECT_EQ(detail::clampedFindModeInPreview(HTMLDisplayMode::preview, FindMode::replace, FindMode::find),
              std::nullopt);
    EXPECT_EQ(detail::clampedFindModeInPreview(HTMLDisplayMode::code, FindMode::replace, FindMode::replace),
              std::nullopt);
    EXPECT_EQ(detail::clampedFindModeInPreview(HTMLDisplayMode::preview, FindMode::find, FindMode::find), std::nullopt);

    // The first field is the mode to change to, if there is one. The second is true when the find
    // mode is find or replace, for preview and code alike, and false when it is hidden.
    EXPECT_EQ(detail::htmlDisplayModeChangeReaction(HTMLDisplayMode::preview, FindMode::replace),
              (DisplayModeChangeReaction{FindMode::find, true}));
    EXPECT_EQ(detail::htmlDisplayModeChangeReaction(HTMLDisplayMode::preview, FindMode::find),
              (DisplayModeChangeReaction{std::nullopt, true}));
    EXPECT_EQ(detail::htmlDisplayModeChangeReaction(HTMLDisplayMode::code, FindMode::replace),
              (DisplayModeChangeReaction{std::nullopt, true}));
    EXPECT_EQ(detail::htmlDisplayModeChangeReaction(HTMLDisplayMode::preview, FindMode::hidden),
              (DisplayModeChangeReaction{std::nullopt, false}));
}

} // namespace editorArgumentsTests
