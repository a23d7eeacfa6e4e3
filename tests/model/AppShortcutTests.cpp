/*
 * Checks how a key press becomes a shortcut and how a shortcut is shown. There are two routes:
 * forEvent finds the shortcut for an event or returns nothing, while matches asks one given
 * shortcut about an event. Some shortcuts answer only on the second route, because forEvent leaves
 * their keys to the editor. Both compare modifiers exactly, with Caps Lock counted as one of them.
 */
#include "model/AppShortcut.h"

#include <gtest/gtest.h>

namespace appShortcutTests {

using penvarro::model::AppShortcut;
using penvarro::model::KeyEvent;
using penvarro::model::KeyModifiers;
using penvarro::model::KeySymbol;

namespace {

// Single names for the modifier bits, which the tables join with | into the one mask a KeyEvent
// carries.
constexpr std::uint32_t Ctrl = KeyModifiers::ctrl;
constexpr std::uint32_t Shift = KeyModifiers::shift;
constexpr std::uint32_t Alt = KeyModifiers::alt;
constexpr std::uint32_t Super = KeyModifiers::super;
constexpr std::uint32_t Caps = KeyModifiers::capsLock;

} // namespace

TEST(AppShortcutTests, ForEventTable) {
    struct Case {
        std::uint32_t keyval;
        std::uint32_t modifiers;
        std::optional<AppShortcut> expected;
        const char* what;
    };
    // Several rows share a key and differ in one modifier: s gives save with Ctrl, saveAs with
    // Shift added and the sidebar with Super added, so a lookup that ignored extra modifiers would
    // return the wrong one. The case of the letter does not count: Shift+Ctrl finds its shortcut
    // from a capital S as well as from a small e.
    const Case cases[] = {
        {'s', Ctrl, AppShortcut::save, "Ctrl+S"},
        {'S', Shift | Ctrl, AppShortcut::saveAs, "Shift+Ctrl+S (shifted keyval)"},
        {'s', Super | Ctrl, AppShortcut::toggleSidebarCtrlS, "Super+Ctrl+S"},
        {'\\', Ctrl, AppShortcut::toggleSidebarBackslash, "Ctrl+\\"},
        {'=', Ctrl, AppShortcut::increaseFontSize, "Ctrl+="},
        {'-', Ctrl, AppShortcut::decreaseFontSize, "Ctrl+-"},
        {'0', Ctrl, AppShortcut::resetFontSize, "Ctrl+0"},
        {'z', Alt, AppShortcut::softWrap, "Alt+Z"},
        {'z', Ctrl, std::nullopt, "Ctrl+Z is no shortcut"},
        {'s', Ctrl | Caps, std::nullopt, "Caps Lock prevents a match"},
        {'N', Shift | Ctrl, AppShortcut::newPlaceholderWindow, "Shift+Ctrl+N"},
        {'n', Ctrl, AppShortcut::newDocument, "Ctrl+N"},
        {'D', Alt | Shift | Ctrl, AppShortcut::toggleDiffStyle, "Alt+Shift+Ctrl+D"},
        {'D', Shift | Ctrl, AppShortcut::toggleDiff, "Shift+Ctrl+D"},
        {AppShortcut::upArrowKeyval, Ctrl, std::nullopt, "Ctrl+Up left to the editor"},
        {'[', Ctrl, std::nullopt, "Ctrl+[ left to the editor"},
        {']', Ctrl, std::nullopt, "Ctrl+] left to the editor"},
        {0xffbe, Ctrl, std::nullopt, "F1 has no character"},
        {'e', Shift | Ctrl, AppShortcut::exportPDF, "Shift+Ctrl+E"},
    };
    for (const auto& c : cases) EXPECT_EQ(AppShortcut::forEvent(KeyEvent{c.keyval, c.modifiers}), c.expected) << c.what;
}

TEST(AppShortcutTests, MatchesIsExactOnModifiers) {
    EXPECT_TRUE(AppShortcut(AppShortcut::save).matches({'s', Ctrl}));
    EXPECT_FALSE(AppShortcut(AppShortcut::saveAs).matches({'s', Ctrl}));
    // forEvent returns nothing for this key and for Ctrl+Up, yet the shortcuts exist and match
    // when asked directly.
    EXPECT_TRUE(AppShortcut(AppShortcut::navigateBack).matches({'[', Ctrl}));
    EXPECT_TRUE(AppShortcut(AppShortcut::enclosingFolder).matches({AppShortcut::upArrowKeyval, Ctrl}));
    EXPECT_FALSE(AppShortcut(AppShortcut::enclosingFolder).matches({'u', Ctrl}));
    // The extra Caps Lock bit makes the mask differ from plain Alt, which is enough to refuse it.
    EXPECT_FALSE(AppShortcut(AppShortcut::softWrap).matches({'z', Alt | Caps}));
    // The right modifier is not enough: a keyval of 0 matches no letter.
    EXPECT_FALSE(AppShortcut(AppShortcut::save).matches({0, Ctrl}));
}

TEST(AppShortcutTests, DisplayStringsAndSymbols) {
    struct Case {
        AppShortcut shortcut;
        const char* display;
    };
    // Modifiers are shown in a fixed order, Shift, Ctrl, Alt, with Super after Ctrl. The key shown
    // can differ from the one matched: increaseFontSize reads Ctrl++ but is found above by the =
    // key.
    const Case cases[] = {
        {AppShortcut::newDocument, "Ctrl+N"},
        {AppShortcut::saveAs, "Shift+Ctrl+S"},
        {AppShortcut::toggleSidebarCtrlS, "Ctrl+Super+S"},
        {AppShortcut::toggleSidebarBackslash, "Ctrl+\\"},
        {AppShortcut::increaseFontSize, "Ctrl++"},
        {AppShortcut::decreaseFontSize, "Ctrl+-"},
        {AppShortcut::softWrap, "Alt+Z"},
        {AppShortcut::enclosingFolder, "Ctrl+\u2191"},
        {AppShortcut::navigateBack, "Ctrl+["},
        {AppShortcut::navigateForward, "Ctrl+]"},
        {AppShortcut::toggleDiffStyle, "Shift+Ctrl+Alt+D"},
        {AppShortcut::fullWidth, "Shift+Ctrl+F"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.shortcut.displayString(), c.display);

    EXPECT_EQ(penvarro::model::rawValue(KeySymbol::command), "\u2318");
    EXPECT_EQ(penvarro::model::fromRawValue<KeySymbol>("\u21E7"), KeySymbol::shift);
    // Unknown text gives nullopt and not some default symbol.
    EXPECT_EQ(penvarro::model::fromRawValue<KeySymbol>("x"), std::nullopt);
    // The tables above hold only some of the shortcuts, so this count is what notices one added or
    // removed.
    EXPECT_EQ(AppShortcut::allCases().size(), 22u);
}

} // namespace appShortcutTests
