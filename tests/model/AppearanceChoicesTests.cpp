#include <gtest/gtest.h>

#include "model/AppearanceChoices.h"
#include "model/FontChoices.h"
#include <nlohmann/json.hpp>

namespace appearanceChoicesTests {

using namespace penvarro::model;

TEST(AppearanceChoicesTests, RawValuesAndThemeIdentifiers) {
    EXPECT_EQ(allCases<LightCodeTheme>().size(), 5u);
    EXPECT_EQ(allCases<DarkCodeTheme>().size(), 8u);
    EXPECT_EQ(rawValue(DarkCodeTheme::tokyoNight), "tokyo-night");
    EXPECT_EQ(rawValue(LightCodeTheme::penvarroLight), "penvarro-light");
    EXPECT_EQ(fromRawValue<AppearanceMode>("Dark"), std::nullopt);
    EXPECT_EQ(editorThemeID(MdThemeChoice::defaultTheme, true), "default");
    EXPECT_EQ(editorThemeID(MdThemeChoice::defaultTheme, false), "default");
    EXPECT_EQ(editorThemeID(MdThemeChoice::inkBlue, false), "ink-blue-light");
    EXPECT_EQ(editorThemeID(MdThemeChoice::inkBlue, true), "ink-blue-dark");
    EXPECT_EQ(editorThemeID(MdThemeChoice::forest, true), "forest-dark");
    EXPECT_EQ(nlohmann::json(DiffViewStyle::inline_), "inline");
    EXPECT_THROW(nlohmann::json("sideways").get<DiffViewStyle>(), DecodingError);
}

TEST(AppearanceChoicesTests, FontPreferences) {
    auto appDefault = EditorFontPreference::appDefault();
    auto avenir = EditorFontPreference::custom(EditorFontChoice::avenirNext);
    EXPECT_EQ(appDefault.cssFontStack(), avenir.cssFontStack());
    EXPECT_NE(appDefault, avenir);
    EXPECT_NE(std::hash<EditorFontPreference>()(appDefault), std::hash<EditorFontPreference>()(avenir));
    EXPECT_NE(CodeFontPreference::appDefault(), CodeFontPreference::custom(CodeFontChoice::sfMono));
    EXPECT_EQ(CodeFontPreference::appDefault().cssFontStack(),
              "\"SFMono-Regular\", \"SF Mono\", ui-monospace, monospace");
    EXPECT_EQ(EditorFontPreference::custom(EditorFontChoice::palatino).cssFontStack(),
              "Palatino, \"Palatino Linotype\", \"Book Antiqua\", serif");
    EXPECT_EQ(displayName(EditorFontChoice::avenirNext), "Avenir Next (Default)");
    EXPECT_EQ(displayName(CodeFontChoice::sfMono), "SF Mono (Default)");
}

TEST(AppearanceChoicesTests, FontPreferenceJSON) {
    using J = nlohmann::json;
    EXPECT_EQ(EditorFontPreference::fromJSON(J::parse(R"({"kind":"default","font":"georgia"})")),
              EditorFontPreference::appDefault());
    EXPECT_EQ(EditorFontPreference::fromJSON(J::parse(R"("georgia")")),
              EditorFontPreference::custom(EditorFontChoice::georgia));
    EXPECT_EQ(EditorFontPreference::fromJSON(J::parse(R"("system")")), EditorFontPreference::appDefault());
    EXPECT_EQ(CodeFontPreference::fromJSON(J::parse(R"("sf-mono")")), CodeFontPreference::appDefault());
    EXPECT_EQ(CodeFontPreference::fromJSON(J::parse(R"({"kind":"custom","font":"fira-code"})")),
              CodeFontPreference::custom(CodeFontChoice::firaCode));
    EXPECT_EQ(EditorFontPreference::custom(EditorFontChoice::newYork).toJSON().dump(),
              R"({"font":"new-york","kind":"custom"})");
    EXPECT_EQ(EditorFontPreference::appDefault().toJSON().dump(), R"({"kind":"default"})");

    struct Case {
        const char* json;
        DecodingError::Kind kind;
        std::string message;
    };
    const Case cases[] = {
        {R"({"kind":"custom"})", DecodingError::Kind::keyNotFound, ""},
        {R"({"font":"georgia"})", DecodingError::Kind::keyNotFound, ""},
        {R"({"kind":"other"})", DecodingError::Kind::dataCorrupted, ""},
        {R"({"kind":"custom","font":"comic"})", DecodingError::Kind::dataCorrupted, ""},
        {R"("comic-sans")", DecodingError::Kind::dataCorrupted, "Unknown editor font preference: comic-sans"},
        {"12", DecodingError::Kind::typeMismatch, ""},
    };
    for (const auto& c : cases) {
        try {
            (void)EditorFontPreference::fromJSON(J::parse(c.json));
            ADD_FAILURE() << c.json << " decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.json;
            if (!c.message.empty()) {
                EXPECT_EQ(error.what(), c.message);
            }
        }
    }
    try {
        (void)CodeFontPreference::fromJSON(J::parse(R"("courier")"));
        ADD_FAILURE();
    } catch (const DecodingError& error) {
        EXPECT_STREQ(error.what(), "Unknown code font preference: courier");
    }
}

TEST(AppearanceChoicesTests, PickerOrdersAndAvailableCodeFonts) {
    EXPECT_EQ(editorFontsOrderedForPicker(),
              (std::vector<EditorFontChoice>{EditorFontChoice::avenirNext, EditorFontChoice::system,
                                             EditorFontChoice::helveticaNeue, EditorFontChoice::charter,
                                             EditorFontChoice::georgia, EditorFontChoice::newYork,
                                             EditorFontChoice::palatino}));
    auto builtIn = availableCodeFontChoices(std::vector<std::string>{});
    EXPECT_EQ(builtIn,
              (std::vector<CodeFontChoice>{CodeFontChoice::sfMono, CodeFontChoice::menlo, CodeFontChoice::monaco}));
    EXPECT_EQ(codeFontsOrderedForPicker(builtIn), builtIn);
    EXPECT_EQ(codeFontsOrderedForPicker({CodeFontChoice::menlo}),
              (std::vector<CodeFontChoice>{CodeFontChoice::sfMono, CodeFontChoice::menlo}));
    EXPECT_EQ(codeFontsOrderedForPicker({}), std::vector<CodeFontChoice>{CodeFontChoice::sfMono});
    auto some = availableCodeFontChoices({"Cascadia Code", "fira code", "JetBrains Mono", "DejaVu Sans"});
    EXPECT_EQ(some, (std::vector<CodeFontChoice>{CodeFontChoice::sfMono, CodeFontChoice::menlo, CodeFontChoice::monaco,
                                                 CodeFontChoice::jetBrainsMono, CodeFontChoice::cascadiaCode}));
    // The installed list comes from fontconfig; the three built-in fonts are always there.
    auto installed = availableCodeFontChoices();
    ASSERT_GE(installed.size(), 3u);
    EXPECT_EQ(installed[0], CodeFontChoice::sfMono);
}

} // namespace appearanceChoicesTests
