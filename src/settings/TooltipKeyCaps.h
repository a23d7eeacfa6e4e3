#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/AppShortcut.h"

namespace penvarro::settings {

// The key caps of one shortcut, in the order the toolkit names its keys: a cap per modifier
// (Shift, Ctrl, Alt, Super), then the key ("Ctrl++" gives Ctrl and +).
std::vector<std::string> tooltipKeyCaps(const model::AppShortcut& shortcut);

// What a tooltip shows after its label: the caps of the first shortcut and, when there is a
// second, "or" and the second's display string. Shortcuts after the second are not shown.
struct TooltipShortcutGroup {
    static constexpr const char* alternativeWord = "or";

    std::vector<std::string> keyCaps;
    std::optional<std::string> alternative; // the second shortcut's display string

    bool isEmpty() const { return keyCaps.empty(); }
    friend bool operator==(const TooltipShortcutGroup&, const TooltipShortcutGroup&) = default;
};

TooltipShortcutGroup tooltipShortcutGroup(const std::vector<model::AppShortcut>& shortcuts);

} // namespace penvarro::settings
