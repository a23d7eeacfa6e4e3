#pragma once

#include <optional>
#include <string>

#include "editor/EditorValueTypes.h"
#include "model/AppearanceChoices.h"

namespace penvarro::windows {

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

} // namespace penvarro::windows
