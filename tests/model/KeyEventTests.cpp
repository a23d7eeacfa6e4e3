/*
 * Checks how a GDK key value and modifier state become the program's own key event. A single table
 * pairs states with the modifiers expected from them, and one loop runs it with the Return key.
 */
#include "model/KeyEvent.h"

// Only GDK's numbering of the modifier bits is read here: nothing needs a display.
#include <gdk/gdk.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using penvarro::model::keyEventFromToolkitState;
using penvarro::model::KeyModifiers;

TEST(KeyEventFromToolkitState, ReadsGdkModifierStates) {
    struct Case {
        const char* what;
        std::uint32_t state;
        std::uint32_t modifiers;
    };
    // Super, Meta and Hyper fold into one flag, so all three together still give just super. The
    // last row sets the whole GDK modifier mask and expects five flags and no more.
    const Case cases[] = {
        {"nothing held", 0, KeyModifiers::none},
        {"Ctrl", GDK_CONTROL_MASK, KeyModifiers::ctrl},
        {"Shift", GDK_SHIFT_MASK, KeyModifiers::shift},
        {"Alt", GDK_ALT_MASK, KeyModifiers::alt},
        {"Caps Lock", GDK_LOCK_MASK, KeyModifiers::capsLock},
        {"Super", GDK_SUPER_MASK, KeyModifiers::super},
        {"Meta counts as Super", GDK_META_MASK, KeyModifiers::super},
        {"Hyper counts as Super", GDK_HYPER_MASK, KeyModifiers::super},
        {"mouse buttons are left out", GDK_BUTTON1_MASK | GDK_BUTTON3_MASK, KeyModifiers::none},
        {"Ctrl+Shift with Caps Lock", GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_LOCK_MASK,
         KeyModifiers::ctrl | KeyModifiers::shift | KeyModifiers::capsLock},
        {"Super, Meta and Hyper together", GDK_SUPER_MASK | GDK_META_MASK | GDK_HYPER_MASK, KeyModifiers::super},
        {"every one", GDK_MODIFIER_MASK,
         KeyModifiers::ctrl | KeyModifiers::shift | KeyModifiers::alt | KeyModifiers::super | KeyModifiers::capsLock},
    };
    for (const auto& c : cases) {
        const auto event = keyEventFromToolkitState(GDK_KEY_Return, c.state);
        // Comparing for equality makes any leftover bit fail, such as one from a mouse button.
        EXPECT_EQ(event.modifiers, c.modifiers) << c.what;
        // The key value must come through unchanged whatever modifiers are held.
        EXPECT_EQ(event.keyval, static_cast<std::uint32_t>(GDK_KEY_Return)) << c.what;
    }
}

} // namespace
