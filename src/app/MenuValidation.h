#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "editor/EditorValueTypes.h"
#include "model/AppShortcut.h"
#include "model/AppearanceChoices.h"

namespace penvarro::app {

// The facts the menu items are validated against, read afresh for each pass. Window facts are
// false (and the render mode none) without a current document window.
struct MenuValidationContext {
    bool hasDocumentWindow = false;
    bool hasDocument = false;
    bool documentHasFileURL = false;
    bool isDocumentEdited = false;
    // The document's file has a stored version that can be compared.
    bool hasStoredVersions = false;
    bool hasEditorWebView = false;
    bool isHTMLPreviewActive = false;
    bool isPDFFile = false;
    std::optional<editor::EditorRenderMode> editorRenderMode;
    // A Markdown document in the editor, also while source mode shows it as code.
    bool showsMarkdownDocument = false;
    bool isSoftWrapEnabled = false;
    bool isSidebarVisible = false;
    bool isReadingModeEnabled = false;
    bool isForceEditable = false;
    bool isFullWidthEnabled = false;
    bool isSourceModeEnabled = false;
    bool canNavigateBack = false;
    bool canNavigateForward = false;
    bool hasClosedTabs = false;
    bool fileHasURL = false;
    bool hasGitStateForCurrentFile = false;
    bool hasUncommittedChanges = false;
    bool isGitDiffEnabled = false;
    model::DiffViewStyle diffViewStyle = model::DiffViewStyle::inline_;

    // An editor page that is not covered by the HTML preview.
    bool editorReady() const { return hasEditorWebView && !isHTMLPreviewActive; }
    // A saved file with Git state in a ready editor.
    bool diffAvailable() const { return editorReady() && fileHasURL && hasGitStateForCurrentFile; }

    bool operator==(const MenuValidationContext&) const = default;
};

// What validation makes of one item: enabled, and optionally its title and check mark.
struct MenuValidationResult {
    bool isEnabled = true;
    std::optional<std::string> title; // none: the title stays
    std::optional<bool> state;        // none: the check mark stays
    bool isHidden = false;

    bool operator==(const MenuValidationResult&) const = default;
};

// The rule table: `action` is an application action's name (none for an item without one).
MenuValidationResult validationResult(std::optional<std::string_view> action, const MenuValidationContext& context);

// The View menu's one layout item: Full Width for Markdown, Soft Wrap Lines for code.
struct EditorLayoutToggle {
    std::string title;
    std::string action; // "toggleFullWidth" or "toggleSoftWrap"
    model::AppShortcut shortcut;
    bool state = false;
    bool isEnabled = false;
};
EditorLayoutToggle validateEditorLayoutToggle(const MenuValidationContext& context);

// "Undo" / "Redo", followed by the action name when there is one.
std::string undoMenuTitle(std::string_view actionName, bool isRedo);

} // namespace penvarro::app
