/*
 * Derives event matching and shortcut labels from one table of keys and modifier flags. For an
 * event, forEvent walks allCases and asks matches, which compares the modifiers exactly and then
 * the key. A label is put together from the same modifiers plus keyText, which replaces the
 * table's key where the shown text differs. A new shortcut needs an entry in the enum, in the
 * table and in allCases.
 */
#include "model/AppShortcut.h"

namespace penvarro::model {

namespace {

// Letters are stored in lower case, since matches folds the event's character to lower case before
// it compares; an 'S' here would never match.
struct Definition {
    std::uint32_t key;
    std::uint32_t modifiers;
};

using M = AppShortcut::Modifier;

Definition definition(AppShortcut::Case value) {
    switch (value) {
    case AppShortcut::newDocument: return {'n', M::command};
    case AppShortcut::newTab: return {'t', M::command};
    case AppShortcut::newPlaceholderWindow: return {'n', M::shift | M::command};
    case AppShortcut::open: return {'o', M::command};
    case AppShortcut::close: return {'w', M::command};
    case AppShortcut::save: return {'s', M::command};
    case AppShortcut::saveAs: return {'s', M::shift | M::command};
    case AppShortcut::toggleSidebarCtrlS: return {'s', M::control | M::command};
    case AppShortcut::toggleSidebarBackslash: return {'\\', M::command};
    case AppShortcut::readingMode: return {'r', M::command};
    case AppShortcut::fullWidth: return {'f', M::shift | M::command};
    case AppShortcut::increaseFontSize: return {'=', M::command};
    case AppShortcut::decreaseFontSize: return {'-', M::command};
    case AppShortcut::resetFontSize: return {'0', M::command};
    case AppShortcut::softWrap: return {'z', M::option};
    case AppShortcut::enclosingFolder: return {AppShortcut::upArrowKeyval, M::command};
    case AppShortcut::navigateBack: return {'[', M::command};
    case AppShortcut::navigateForward: return {']', M::command};
    case AppShortcut::toggleDiff: return {'d', M::shift | M::command};
    case AppShortcut::toggleDiffStyle: return {'d', M::option | M::shift | M::command};
    case AppShortcut::print: return {'p', M::command};
    case AppShortcut::exportPDF: return {'e', M::shift | M::command};
    }
    // Reached only by a value outside the enum. Key 0 matches no event, because matches rejects
    // events without a character.
    return {0, 0};
}

std::uint32_t lowerASCII(std::uint32_t c) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

// The character a keyval types, for the keys the table uses (printable ASCII and Latin-1,
// whose keyvals are their code points); 0 for keys without a character.
std::uint32_t characterOfKeyval(std::uint32_t keyval) {
    if ((keyval >= 0x20 && keyval <= 0x7e) || (keyval >= 0xa0 && keyval <= 0xff)) return keyval;
    // Keyvals with 0x01 in the top byte carry a Unicode code point in the other 24 bits:
    // 0x01000073 gives 0x73, 's'.
    if ((keyval & 0xff000000) == 0x01000000) return keyval & 0x00ffffff;
    return 0;
}

} // namespace

const std::array<AppShortcut, 22>& AppShortcut::allCases() {
    // A case added to the enum but left out here still compiles, and forEvent would then never
    // find it.
    static const std::array<AppShortcut, 22> cases{newDocument,
                                                   newTab,
                                                   newPlaceholderWindow,
                                                   open,
                                                   close,
                                                   save,
                                                   saveAs,
                                                   toggleSidebarCtrlS,
                                                   toggleSidebarBackslash,
                                                   readingMode,
                                                   fullWidth,
                                                   increaseFontSize,
                                                   decreaseFontSize,
                                                   resetFontSize,
                                                   softWrap,
                                                   enclosingFolder,
                                                   navigateBack,
                                                   navigateForward,
                                                   toggleDiff,
                                                   toggleDiffStyle,
                                                   print,
                                                   exportPDF};
    return cases;
}

std::uint32_t AppShortcut::eventModifiers() const {
    return definition(value_).modifiers;
}

std::uint32_t AppShortcut::keyEventModifiers() const {
    auto modifiers = eventModifiers();
    // Flags are translated one by one, so the two sets need not share bit values: saveAs, shift |
    // command, becomes shift | ctrl.
    std::uint32_t flags = KeyModifiers::none;
    if (modifiers & command) flags |= KeyModifiers::ctrl;
    if (modifiers & shift) flags |= KeyModifiers::shift;
    if (modifiers & option) flags |= KeyModifiers::alt;
    if (modifiers & control) flags |= KeyModifiers::super;
    return flags;
}

std::uint32_t AppShortcut::keyEquivalent() const {
    return definition(value_).key;
}

std::string AppShortcut::keyText() const {
    switch (value_) {
    case toggleSidebarBackslash: return "\\";
    // The table's key is '=', so only the label says "+".
    case increaseFontSize: return "+";
    // Needs its own text: cut down to a char, the keyval 0xff52 would leave 0x52 and show "R".
    case enclosingFolder: return "\u2191";
    case navigateBack: return "[";
    case navigateForward: return "]";
    default: break;
    }
    auto key = keyEquivalent();
    char c = static_cast<char>(key);
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return std::string(1, c);
}

std::string AppShortcut::displayString() const {
    // The toolkit's accelerator labels name modifiers in the order Shift, Ctrl, Alt, Super.
    auto flags = keyEventModifiers();
    // toggleDiffStyle, for example, reads "Shift+Ctrl+Alt+D".
    std::string text;
    if (flags & KeyModifiers::shift) text += "Shift+";
    if (flags & KeyModifiers::ctrl) text += "Ctrl+";
    if (flags & KeyModifiers::alt) text += "Alt+";
    if (flags & KeyModifiers::super) text += "Super+";
    return text + keyText();
}

bool AppShortcut::matches(const KeyEvent& event) const {
    if (event.modifiers != keyEventModifiers()) return false;
    auto key = keyEquivalent();
    // The arrow has no character, so it is compared as a keyval before characterOfKeyval would
    // turn it into 0 and reject it.
    if (key == upArrowKeyval) return event.keyval == upArrowKeyval;
    auto character = characterOfKeyval(event.keyval);
    if (character == 0) return false;
    // For saveAs, an 'S' typed with Shift folds to the table's 's'; the exact modifier check above
    // is what tells it from save.
    return lowerASCII(character) == key;
}

std::optional<AppShortcut> AppShortcut::forEvent(const KeyEvent& event) {
    for (auto shortcut : allCases()) {
        // With these left out, Ctrl+[ yields no shortcut at all, as no other entry has that key.
        if (shortcut == enclosingFolder || shortcut == navigateBack || shortcut == navigateForward) continue;
        if (shortcut.matches(event)) return shortcut;
    }
    return std::nullopt;
}

} // namespace penvarro::model
