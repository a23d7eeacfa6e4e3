#pragma once

#include <string>

#include "model/RawValueEnum.h"

namespace penvarro::model {

// How the application's light or dark look is chosen.
enum class AppearanceMode { followSystem, light, dark };
PENVARRO_RAW_VALUE_ENUM(AppearanceMode, {AppearanceMode::followSystem, "followSystem"},
                        {AppearanceMode::light, "light"}, {AppearanceMode::dark, "dark"})

// Code colour theme used in light surroundings.
enum class LightCodeTheme { githubLight, solarizedLight, materialLight, tokyoNightLight, penvarroLight };
PENVARRO_RAW_VALUE_ENUM(LightCodeTheme, {LightCodeTheme::githubLight, "github-light"},
                        {LightCodeTheme::solarizedLight, "solarized-light"},
                        {LightCodeTheme::materialLight, "material-light"},
                        {LightCodeTheme::tokyoNightLight, "tokyo-night-light"},
                        {LightCodeTheme::penvarroLight, "penvarro-light"})

// Code colour theme used in dark surroundings. Not paired with the light themes.
enum class DarkCodeTheme { githubDark, oneDark, solarizedDark, nord, dracula, materialDark, tokyoNight, penvarroDark };
PENVARRO_RAW_VALUE_ENUM(DarkCodeTheme, {DarkCodeTheme::githubDark, "github-dark"}, {DarkCodeTheme::oneDark, "one-dark"},
                        {DarkCodeTheme::solarizedDark, "solarized-dark"}, {DarkCodeTheme::nord, "nord"},
                        {DarkCodeTheme::dracula, "dracula"}, {DarkCodeTheme::materialDark, "material-dark"},
                        {DarkCodeTheme::tokyoNight, "tokyo-night"}, {DarkCodeTheme::penvarroDark, "penvarro-dark"})

// Theme of rendered Markdown prose.
enum class MdThemeChoice { defaultTheme, inkBlue, forest };
PENVARRO_RAW_VALUE_ENUM(MdThemeChoice, {MdThemeChoice::defaultTheme, "default"}, {MdThemeChoice::inkBlue, "ink-blue"},
                        {MdThemeChoice::forest, "forest"})

// The Markdown theme identifier the editor page expects: "default", or the raw value with
// "-dark" / "-light".
std::string editorThemeID(MdThemeChoice theme, bool isDark);

// Layout of a diff in the editor.
enum class DiffViewStyle { inline_, split };
PENVARRO_RAW_VALUE_ENUM(DiffViewStyle, {DiffViewStyle::inline_, "inline"}, {DiffViewStyle::split, "split"})

// Whether PDFs are shown with dark colours.
enum class PDFDarkModePreference { appDefault, on, off };
PENVARRO_RAW_VALUE_ENUM(PDFDarkModePreference, {PDFDarkModePreference::appDefault, "appDefault"},
                        {PDFDarkModePreference::on, "on"}, {PDFDarkModePreference::off, "off"})

} // namespace penvarro::model
