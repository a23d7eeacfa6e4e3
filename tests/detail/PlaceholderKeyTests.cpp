/*
 * Checks, row by row, what placeholderKeyAction makes of a key press and the character it types:
 * start a document, open one, swallow the key or pass it on.
 */
#include <gtest/gtest.h>

#include "detail/PlaceholderKeys.h"

namespace placeholderKeyTests {

using namespace penvarro;
using detail::PlaceholderKeyAction;
using model::KeyEvent;
using model::KeyModifiers;

TEST(PlaceholderKeyTest, KeyTable) {
    struct Case {
        const char* name;
        KeyEvent event;
        // The typed character, passed beside the event. It is 0 for a key that types nothing, such
        // as the Up arrow.
        char32_t character;
        PlaceholderKeyAction expected;
    };
    // Shift and Caps Lock change only the letter's case, so "N" acts like "n". One of Ctrl, Alt or
    // Super is enough to pass the key on, even together with Shift, which leaves such shortcuts to
    // others. Escape is consumed with or without Shift.
    const Case cases[] = {
        {"n", {'n', KeyModifiers::none}, U'n', PlaceholderKeyAction::newDocument},
        {"Shift+N", {'N', KeyModifiers::shift}, U'N', PlaceholderKeyAction::newDocument},
        {"N with Caps Lock", {'N', KeyModifiers::capsLock}, U'N', PlaceholderKeyAction::newDocument},
        {"o", {'o', KeyModifiers::none}, U'o', PlaceholderKeyAction::openDocument},
        {"Shift+O", {'O', KeyModifiers::shift}, U'O', PlaceholderKeyAction::openDocument},
        {"Ctrl+O", {'o', KeyModifiers::ctrl}, U'o', PlaceholderKeyAction::passOn},
        {"Alt+N", {'n', KeyModifiers::alt}, U'n', PlaceholderKeyAction::passOn},
        {"Super+N", {'n', KeyModifiers::super}, U'n', PlaceholderKeyAction::passOn},
        {"Ctrl+Shift+N", {'N', KeyModifiers::ctrl | KeyModifiers::shift}, U'N', PlaceholderKeyAction::passOn},
        {"Up arrow", {0xff52, KeyModifiers::none}, 0, PlaceholderKeyAction::passOn},
        {"x", {'x', KeyModifiers::none}, U'x', PlaceholderKeyAction::passOn},
        {"Escape", {detail::escapeKeyval, KeyModifiers::none}, 0x1b, PlaceholderKeyAction::consume},
        {"Shift+Escape", {detail::escapeKeyval, KeyModifiers::shift}, 0x1b, PlaceholderKeyAction::consume},
        {"ñ", {0xf1, KeyModifiers::none}, U'ñ', PlaceholderKeyAction::passOn},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detail::placeholderKeyAction(c.event, c.character), c.expected) << c.name;
    }
}

} // namespace placeholderKeyTests
