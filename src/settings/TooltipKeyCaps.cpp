#include "settings/TooltipKeyCaps.h"

#include <gtk/gtk.h>

#include "model/KeyEvent.h"

namespace penvarro::settings {

std::vector<std::string> tooltipKeyCaps(const model::AppShortcut& shortcut) {
    using model::KeyModifiers;
    const auto flags = shortcut.keyEventModifiers();
    unsigned mods = 0;
    if (flags & KeyModifiers::shift) mods |= GDK_SHIFT_MASK;
    if (flags & KeyModifiers::ctrl) mods |= GDK_CONTROL_MASK;
    if (flags & KeyModifiers::alt) mods |= GDK_ALT_MASK;
    if (flags & KeyModifiers::super) mods |= GDK_SUPER_MASK;
    // Written as the menus write it: the toolkit's label of the whole shortcut.
    g_autofree char* label = gtk_accelerator_get_label(shortcut.keyEquivalent(), static_cast<GdkModifierType>(mods));
    if (!label || !*label) return {shortcut.displayString()};
    return {label};
}

TooltipShortcutGroup tooltipShortcutGroup(const std::vector<model::AppShortcut>& shortcuts) {
    TooltipShortcutGroup group;
    if (shortcuts.empty()) return group;
    group.keyCaps = tooltipKeyCaps(shortcuts[0]);
    if (shortcuts.size() >= 2) group.alternative = tooltipKeyCaps(shortcuts[1]).front();
    return group;
}

} // namespace penvarro::settings
