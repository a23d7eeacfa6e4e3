/*
 * Works out how the pane draws a file from the settings, the system's colour scheme and the file's
 * kind. The functions keep no state; the editor's appearance and the PDF rule both take their
 * darkness from resolvesDark(). Prose and code part ways over the width.
 */
#include "detail/DetailAppearance.h"

#include "detail/DetailViewChoice.h"

#include <string>

namespace penvarro::detail {

bool resolvesDark(model::AppearanceMode mode, bool systemIsDark) {
    switch (mode) {
    case model::AppearanceMode::followSystem: return systemIsDark;
    case model::AppearanceMode::light: return false;
    case model::AppearanceMode::dark: return true;
    }
    // Reached only by a value outside the enumeration, which then counts as following the system.
    return systemIsDark;
}

editor::EditorAppearance makeEditorAppearance(const model::AppearanceSettings& settings, bool systemIsDark,
                                              const std::optional<platform::FileURL>& url, bool forceEditable) {
    editor::EditorAppearance appearance;
    appearance.isDark = resolvesDark(settings.appearanceMode(), systemIsDark);
    appearance.mdTheme = model::editorThemeID(settings.mdTheme(), appearance.isDark);
    appearance.codeTheme = settings.codeThemeID(appearance.isDark);
    appearance.editorFont = std::string(settings.editorFont().cssFontStack());
    appearance.codeFont = std::string(settings.codeFont().cssFontStack());
    appearance.fontSize = settings.editorFontSize();
    // Code and plain text always use the whole width; only prose follows the setting.
    appearance.fullWidth = isMarkdownOrUntitled(url) ? settings.fullWidth() : true;
    const bool readingMode = settings.readingMode();
    // forceEditable overrides reading mode for this result only; the setting itself stays on.
    appearance.readingMode = readingMode && !forceEditable;
    return appearance;
}

bool pdfRendersDark(model::AppearanceMode mode, bool systemIsDark, model::PDFDarkModePreference preference) {
    return resolvesDark(mode, systemIsDark) && preference != model::PDFDarkModePreference::off;
}

DocumentHeaderLayout documentHeaderLayout(const std::optional<platform::FileURL>& url, bool isNamingSession,
                                          bool fullWidth) {
    // A Markdown file in a naming session with full width off gets height 95 and maximum width
    // 800. Outside the session the same file keeps the 800, but its height is 0.
    DocumentHeaderLayout layout;
    layout.hasHeader = url && isNamingSession && isMarkdownURL(*url);
    layout.height = layout.hasHeader ? DocumentHeaderLayout::headerHeight : 0;
    if (isMarkdownOrUntitled(url) && !fullWidth) layout.maxWidth = DocumentHeaderLayout::proseMaxWidth;
    return layout;
}

model::EditorFontChoice titleEditorFont(const model::EditorFontPreference& preference) {
    return preference.isCustom() ? preference.choice() : model::EditorFontChoice::avenirNext;
}

} // namespace penvarro::detail
