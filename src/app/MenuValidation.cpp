#include "app/MenuValidation.h"

#include <initializer_list>

namespace penvarro::app {

namespace {

bool isOneOf(std::string_view action, std::initializer_list<std::string_view> names) {
    for (auto name : names) {
        if (action == name) return true;
    }
    return false;
}

MenuValidationResult enabled(bool isEnabled) {
    MenuValidationResult result;
    result.isEnabled = isEnabled;
    return result;
}

} // namespace

MenuValidationResult validationResult(std::optional<std::string_view> action, const MenuValidationContext& c) {
    using editor::EditorRenderMode;
    if (!action) return enabled(true);
    const std::string_view a = *action;
    const bool window = c.hasDocumentWindow;
    if (isOneOf(a, {"saveDocument", "saveDocumentAs"})) return enabled(c.hasDocument);
    // The window's version compare: only for a saved document with stored versions; "Compare
    // with Version..." shows only then.
    const bool versions = c.documentHasFileURL && c.hasStoredVersions;
    if (a == "browseVersions") return enabled(versions);
    if (a == "compareWithVersion") {
        MenuValidationResult result = enabled(versions);
        result.isHidden = !versions;
        return result;
    }
    if (a == "revertToSaved") return enabled(c.isDocumentEdited);
    if (isOneOf(a, {"printDocument", "exportPDF", "insertImage"})) return enabled(c.editorReady());
    if (a == "toggleSidebar") {
        MenuValidationResult result = enabled(window);
        if (window) result.title = c.isSidebarVisible ? "Hide Sidebar" : "Show Sidebar";
        return result;
    }
    if (a == "toggleReadingMode") {
        MenuValidationResult result = enabled(window);
        result.state = window && c.isReadingModeEnabled && !c.isForceEditable;
        return result;
    }
    if (a == "toggleFullWidth") {
        MenuValidationResult result = enabled(window && c.editorReady() &&
                                              c.editorRenderMode == EditorRenderMode::markdown);
        result.state = window && c.isFullWidthEnabled;
        return result;
    }
    if (a == "toggleSoftWrap") {
        MenuValidationResult result = enabled(window && c.editorReady() &&
                                              c.editorRenderMode == EditorRenderMode::code);
        result.state = window && c.isSoftWrapEnabled;
        return result;
    }
    if (a == "toggleSourceMode") {
        // Source mode shows the Markdown document as code: it can be turned off again there.
        MenuValidationResult result = enabled(
            window && c.editorReady() && (c.editorRenderMode == EditorRenderMode::markdown || c.showsMarkdownDocument));
        result.state = window && c.isSourceModeEnabled;
        return result;
    }
    if (a == "navigateBack") return enabled(c.canNavigateBack);
    if (a == "navigateForward") return enabled(c.canNavigateForward);
    if (a == "toggleDiff") {
        MenuValidationResult result = enabled(c.diffAvailable() && c.hasUncommittedChanges);
        result.state = c.diffAvailable() && c.isGitDiffEnabled;
        result.isHidden = !c.diffAvailable();
        return result;
    }
    if (a == "toggleDiffStyle") {
        MenuValidationResult result = enabled(c.diffAvailable());
        if (c.diffAvailable()) {
            result.title = c.diffViewStyle == model::DiffViewStyle::split ? "Switch to Inline Diff"
                                                                          : "Switch to Side by Side Diff";
        }
        result.isHidden = !c.diffAvailable();
        return result;
    }
    if (isOneOf(a, {"openDocument", "enclosingFolder"})) return enabled(window);
    if (a == "reopenClosedTab") return enabled(c.hasClosedTabs);
    if (isOneOf(a, {"showFind", "findNext", "findPrevious"})) {
        return enabled(c.editorReady() || c.isHTMLPreviewActive || c.isPDFFile);
    }
    if (a == "useSelectionForFind") return enabled(c.editorReady() || c.isPDFFile);
    if (a == "showFindReplace") return enabled(c.editorReady());
    return enabled(true);
}

EditorLayoutToggle validateEditorLayoutToggle(const MenuValidationContext& c) {
    using editor::EditorRenderMode;
    if (c.editorRenderMode == EditorRenderMode::code) {
        return {"Soft Wrap Lines", "toggleSoftWrap", model::AppShortcut::softWrap, c.isSoftWrapEnabled,
                c.editorReady()};
    }
    if (c.editorRenderMode == EditorRenderMode::markdown) {
        return {"Full Width", "toggleFullWidth", model::AppShortcut::fullWidth, c.isFullWidthEnabled, c.editorReady()};
    }
    return {"Full Width", "toggleFullWidth", model::AppShortcut::fullWidth, false, false};
}

std::string undoMenuTitle(std::string_view actionName, bool isRedo) {
    std::string title = isRedo ? "Redo" : "Undo";
    if (!actionName.empty()) {
        title += ' ';
        title += actionName;
    }
    return title;
}

} // namespace penvarro::app
