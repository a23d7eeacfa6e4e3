#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/AppearanceSettings.h"
#include "settings/SettingKey.h"

namespace penvarro::settings {

// The choices of the Appearance pane and their rules: option lists in picker order, how a
// font picker maps the stored preference (the application default or a chosen font), the
// text-size range and where its default mark sits.
class AppearancePaneModel {
public:
    template <class Value>
    using Options = std::vector<std::pair<Value, std::string>>;

    static constexpr double minimumTextSize = 11;
    static constexpr double maximumTextSize = 24;
    static constexpr double textSizeStep = 1;
    static constexpr double defaultTextSize = 15;

    // "Follow System", "Always Light", "Always Dark".
    static const Options<model::AppearanceMode>& modeOptions();
    // The font pickers: the application default first (its value empty, named by the font it
    // draws here), then each family of `installed` by name, as pickerFontFamilies lists them
    // (the monospaced ones for code).
    static Options<std::string> editorFontOptions(const std::vector<model::InstalledFontFamily>& installed);
    static Options<std::string> codeFontOptions(const std::vector<model::InstalledFontFamily>& installed);
    static const Options<model::LightCodeTheme>& lightThemeOptions();
    static const Options<model::DarkCodeTheme>& darkThemeOptions();
    static const Options<model::MdThemeChoice>& markdownThemeOptions();

    // The font draws a CSS font stack with here (its family name; empty when nothing answers).
    using DrawnFamily = std::function<std::string(std::string_view cssStack)>;

    // The family a picker shows for a stored preference: empty for the application default, the
    // family's name, or for one of the older named choices the family it is drawn with here
    // (`drawn`; by default as fontconfig answers the web engine).
    static std::string shownFont(const model::EditorFontPreference& preference, const DrawnFamily& drawn = {});
    static std::string shownFont(const model::CodeFontPreference& preference, const DrawnFamily& drawn = {});
    // The preference after picking `picked` (empty: the default entry): the default entry keeps
    // the application default, and so does picking what an older named choice already shows
    // (the stored choice stays); any other family is stored as picked.
    static model::EditorFontPreference pickedFont(const model::EditorFontPreference& current, const std::string& picked,
                                                  const DrawnFamily& drawn = {});
    static model::CodeFontPreference pickedFont(const model::CodeFontPreference& current, const std::string& picked,
                                                const DrawnFamily& drawn = {});

    // The font pickers' keys over `settings`: they read the font shown and store the font
    // picked as pickedFont does.
    static SettingKey<std::string> editorFontKey(model::AppearanceSettings& settings);
    static SettingKey<std::string> codeFontKey(model::AppearanceSettings& settings);
    // The slider's key: it stores whole points, and nothing when the size does not change.
    static SettingKey<double> textSizeKey(model::AppearanceSettings& settings);
};

} // namespace penvarro::settings
