/*
 * Turns shortcuts into display text in two forms: separate caps, and one string from GTK's
 * accelerator label. Both convert the model's modifier flags to GDK masks first, and both fall
 * back on the shortcut's own text when no name comes back. A group uses the caps for the first
 * shortcut and the string for the second.
 */
#include "settings/TooltipKeyCaps.h"

#include <gtk/gtk.h>

#include "model/KeyEvent.h"

namespace penvarro::settings {

namespace {

GdkModifierType toolkitModifiers(const model::AppShortcut& shortcut) {
    using model::KeyModifiers;
    const auto flags = shortcut.keyEventModifiers();
    unsigned mods = 0;
    if (flags & KeyModifiers::shift) mods |= GDK_SHIFT_MASK;
    if (flags & KeyModifiers::ctrl) mods |= GDK_CONTROL_MASK;
    if (flags & KeyModifiers::alt) mods |= GDK_ALT_MASK;
    if (flags & KeyModifiers::super) mods |= GDK_SUPER_MASK;
    return static_cast<GdkModifierType>(mods);
}

// The key's own cap.
std::string keyWord(unsigned keyval) {
    const gunichar character = gdk_keyval_to_unicode(keyval);
    // Tested ahead of the printable range below, which would otherwise return the character
    // itself.
    if (character == '\\') return "Backslash";
    // Covers 0x21 to 0x7e, so `d` gives "D". Space and keys without a character, for which GDK
    // returns 0, go on to the names below.
    if (character > ' ' && character < 0x7f) return std::string(1, static_cast<char>(g_ascii_toupper(character)));
    switch (keyval) {
    case GDK_KEY_Left: return "\u2190";
    case GDK_KEY_Up: return "\u2191";
    case GDK_KEY_Right: return "\u2192";
    case GDK_KEY_Down: return "\u2193";
    default: break;
    }
    // Asked for without modifiers, since those get caps of their own.
    g_autofree char* label = gtk_accelerator_get_label(keyval, static_cast<GdkModifierType>(0));
    return label ? label : "";
}

} // namespace

std::vector<std::string> tooltipKeyCaps(const model::AppShortcut& shortcut) {
    const auto mods = toolkitModifiers(shortcut);
    std::vector<std::string> caps;
    if (mods & GDK_SHIFT_MASK) caps.emplace_back("Shift");
    if (mods & GDK_CONTROL_MASK) caps.emplace_back("Ctrl");
    if (mods & GDK_ALT_MASK) caps.emplace_back("Alt");
    if (mods & GDK_SUPER_MASK) caps.emplace_back("Super");
    auto key = keyWord(shortcut.keyEquivalent());
    caps.push_back(key.empty() ? shortcut.keyText() : std::move(key));
    return caps;
}

std::string tooltipShortcutText(const model::AppShortcut& shortcut) {
    // Written as the menus write it: the toolkit's label of the whole shortcut.
    g_autofree char* label = gtk_accelerator_get_label(shortcut.keyEquivalent(), toolkitModifiers(shortcut));
    if (!label || !*label) return shortcut.displayString();
    return label;
}

TooltipShortcutGroup tooltipShortcutGroup(const std::vector<model::AppShortcut>& shortcuts) {
    TooltipShortcutGroup group;
    if (shortcuts.empty()) return group;
    group.keyCaps = tooltipKeyCaps(shortcuts[0]);
    if (shortcuts.size() >= 2) group.alternative = tooltipShortcutText(shortcuts[1]);
    return group;
}

} // namespace penvarro::settings
