/*
 * Builds the editor's Markdown theme identifier, such as "ink-blue-dark"; the default theme
 * ignores isDark.
 */
#include "model/AppearanceChoices.h"

namespace penvarro::model {

std::string editorThemeID(MdThemeChoice theme, bool isDark) {
    if (theme == MdThemeChoice::defaultTheme) return "default";
    return std::string(rawValue(theme)) + (isDark ? "-dark" : "-light");
}

} // namespace penvarro::model
