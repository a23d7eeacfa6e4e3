#include "settings/AppearancePaneModel.h"

#include <cmath>

#include <algorithm>

namespace penvarro::settings {

namespace {

constexpr auto defaultEditorFont = model::EditorFontChoice::avenirNext;
constexpr auto defaultCodeFont = model::CodeFontChoice::sfMono;

} // namespace

const AppearancePaneModel::Options<model::AppearanceMode>& AppearancePaneModel::modeOptions() {
    static const Options<model::AppearanceMode> options = {
        {model::AppearanceMode::followSystem, "Follow System"},
        {model::AppearanceMode::light, "Always Light"},
        {model::AppearanceMode::dark, "Always Dark"},
    };
    return options;
}

AppearancePaneModel::Options<model::EditorFontChoice> AppearancePaneModel::editorFontOptions() {
    Options<model::EditorFontChoice> options;
    // Each named by the font the editor actually draws on this system.
    for (auto font : model::editorFontsOrderedForPicker())
        options.emplace_back(font, model::fontPickerLabel(font, model::usedFontFamily(model::cssFontStack(font))));
    return options;
}

AppearancePaneModel::Options<model::CodeFontChoice> AppearancePaneModel::codeFontOptions(
    const std::vector<model::CodeFontChoice>& available) {
    Options<model::CodeFontChoice> options;
    for (auto font : model::codeFontsOrderedForPicker(available))
        options.emplace_back(font, model::fontPickerLabel(font, model::usedFontFamily(model::cssFontStack(font))));
    return options;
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

model::EditorFontChoice AppearancePaneModel::shownFont(const model::EditorFontPreference& preference) {
    return preference.isAppDefault() ? defaultEditorFont : preference.choice();
}

model::CodeFontChoice AppearancePaneModel::shownFont(const model::CodeFontPreference& preference) {
    return preference.isAppDefault() ? defaultCodeFont : preference.choice();
}

model::EditorFontPreference AppearancePaneModel::pickedFont(const model::EditorFontPreference& current,
                                                            model::EditorFontChoice picked) {
    if (picked == defaultEditorFont && current.isAppDefault()) return current;
    return model::EditorFontPreference::custom(picked);
}

model::CodeFontPreference AppearancePaneModel::pickedFont(const model::CodeFontPreference& current,
                                                          model::CodeFontChoice picked) {
    if (picked == defaultCodeFont && current.isAppDefault()) return current;
    return model::CodeFontPreference::custom(picked);
}

double AppearancePaneModel::tickPosition(double width) {
    return knobInset + std::max(width - 2 * knobInset, 0.0) * defaultTickFraction;
}

SettingKey<model::EditorFontChoice> AppearancePaneModel::editorFontKey(model::AppearanceSettings& settings) {
    return {[&settings] { return shownFont(settings.editorFont()); },
            [&settings](const model::EditorFontChoice& picked) {
                settings.setEditorFont(pickedFont(settings.editorFont(), picked));
            }};
}

SettingKey<model::CodeFontChoice> AppearancePaneModel::codeFontKey(model::AppearanceSettings& settings) {
    return {[&settings] { return shownFont(settings.codeFont()); },
            [&settings](const model::CodeFontChoice& picked) {
                settings.setCodeFont(pickedFont(settings.codeFont(), picked));
            }};
}

SettingKey<double> AppearancePaneModel::textSizeKey(model::AppearanceSettings& settings) {
    return {[&settings] { return settings.editorFontSize(); },
            [&settings](const double& value) {
                const double points = std::round(value);
                if (points != settings.editorFontSize()) settings.setEditorFontSize(points);
            }};
}

} // namespace penvarro::settings
