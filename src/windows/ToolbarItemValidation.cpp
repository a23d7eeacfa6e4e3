/*
 * Derives an item's enabled state and, for group items, its selected state from one snapshot of
 * window and application values. The identifier picks the rule, and nothing is kept between calls.
 */
#include "windows/ToolbarItemValidation.h"

namespace penvarro::windows {

bool isDarkAppearance(const ToolbarValidationState& state) {
    switch (state.appearanceMode) {
    case model::AppearanceMode::dark: return true;
    case model::AppearanceMode::light: return false;
    case model::AppearanceMode::followSystem: return state.systemAppearanceIsDark;
    }
    return false;
}

ToolbarItemValidation validateToolbarItem(std::string_view id, bool isGroup, const ToolbarValidationState& s) {
    ToolbarItemValidation result;
    // Items that are not groups keep segmentSelected empty, so whoever applies the result leaves
    // their pressed state alone.
    auto segment = [&](bool selected) {
        if (isGroup) result.segmentSelected = selected;
    };
    // An identifier without a branch below keeps the defaults: enabled, no selection.
    if (id == toolbar::readingMode) {
        result.enabled = true;
        segment(s.readingMode && !s.forceEditable);
    } else if (id == toolbar::fullWidth) {
        result.enabled = s.renderMode == editor::EditorRenderMode::markdown;
        segment(s.fullWidth);
    } else if (id == toolbar::navigateBack) {
        result.enabled = s.historyIndex > 0;
    } else if (id == toolbar::navigateForward) {
        // With three entries, indices up to 1 can go forward. The initial state gives -1 < -1, so
        // Forward starts disabled.
        result.enabled = s.historyIndex < s.historyCount - 1;
    } else if (id == toolbar::htmlDisplayMode) {
        result.enabled = s.hasFile && s.fileIsHTML && !s.htmlPreviewLoading;
        if (s.hasFile && s.fileIsHTML) segment(s.htmlDisplayMode == model::HTMLDisplayMode::preview);
    } else if (id == toolbar::toggleDiff) {
        result.enabled = s.hasGitStateForCurrentFile && s.currentFileHasUncommittedChanges;
        segment(s.hasGitStateForCurrentFile && s.gitDiffEnabled);
    } else if (id == toolbar::pdfDarkMode) {
        bool dark = isDarkAppearance(s);
        result.enabled = s.openability == model::FileOpenability::pdfViewer && dark;
        segment(s.pdfDarkModePreference != model::PDFDarkModePreference::off && dark);
    } else if (id == toolbar::toggleSidebar) {
        // The presence of a cached value counts, not the value: a cached false disables the toggle
        // too.
        result.enabled = !s.sidebarStateCache.has_value();
    }
    return result;
}

} // namespace penvarro::windows
