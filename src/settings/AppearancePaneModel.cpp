/*
 * Supplies the Appearance pane's pickers with value and label pairs, and translates between a
 * stored font preference and the plain family name a picker works with. In that exchange an empty
 * string stands for the application default. Reading goes through shown() and writing through
 * picked(), with the public overloads for editor and code fonts forwarding to these templates. The
 * key functions at the end wrap both directions as getter and setter over the settings, which must
 * outlive the keys.
 */
#include "settings/AppearancePaneModel.h"

#include <cmath>

#include <algorithm>

namespace penvarro::settings {

namespace {

// These two only label the first entry of the font pickers; choosing that entry stores the
// application default, not one of these values.
constexpr auto defaultEditorFont = model::EditorFontChoice::avenirNext;
constexpr auto defaultCodeFont = model::CodeFontChoice::sfMono;

} // namespace

const AppearancePaneModel::Options<model::AppearanceMode>& AppearancePaneModel::modeOptions() {
    // Built on first use and kept until the program ends, so the returned reference stays good.
    static const Options<model::AppearanceMode> options = {
        {model::AppearanceMode::followSystem, "Follow System"},
        {model::AppearanceMode::light, "Always Light"},
        {model::AppearanceMode::dark, "Always Dark"},
    };
    return options;
}

namespace {

// Puts the default entry first, with an empty value, then one entry for each family that
// pickerFontFamilies returns, its name serving as both value and label. The flag is handed on to
// that function.
template <class Choice>
AppearancePaneModel::Options<std::string> fontOptions(Choice defaultChoice,
                                                      const std::vector<model::InstalledFontFamily>& installed,
                                                      bool monospaceOnly) {
    AppearancePaneModel::Options<std::string> options;
    // The default named by the font the editor actually draws for it on this system.
    options.emplace_back(std::string(), model::fontPickerLabel(
                                            defaultChoice, model::usedFontFamily(model::cssFontStack(defaultChoice))));
    for (auto& name : model::pickerFontFamilies(installed, monospaceOnly)) options.emplace_back(name, name);
    return options;
}

// An empty `drawn`, the default argument, means the lookup on this system; passing a function
// makes the answer independent of the installed fonts.
std::string drawnWith(std::string_view stack, const AppearancePaneModel::DrawnFamily& drawn) {
    return drawn ? drawn(stack) : model::usedFontFamily(stack);
}

// A chosen family is returned by its stored name without asking which font answers for it, so it
// reads the same where that family is not installed. Only the remaining case needs a font lookup.
template <class Preference>
std::string shown(const Preference& preference, const AppearancePaneModel::DrawnFamily& drawn) {
    if (preference.isAppDefault()) return {};
    if (preference.isFamily()) return preference.familyName();
    // An older named choice shows as what stands in for it here.
    return drawnWith(preference.cssFontStack(), drawn);
}

// Takes a picker's value back to a preference. Suppose an older named choice is drawn here with
// "Noto Sans": picking "Noto Sans" returns the stored choice unchanged, picking "Cantarell" gives
// that family, and an empty name gives the application default. The `drawn` passed must be the one
// the picker's text was made with, or the comparison would miss what was displayed.
template <class Preference>
Preference picked(const Preference& current, const std::string& name, const AppearancePaneModel::DrawnFamily& drawn) {
    if (name.empty()) return Preference::appDefault();
    if (current.isCustom() && shown(current, drawn) == name) return current;
    return Preference::family(name);
}

} // namespace

AppearancePaneModel::Options<std::string> AppearancePaneModel::editorFontOptions(
    const std::vector<model::InstalledFontFamily>& installed) {
    return fontOptions(defaultEditorFont, installed, false);
}

AppearancePaneModel::Options<std::string> AppearancePaneModel::codeFontOptions(
    const std::vector<model::InstalledFontFamily>& installed) {
    return fontOptions(defaultCodeFont, installed, true);
}

const AppearancePaneModel::Options<model::LightCodeTheme>& AppearancePaneModel::lightThemeOptions() {
    static const Options<model::LightCodeTheme> options = {
        {model::LightCodeTheme::githubLight, "GitHub Light"},
        {model::LightCodeTheme::solarizedLight, "Solarized Light"},
        {model::LightCodeTheme::materialLight, "Material Light"},
        {model::LightCodeTheme::tokyoNightLight, "Tokyo Night Light"},
        {model::LightCodeTheme::penvarroLight, "Penvarro Light"},
    };
    return options;
}

const AppearancePaneModel::Options<model::DarkCodeTheme>& AppearancePaneModel::darkThemeOptions() {
    static const Options<model::DarkCodeTheme> options = {
        {model::DarkCodeTheme::githubDark, "GitHub Dark"},
        {model::DarkCodeTheme::oneDark, "One Dark"},
        {model::DarkCodeTheme::solarizedDark, "Solarized Dark"},
        {model::DarkCodeTheme::nord, "Nord"},
        {model::DarkCodeTheme::dracula, "Dracula"},
        {model::DarkCodeTheme::materialDark, "Material Dark"},
        {model::DarkCodeTheme::tokyoNight, "Tokyo Night"},
        {model::DarkCodeTheme::penvarroDark, "Penvarro Dark"},
    };
    return options;
}

const AppearancePaneModel::Options<model::MdThemeChoice>& AppearancePaneModel::markdownThemeOptions() {
    static const Options<model::MdThemeChoice> options = {
        {model::MdThemeChoice::defaultTheme, "Default"},
        {model::MdThemeChoice::inkBlue, "Ink Blue"},
        {model::MdThemeChoice::forest, "Forest"},
    };
    return options;
}

std::string AppearancePaneModel::shownFont(const model::EditorFontPreference& preference, const DrawnFamily& drawn) {
    return shown(preference, drawn);
}

std::string AppearancePaneModel::shownFont(const model::CodeFontPreference& preference, const DrawnFamily& drawn) {
    return shown(preference, drawn);
}

model::EditorFontPreference AppearancePaneModel::pickedFont(const model::EditorFontPreference& current,
                                                            const std::string& name, const DrawnFamily& drawn) {
    return picked(current, name, drawn);
}

model::CodeFontPreference AppearancePaneModel::pickedFont(const model::CodeFontPreference& current,
                                                          const std::string& name, const DrawnFamily& drawn) {
    return picked(current, name, drawn);
}

SettingKey<std::string> AppearancePaneModel::editorFontKey(model::AppearanceSettings& settings) {
    // Both lambdas leave `drawn` empty, so the name compared on writing is resolved the same way
    // as the name shown on reading. The setter is called even when pickedFont returns the current
    // preference.
    return {[&settings] { return shownFont(settings.editorFont()); },
            [&settings](const std::string& name) { settings.setEditorFont(pickedFont(settings.editorFont(), name)); }};
}

SettingKey<std::string> AppearancePaneModel::codeFontKey(model::AppearanceSettings& settings) {
    return {[&settings] { return shownFont(settings.codeFont()); },
            [&settings](const std::string& name) { settings.setCodeFont(pickedFont(settings.codeFont(), name)); }};
}

SettingKey<double> AppearancePaneModel::textSizeKey(model::AppearanceSettings& settings) {
    return {[&settings] { return settings.editorFontSize(); },
            [&settings](const double& value) {
                // A slider can deliver fractions: 15.4 becomes 15 and 15.6 becomes 16. With 15
                // stored, 15.4 writes nothing, so a drag reaches the setter only when the rounded
                // size changes.
                const double points = std::round(value);
                if (points != settings.editorFontSize()) settings.setEditorFontSize(points);
            }};
}

} // namespace penvarro::settings
