/*
 * Supplies the default appearance and copies an appearance into the values sent to the page.
 */
#include "editor/EditorAppearance.h"

namespace penvarro::editor {

EditorAppearance EditorAppearance::fallback() {
    EditorAppearance a;
    a.isDark = false;
    a.mdTheme = "default";
    a.codeTheme = "github-light";
    a.editorFont = "\"Avenir Next\", Avenir, sans-serif";
    a.codeFont = "\"SFMono-Regular\", \"SF Mono\", ui-monospace, monospace";
    a.fontSize = 15;
    a.fullWidth = false;
    a.readingMode = false;
    return a;
}

// The copy is made field by field, so a new appearance field reaches the page only once it is
// added here as well.
EditorAppearanceValues EditorAppearance::pageValues() const {
    EditorAppearanceValues v;
    v.isDark = isDark;
    v.mdTheme = mdTheme;
    v.codeTheme = codeTheme;
    v.editorFont = editorFont;
    v.codeFont = codeFont;
    v.fontSize = fontSize;
    v.fullWidth = fullWidth;
    return v;
}

} // namespace penvarro::editor
