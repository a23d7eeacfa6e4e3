#pragma once

// Window states the menu validation tests ask about.

#include "app/MenuValidation.h"

namespace penvarro::app::testContexts {

// A Markdown file in a ready editor, saved, with Git state and changes.
inline MenuValidationContext markdownWindow() {
    MenuValidationContext c;
    c.hasDocumentWindow = true;
    c.hasDocument = true;
    c.documentHasFileURL = true;
    c.hasEditorWebView = true;
    c.editorRenderMode = editor::EditorRenderMode::markdown;
    c.fileHasURL = true;
    c.hasGitStateForCurrentFile = true;
    c.hasUncommittedChanges = true;
    return c;
}

} // namespace penvarro::app::testContexts
