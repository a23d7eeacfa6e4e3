#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/AppShortcut.h"
#include "windows/MenuValidationContext.h"

namespace penvarro::app {

using windows::MenuValidationContext;
using windows::MenuValidationResult;

// The rule of the command named `action` (windows::CommandTable); an item without an action, or
// with one the table lacks, is enabled.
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
