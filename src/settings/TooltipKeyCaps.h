#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/AppShortcut.h"

namespace penvarro::settings {

// The key caps of one shortcut: one cap holding the shortcut as the toolkit's accelerator labels
// and the menus write it ("Shift+Ctrl+D", "Ctrl+Backslash").
std::vector<std::string> tooltipKeyCaps(const model::AppShortcut& shortcut);

// What a tooltip shows after its label: the caps of the first shortcut and, when there is a
// second, "or" and the second written the same way. Shortcuts after the second are not shown.
struct TooltipShortcutGroup {
    static constexpr const char* alternativeWord = "or";

    std::vector<std::string> keyCaps;
    std::optional<std::string> alternative; // the second shortcut, written as the first one's cap

    bool isEmpty() const { return keyCaps.empty(); }
    friend bool operator==(const TooltipShortcutGroup&, const TooltipShortcutGroup&) = default;
};

TooltipShortcutGroup tooltipShortcutGroup(const std::vector<model::AppShortcut>& shortcuts);

} // namespace penvarro::settings
