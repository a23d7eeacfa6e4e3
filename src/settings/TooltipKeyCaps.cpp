#include "settings/TooltipKeyCaps.h"

#include "model/KeyEvent.h"

namespace penvarro::settings {

std::vector<std::string> tooltipKeyCaps(const model::AppShortcut& shortcut) {
    using model::KeyModifiers;
    const auto flags = shortcut.keyEventModifiers();
    std::vector<std::string> caps;
    if (flags & KeyModifiers::shift) caps.emplace_back("Shift");
    if (flags & KeyModifiers::ctrl) caps.emplace_back("Ctrl");
    if (flags & KeyModifiers::alt) caps.emplace_back("Alt");
    if (flags & KeyModifiers::super) caps.emplace_back("Super");
    caps.push_back(shortcut.keyText());
    return caps;
}

TooltipShortcutGroup tooltipShortcutGroup(const std::vector<model::AppShortcut>& shortcuts) {
    TooltipShortcutGroup group;
    if (shortcuts.empty()) return group;
    group.keyCaps = tooltipKeyCaps(shortcuts[0]);
    if (shortcuts.size() >= 2) group.alternative = shortcuts[1].displayString();
    return group;
}

} // namespace penvarro::settings
