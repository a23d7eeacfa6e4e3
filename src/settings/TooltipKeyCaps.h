#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/AppShortcut.h"

namespace penvarro::settings {

// The key caps of one shortcut, as GNOME's shortcut labels draw them: one cap for each modifier,
// in the toolkit's order and words ("Shift", "Ctrl", "Alt", "Super"), then one for the key (its
// character upper-cased, "Backslash", an arrow, else the toolkit's name of the key).
std::vector<std::string> tooltipKeyCaps(const model::AppShortcut& shortcut);

// The shortcut as one text, as the toolkit's accelerator labels and the menus write it
// ("Shift+Ctrl+D", "Ctrl+Backslash").
std::string tooltipShortcutText(const model::AppShortcut& shortcut);

// What a tooltip shows after its label: the caps of the first shortcut (a "+" between two caps)
// and, when there is a second, "or" and the second written as the menus write it. Shortcuts
// after the second are not shown.
struct TooltipShortcutGroup {
    static constexpr const char* alternativeWord = "or";
    static constexpr const char* capJoiner = "+";

    std::vector<std::string> keyCaps;
    std::optional<std::string> alternative; // the second shortcut, as one text

    bool isEmpty() const { return keyCaps.empty(); }
    friend bool operator==(const TooltipShortcutGroup&, const TooltipShortcutGroup&) = default;
};

TooltipShortcutGroup tooltipShortcutGroup(const std::vector<model::AppShortcut>& shortcuts);

} // namespace penvarro::settings
