/*
 * Pins the appearance settings as they are stored, read back and turned into CSS. A font
 * preference is the app default, a built-in choice or an installed family, and the tests follow it
 * from JSON to a CSS font stack, then to the family really drawn and the label in the picker. The
 * stored strings act as a file format, so a changed raw value would make existing settings
 * unreadable. Quoting a family name and parsing a stack are checked against each other, because
 * one must undo the other.
 */
#include <gtest/gtest.h>

#include "model/AppearanceChoices.h"
#include "model/FontChoices.h"
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace appearanceChoicesTests {

using namespace penvarro::model;

TEST(AppearanceChoicesTests, RawValuesAndThemeIdentifiers) {
    EXPECT_EQ(allCases<LightCodeTheme>().size(), 5u);
    EXPECT_EQ(allCases<DarkCodeTheme>().size(), 8u);
    EXPECT_EQ(rawValue(DarkCodeTheme::tokyoNight), "tokyo-night");
    EXPECT_EQ(rawValue(LightCodeTheme::penvarroLight), "penvarro-light");
    // A name that is no raw value gives nullopt here, whereas decoding an unknown value from JSON,
    // at the end of this test, throws.
    EXPECT_EQ(fromRawValue<AppearanceMode>("Dark"), std::nullopt);
    // The default theme has one ID for both appearances. The others get a suffix from the flag,
    // where true means dark: inkBlue becomes ink-blue-dark or ink-blue-light.
    EXPECT_EQ(editorThemeID(MdThemeChoice::defaultTheme, true), "default");
    EXPECT_EQ(editorThemeID(MdThemeChoice::defaultTheme, false), "default");
    EXPECT_EQ(editorThemeID(MdThemeChoice::inkBlue, false), "ink-blue-light");
    EXPECT_EQ(editorThemeID(MdThemeChoice::inkBlue, true), "ink-blue-dark");
    EXPECT_EQ(editorThemeID(MdThemeChoice::forest, true), "forest-dark");
    // The underscore is there only because inline is a C++ keyword; it must not reach the stored
    // text.
    EXPECT_EQ(nlohmann::json(DiffViewStyle::inline_), "inline");
    EXPECT_THROW(nlohmann::json("sideways").get<DiffViewStyle>(), DecodingError);
}

TEST(AppearanceChoicesTests, FontPreferences) {
    auto appDefault = EditorFontPreference::appDefault();
    auto avenir = EditorFontPreference::custom(EditorFontChoice::avenirNext);
    // The same stack but different values: the stack cannot tell a user who picked Avenir Next
    // from one who left the default, so equality and the hash have to take the kind into account.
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
    // With kind default a font entry is ignored, not refused, and does not turn the preference
    // into a custom one.
    EXPECT_EQ(EditorFontPreference::fromJSON(J::parse(R"({"kind":"default","font":"georgia"})")),
              EditorFontPreference::appDefault());
    EXPECT_EQ(EditorFontPreference::fromJSON(J::parse(R"("georgia")")),
              EditorFontPreference::custom(EditorFontChoice::georgia));
    // As a bare string, system means the app default and not EditorFontChoice::system. The bare
    // sf-mono does the same for code fonts.
    EXPECT_EQ(EditorFontPreference::fromJSON(J::parse(R"("system")")), EditorFontPreference::appDefault());
    EXPECT_EQ(CodeFontPreference::fromJSON(J::parse(R"("sf-mono")")), CodeFontPreference::appDefault());
    EXPECT_EQ(CodeFontPreference::fromJSON(J::parse(R"({"kind":"custom","font":"fira-code"})")),
              CodeFontPreference::custom(CodeFontChoice::firaCode));
    // nlohmann::json keeps object keys sorted by name, so font comes before kind in the text
    // whatever order they were set in.
    EXPECT_EQ(EditorFontPreference::custom(EditorFontChoice::newYork).toJSON().dump(),
              R"({"font":"new-york","kind":"custom"})");
    EXPECT_EQ(EditorFontPreference::appDefault().toJSON().dump(), R"({"kind":"default"})");

    // Each refusal says in its text what is wrong.
    const std::pair<const char*, std::string> cases[] = {
        {R"({"kind":"custom"})", R"(No value associated with key "font")"},
        {R"({"font":"georgia"})", R"(No value associated with key "kind")"},
        {R"({"kind":"other"})", "Cannot initialize Kind from invalid String value other"},
        {R"({"kind":"custom","font":"comic"})", "from invalid String value comic"},
        {R"("comic-sans")", "Unknown editor font preference: comic-sans"},
        {"12", "Expected to decode String but found another value"},
    };
    // The expected text is searched for inside the message, so a row may give only the telling
    // part; the comic row leaves out the name of the type.
    for (const auto& [json, message] : cases) {
        try {
            (void)EditorFontPreference::fromJSON(J::parse(json));
            // Reached only if nothing was thrown. An exception of another type is not caught here
            // and fails the test by itself.
            ADD_FAILURE() << json << " decoded";
        } catch (const DecodingError& error) {
            EXPECT_NE(std::string_view(error.what()).find(message), std::string_view::npos)
                << json << ": " << error.what();
        }
    }
    try {
        (void)CodeFontPreference::fromJSON(J::parse(R"("courier")"));
        ADD_FAILURE();
    } catch (const DecodingError& error) {
        EXPECT_STREQ(error.what(), "Unknown code font preference: courier");
    }
}

// A family installed here is stored by its name and comes back the same, whatever the name
// holds; every form earlier settings files wrote still reads as it did and is written back
// unchanged.
TEST(AppearanceChoicesTests, FamilyPreferencesRoundTripBesideTheOlderForms) {
    using J = nlohmann::json;
    // The third kind holds a free name in place of a built-in choice, so isCustom is false for it
    // as well as isAppDefault.
    const auto serif = EditorFontPreference::family("DejaVu Serif");
    EXPECT_EQ(serif.toJSON().dump(), R"({"kind":"family","name":"DejaVu Serif"})");
    EXPECT_TRUE(serif.isFamily());
    EXPECT_FALSE(serif.isAppDefault());
    EXPECT_FALSE(serif.isCustom());
    // The generic family at the end comes from the type of preference and not from the name: even
    // DejaVu Serif is followed by sans-serif, and any code font by monospace.
    EXPECT_EQ(serif.cssFontStack(), "\"DejaVu Serif\", sans-serif");
    EXPECT_EQ(CodeFontPreference::family("Noto Mono").cssFontStack(), "\"Noto Mono\", monospace");
    EXPECT_NE(serif, EditorFontPreference::family("DejaVu Sans"));
    EXPECT_NE(serif, EditorFontPreference::appDefault());
    EXPECT_NE(std::hash<EditorFontPreference>()(serif), std::hash<EditorFontPreference>()(EditorFontPreference()));
    // Quotes, a backslash, non-ASCII letters and a line break each need care in JSON or in CSS.
    // Going through dump and parse puts the JSON escaping to the test too.
    for (const std::string name : {"DejaVu Serif", "Noto \"Sans\" CJK", "Back\\slash", "Ünïcödé Sans", "a\nb"}) {
        const auto preference = CodeFontPreference::family(name);
        EXPECT_EQ(CodeFontPreference::fromJSON(J::parse(preference.toJSON().dump())), preference) << name;
        // The stack names the family as written, whatever it holds, then the generic family.
        EXPECT_EQ(cssFontFamilies(preference.cssFontStack()), (std::vector<std::string>{name, "monospace"})) << name;
    }

    // Every older stored name reads, maps to the same stack as before and is written back as it was.
    for (auto choice : allCases<EditorFontChoice>()) {
        // Built by hand and not with toJSON, so that reading and writing cannot change together
        // unnoticed.
        const auto stored = J{{"kind", "custom"}, {"font", std::string(rawValue(choice))}};
        const auto read = EditorFontPreference::fromJSON(stored);
        EXPECT_EQ(read, EditorFontPreference::custom(choice));
        EXPECT_EQ(read.toJSON(), stored);
        EXPECT_EQ(read.cssFontStack(), cssFontStack(choice));
        // Drawn here by an installed family: the named font, a metric alias or the generic one.
        EXPECT_FALSE(usedFontFamily(read.cssFontStack()).empty()) << rawValue(choice);
    }
    for (auto choice : allCases<CodeFontChoice>()) {
        const auto bare = J(std::string(rawValue(choice)));
        const auto read = CodeFontPreference::fromJSON(bare);
        // sfMono is the one choice whose bare name reads as the app default; menlo, for example,
        // reads as custom(menlo).
        EXPECT_EQ(read, choice == CodeFontChoice::sfMono ? CodeFontPreference() : CodeFontPreference::custom(choice));
        // Only the meaning has to survive here. The written form is not compared with the bare
        // string, as it is with the object form above.
        EXPECT_EQ(CodeFontPreference::fromJSON(read.toJSON()), read);
        // Asks the fonts of the machine running the test, so at least one name in each stack must
        // resolve there.
        EXPECT_FALSE(usedFontFamily(read.cssFontStack()).empty()) << rawValue(choice);
    }

    // These messages are compared whole. A name that is present but empty is refused, and a number
    // is not turned into text.
    const std::pair<const char*, std::string> broken[] = {
        {R"({"kind":"family"})", R"(No value associated with key "name")"},
        {R"({"kind":"family","name":""})", "A font family's name is empty"},
        {R"({"kind":"family","name":12})", R"(Expected a string for "name")"},
    };
    for (const auto& [json, message] : broken) {
        try {
            (void)EditorFontPreference::fromJSON(J::parse(json));
            ADD_FAILURE() << json << " decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.what(), message) << json;
        }
    }
}

// A family name is outside input: quoted, it stays one family in the stack however it is made.
TEST(AppearanceChoicesTests, FamilyNamesAreQuotedSafelyForCSS) {
    // A quote or backslash gets a backslash before it, a control character becomes its hex code
    // and a space, and other characters stay as they are. The space ends the code: a bell followed
    // by 1 is written \7 1, because \71 would read back as the letter q. C++ has the same trap,
    // which is why that literal is split in two.
    const std::pair<std::string, std::string> cases[] = {
        {"DejaVu Serif", R"("DejaVu Serif")"},
        {R"(Evil", serif; } body { color: red)", R"("Evil\", serif; } body { color: red")"},
        {R"(back\slash)", R"("back\\slash")"},
        {"new\nline", "\"new\\a line\""},
        {std::string("tab\tbell\x07"
                     "1"),
         "\"tab\\9 bell\\7 1\""},
        {"Ünïcödé", "\"Ünïcödé\""},
        {"", "\"\""},
    };
    for (const auto& [family, quoted] : cases) {
        EXPECT_EQ(cssQuotedFamily(family), quoted) << family;
        // An empty name still quotes to a pair of quotes, but the parser drops it, so only serif
        // is left.
        const auto expected = family.empty() ? std::vector<std::string>{"serif"}
                                             : std::vector<std::string>{family, "serif"};
        // The parser has to give back the very name that was quoted. The name with the injected
        // rule shows why: were its quote to end the string, the stack would hold more than these
        // two families.
        EXPECT_EQ(cssFontFamilies(cssQuotedFamily(family) + ", serif"), expected) << family;
    }
    // Hex escapes read back as the characters they stand for.
    EXPECT_EQ(cssFontFamilies(R"("\41 b\000042c", \"x)"), (std::vector<std::string>{"AbBc", "\"x"}));
}

TEST(AppearanceChoicesTests, FontStacksResolveToTheFontDrawnAndThePickerNamesIt) {
    EXPECT_EQ(cssFontFamilies("\"Avenir Next\", Avenir, sans-serif"),
              (std::vector<std::string>{"Avenir Next", "Avenir", "sans-serif"}));
    // Unquoted names lose the spaces around them, a comma inside quotes belongs to the name, and
    // the empty entry after the last comma is dropped.
    EXPECT_EQ(cssFontFamilies(" a ,\"b, c\" ,"), (std::vector<std::string>{"a", "b, c"}));
    // A machine with DejaVu for the generic families and Liberation Serif bound to Times New Roman.
    const auto installed = [](const std::string& family) -> std::optional<std::string> {
        if (family == "sans-serif") return "DejaVu Sans";
        if (family == "serif") return "DejaVu Serif";
        if (family == "monospace") return "DejaVu Sans Mono";
        if (family == "Times New Roman") return "Liberation Serif";
        if (family == "Fira Code") return "Fira Code";
        // nullopt sends the search on to the next name in the stack.
        return std::nullopt;
    };
    struct Case {
        std::string_view stack;
        std::string used;
    };
    // The first name that resolves wins, and the result is the family it resolves to, not the name
    // asked for. Georgia itself is unknown here, so its stack goes on to Times New Roman and
    // yields Liberation Serif. The last row has no generic family to fall back on and ends with an
    // empty string.
    const Case stacks[] = {
        {cssFontStack(EditorFontChoice::avenirNext), "DejaVu Sans"},
        {cssFontStack(EditorFontChoice::system), "DejaVu Sans"}, // past -apple-system, at system-ui
        {cssFontStack(EditorFontChoice::georgia), "Liberation Serif"},
        {cssFontStack(EditorFontChoice::newYork), "DejaVu Serif"}, // ui-serif is no name here
        {cssFontStack(CodeFontChoice::sfMono), "DejaVu Sans Mono"},
        {cssFontStack(CodeFontChoice::firaCode), "Fira Code"},
        {"Nothing, \"Nothing Either\"", ""},
    };
    for (const auto& c : stacks) EXPECT_EQ(usedFontFamily(c.stack, installed), c.used) << c.stack;

    // The default choice is labelled with the family really drawn, so Avenir Next is not mentioned
    // when DejaVu Sans takes its place. Other choices keep their own name and add the drawn family
    // in brackets only when it differs.
    EXPECT_EQ(fontPickerLabel(EditorFontChoice::avenirNext, "DejaVu Sans"), "DejaVu Sans (Default)");
    EXPECT_EQ(fontPickerLabel(EditorFontChoice::avenirNext, "Avenir Next"), "Avenir Next (Default)");
    EXPECT_EQ(fontPickerLabel(EditorFontChoice::system, "DejaVu Sans"), "System (DejaVu Sans)");
    EXPECT_EQ(fontPickerLabel(EditorFontChoice::georgia, "Liberation Serif"), "Georgia (Liberation Serif)");
    // The two names are compared without regard to case, otherwise this would read Georgia
    // (georgia).
    EXPECT_EQ(fontPickerLabel(EditorFontChoice::georgia, "georgia"), "Georgia");
    EXPECT_EQ(fontPickerLabel(EditorFontChoice::charter, ""), "Charter") << "nothing known: the choice's name";
    EXPECT_EQ(fontPickerLabel(CodeFontChoice::sfMono, "DejaVu Sans Mono"), "DejaVu Sans Mono (Default)");
    EXPECT_EQ(fontPickerLabel(CodeFontChoice::sfMono, "SF Mono"), "SF Mono (Default)");
    EXPECT_EQ(fontPickerLabel(CodeFontChoice::menlo, "DejaVu Sans Mono"), "Menlo (DejaVu Sans Mono)");
    EXPECT_EQ(fontPickerLabel(CodeFontChoice::firaCode, "Fira Code"), "Fira Code");

    // fontconfig's own answer: a name it does not have falls through to the generic family.
    const auto fallback = usedFontFamily("\"No Such Family Here\", monospace");
    // Which family stands for monospace depends on the machine, so the test asks only that there
    // is one and that it is not the missing name.
    EXPECT_FALSE(fallback.empty());
    EXPECT_NE(fallback, "No Such Family Here");
    // fontconfig's matching offers the nearest font even for an unknown name, so a substitute must
    // be told apart from a real match. Without a generic family in the stack the answer is empty.
    EXPECT_EQ(usedFontFamily("\"No Such Family Here\""), "");
}

} // namespace appearanceChoicesTests
