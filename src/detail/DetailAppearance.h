#pragma once

#include <optional>

#include "editor/EditorAppearance.h"
#include "model/AppearanceChoices.h"
#include "model/AppearanceSettings.h"
#include "model/FontChoices.h"
#include "platform/FileURL.h"

namespace penvarro::detail {

// Whether the pane draws dark: following the system takes the environment's colour scheme.
bool resolvesDark(model::AppearanceMode mode, bool systemIsDark);

// What the editor page is asked to show for a file. Every read of the settings is observed,
// so a tracking pass over this call follows every value it used.
//   url: the shown file (none: untitled); forceEditable: the window accepts edits while
//   reading mode is on.
editor::EditorAppearance makeEditorAppearance(const model::AppearanceSettings& settings, bool systemIsDark,
                                              const std::optional<platform::FileURL>& url, bool forceEditable);

// A PDF renders dark only under a dark appearance, and not when the preference is off: the
// preference never turns dark rendering on under a light appearance.
bool pdfRendersDark(model::AppearanceMode mode, bool systemIsDark, model::PDFDarkModePreference preference);

// The in-document title header and its width limit for the editor.
struct DocumentHeaderLayout {
    static constexpr double headerHeight = 95;
    static constexpr double proseMaxWidth = 800;

    bool hasHeader = false;
    double height = 0;
    // Only for Markdown and untitled items while full width is off.
    std::optional<double> maxWidth;

    friend bool operator==(const DocumentHeaderLayout&, const DocumentHeaderLayout&) = default;
};

// The header exists for a Markdown file (with a URL) in the window's new-document naming
// session; its width is limited for Markdown or untitled items without full width.
DocumentHeaderLayout documentHeaderLayout(const std::optional<platform::FileURL>& url, bool isNamingSession,
                                          bool fullWidth);

// The named prose choice the title editor's older rule uses: the custom choice, else Avenir Next
// (a picked family is looked up by its own name).
model::EditorFontChoice titleEditorFont(const model::EditorFontPreference& preference);

} // namespace penvarro::detail
