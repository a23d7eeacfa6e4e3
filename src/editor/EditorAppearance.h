#pragma once

#include <string>

#include "editor/WebModuleScript.h"

namespace penvarro::editor {

// The appearance handed to the editor page with every load.
struct EditorAppearance {
    bool isDark = false;
    std::string mdTheme;
    std::string codeTheme;
    std::string editorFont;
    std::string codeFont;
    double fontSize = 15; // points
    bool fullWidth = false;
    bool readingMode = false;

    // What a host uses when it has to load before it was given an appearance.
    static EditorAppearance fallback();

    // Every appearance key of a commit or appearance update, all present. Reading mode is
    // not one of them: the page learns it through setReadOnly.
    EditorAppearanceValues pageValues() const;

    friend bool operator==(const EditorAppearance&, const EditorAppearance&) = default;
};

} // namespace penvarro::editor
