/*
 * Answers menu questions as plain functions of their arguments: a command's rule comes from the
 * command table, while the layout item and the undo titles are worked out here.
 */
#include "app/MenuValidation.h"

#include "windows/CommandTable.h"

namespace penvarro::app {

MenuValidationResult validationResult(std::optional<std::string_view> action, const MenuValidationContext& c) {
    const windows::Command* command = action ? windows::CommandTable::named(*action) : nullptr;
    // A missing action and a name the table lacks both arrive here as null and get the default
    // result.
    return command ? command->validate(c) : MenuValidationResult{};
}

EditorLayoutToggle validateEditorLayoutToggle(const MenuValidationContext& c) {
    using editor::EditorRenderMode;
    auto toggle = [](std::string title, windows::CommandID id, bool state, bool isEnabled) {
        const auto& row = windows::CommandTable::of(id);
        // Both commands used below must keep at least one shortcut in the table, since front()
        // needs a non-empty list.
        return EditorLayoutToggle{std::move(title), std::string(row.name), row.shortcuts.front(), state, isEnabled};
    };
    if (c.editorRenderMode == EditorRenderMode::code)
        return toggle("Soft Wrap Lines", windows::CommandID::toggleSoftWrap, c.isSoftWrapEnabled, c.editorReady());
    if (c.editorRenderMode == EditorRenderMode::markdown)
        return toggle("Full Width", windows::CommandID::toggleFullWidth, c.isFullWidthEnabled, c.editorReady());
    // In other render modes the slot still needs a title and an action, so it shows Full Width,
    // unchecked and disabled.
    return toggle("Full Width", windows::CommandID::toggleFullWidth, false, false);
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
