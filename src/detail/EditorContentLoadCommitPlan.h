#pragma once

#include <optional>
#include <string>

#include "editor/EditorAppearance.h"

namespace penvarro::detail {

// The appearance a content commit sends with the text. Reading mode travels only inside
// `appearance` (the page learns it through its read-only state).
struct EditorContentLoadCommitPlan {
    editor::EditorAppearance appearance;
    bool isDark = false;
    std::string mdTheme;
    std::string codeTheme;
    std::string editorFont;
    std::string codeFont;
    double fontSize = 15;
    bool fullWidth = false;

    // From the appearance last applied when there is one (an appearance applied while the load
    // waited wins), else from the load's own.
    static EditorContentLoadCommitPlan make(const editor::EditorAppearance& loadAppearance,
                                            const std::optional<editor::EditorAppearance>& applied);

    friend bool operator==(const EditorContentLoadCommitPlan&, const EditorContentLoadCommitPlan&) = default;
};

} // namespace penvarro::detail
