#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/RawValueEnum.h"

namespace penvarro::model {

// Font for prose.
enum class EditorFontChoice { system, helveticaNeue, avenirNext, charter, georgia, newYork, palatino };
PENVARRO_RAW_VALUE_ENUM(EditorFontChoice, {EditorFontChoice::system, "system"},
                        {EditorFontChoice::helveticaNeue, "helvetica-neue"},
                        {EditorFontChoice::avenirNext, "avenir-next"}, {EditorFontChoice::charter, "charter"},
                        {EditorFontChoice::georgia, "georgia"}, {EditorFontChoice::newYork, "new-york"},
                        {EditorFontChoice::palatino, "palatino"})

// Font for code and source text.
enum class CodeFontChoice { sfMono, menlo, monaco, jetBrainsMono, firaCode, sourceCodePro, cascadiaCode };
PENVARRO_RAW_VALUE_ENUM(CodeFontChoice, {CodeFontChoice::sfMono, "sf-mono"}, {CodeFontChoice::menlo, "menlo"},
                        {CodeFontChoice::monaco, "monaco"}, {CodeFontChoice::jetBrainsMono, "jetbrains-mono"},
                        {CodeFontChoice::firaCode, "fira-code"}, {CodeFontChoice::sourceCodePro, "source-code-pro"},
                        {CodeFontChoice::cascadiaCode, "cascadia-code"})

std::string_view displayName(EditorFontChoice choice);
std::string_view displayName(CodeFontChoice choice);
// The fixed CSS font-family value of a choice.
std::string_view cssFontStack(EditorFontChoice choice);
std::string_view cssFontStack(CodeFontChoice choice);

// The font family names fontconfig reports.
std::vector<std::string> installedFontFamilies();

// The family names of a CSS font-family value, in order, without quotes ("\"Avenir Next\",
// Avenir, sans-serif" gives Avenir Next, Avenir, sans-serif).
std::vector<std::string> cssFontFamilies(std::string_view cssStack);
// The family the editor page draws `cssStack` with: the first named family `installed` answers
// for (the family it has for that name), else the family it gives the first generic one
// (sans-serif, serif, monospace; system-ui counts as sans-serif). Names the engine here does
// not know (-apple-system, BlinkMacSystemFont, ui-monospace, ui-serif, ...) are passed over.
// Empty when nothing answers.
std::string usedFontFamily(std::string_view cssStack,
                           const std::function<std::optional<std::string>(const std::string& family)>& installed);
// The same with fontconfig's answers, as the web engine takes them: a named family counts when
// fontconfig has it or a font it binds to that name (a metric-compatible alias); a generic one
// gets fontconfig's choice.
std::string usedFontFamily(std::string_view cssStack);
// What the settings window calls a choice where its font is `used`: the choice's own name when
// a font its stack names is the one drawn (or nothing is known), else the font actually drawn, beside the
// choice's name ("Georgia (Liberation Serif)"), as the default ("DejaVu Sans (Default)") or as
// the system's ("System (DejaVu Sans)").
std::string fontPickerLabel(EditorFontChoice choice, const std::string& used);
std::string fontPickerLabel(CodeFontChoice choice, const std::string& used);

// A font family installed on this system, as the toolkit's font map lists it.
struct InstalledFontFamily {
    std::string name;
    bool monospace = false;

    bool operator==(const InstalledFontFamily&) const = default;
};

// What a font picker lists of `installed`: every family (only the monospaced ones for code) once,
// without the toolkit's own generic names (Sans, Serif, Monospace, System-ui), sorted by name
// without letter case.
std::vector<std::string> pickerFontFamilies(const std::vector<InstalledFontFamily>& installed, bool monospaceOnly);

// `family` as one CSS string: a family name comes from outside (the fonts installed, the
// settings file), so quotes, backslashes and control characters are escaped and it can never
// end the string or the declaration it stands in.
std::string cssQuotedFamily(std::string_view family);

// A stored font setting: the application's default font, one of the older named choices
// (`Choice`: EditorFontChoice or CodeFontChoice) that earlier settings files name, or a family
// installed here, by its name.
template <typename Choice>
class FontPreference {
public:
    // The application default.
    FontPreference() = default;
    static FontPreference appDefault() { return FontPreference(); }
    static FontPreference custom(Choice choice) { return FontPreference(choice); }
    // An installed family; `name` is not empty.
    static FontPreference family(std::string name) {
        FontPreference preference;
        preference.kind_ = Kind::family;
        preference.familyName_ = std::move(name);
        return preference;
    }

    bool isAppDefault() const { return kind_ == Kind::appDefault; }
    // One of the older named choices.
    bool isCustom() const { return kind_ == Kind::custom; }
    bool isFamily() const { return kind_ == Kind::family; }
    // The carried choice; meaningful only for custom preferences.
    Choice choice() const { return choice_; }
    // The family's name; empty unless isFamily().
    const std::string& familyName() const { return familyName_; }

    // The CSS font-family value; the default stands for avenirNext (prose) or sfMono (code); a
    // family is named quoted, then the generic family of its kind (sans-serif or monospace)
    // for a family no longer installed.
    std::string cssFontStack() const;

    bool operator==(const FontPreference& other) const {
        if (kind_ != other.kind_) return false;
        if (kind_ == Kind::custom) return choice_ == other.choice_;
        return kind_ != Kind::family || familyName_ == other.familyName_;
    }

    // JSON: {"kind": "default"}, {"kind": "custom", "font": raw value} or {"kind": "family",
    // "name": family name}. A bare raw-value string (the older form) is accepted on reading.
    // Throws DecodingError.
    nlohmann::json toJSON() const;
    static FontPreference fromJSON(const nlohmann::json& json);

private:
    enum class Kind { appDefault, custom, family };

    explicit FontPreference(Choice choice) : kind_(Kind::custom), choice_(choice) {}

    Kind kind_ = Kind::appDefault;
    Choice choice_{};
    std::string familyName_;
};

using EditorFontPreference = FontPreference<EditorFontChoice>;
using CodeFontPreference = FontPreference<CodeFontChoice>;

extern template class FontPreference<EditorFontChoice>;
extern template class FontPreference<CodeFontChoice>;

template <typename Choice>
void to_json(nlohmann::json& json, const FontPreference<Choice>& preference) {
    json = preference.toJSON();
}
template <typename Choice>
void from_json(const nlohmann::json& json, FontPreference<Choice>& preference) {
    preference = FontPreference<Choice>::fromJSON(json);
}

} // namespace penvarro::model

template <typename Choice>
struct std::hash<penvarro::model::FontPreference<Choice>> {
    std::size_t operator()(const penvarro::model::FontPreference<Choice>& preference) const {
        if (preference.isAppDefault()) return std::hash<int>()(0);
        if (preference.isFamily())
            return std::hash<int>()(2) * 31 + std::hash<std::string_view>()(preference.familyName());
        return std::hash<int>()(1) * 31 + std::hash<std::string_view>()(penvarro::model::rawValue(preference.choice()));
    }
};
