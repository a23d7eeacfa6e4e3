#pragma once

#include <string>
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
    // Where 15 sits in 11…24, as a fraction of the usable track.
    static constexpr double defaultTickFraction = 4.0 / 13.0;
    // From each end of the slider to the centre of the knob at the end of its travel.
    static constexpr double knobInset = 11;

    // "Follow System", "Always Light", "Always Dark".
    static const Options<model::AppearanceMode>& modeOptions();
    // The default font first, then the others in their declared order.
    static Options<model::EditorFontChoice> editorFontOptions();
    // The default code font first, then the other available ones in their order.
    static Options<model::CodeFontChoice> codeFontOptions(const std::vector<model::CodeFontChoice>& available);
    static const Options<model::LightCodeTheme>& lightThemeOptions();
    static const Options<model::DarkCodeTheme>& darkThemeOptions();
    static const Options<model::MdThemeChoice>& markdownThemeOptions();

    // The font a picker shows: the application default shows as the default font.
    static model::EditorFontChoice shownFont(const model::EditorFontPreference& preference);
    static model::CodeFontChoice shownFont(const model::CodeFontPreference& preference);
    // The preference after picking `picked`: picking the default font while the preference is
    // the application default keeps it; any other pick stores the picked font as chosen.
    static model::EditorFontPreference pickedFont(const model::EditorFontPreference& current,
                                                  model::EditorFontChoice picked);
    static model::CodeFontPreference pickedFont(const model::CodeFontPreference& current, model::CodeFontChoice picked);

    // The font pickers' keys over `settings`: they read the font shown and store the font
    // picked as pickedFont does.
    static SettingKey<model::EditorFontChoice> editorFontKey(model::AppearanceSettings& settings);
    static SettingKey<model::CodeFontChoice> codeFontKey(model::AppearanceSettings& settings);
    // The slider's key: it stores whole points, and nothing when the size does not change.
    static SettingKey<double> textSizeKey(model::AppearanceSettings& settings);

    // The x position of the default mark in a slider `width` wide.
    static double tickPosition(double width);
};

} // namespace penvarro::settings
