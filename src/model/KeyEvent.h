#pragma once

#include <cstdint>

namespace penvarro::model {

// The modifier keys of a key event, independent of the toolkit. The toolkit layer fills it
// from the event's state: Ctrl, Shift, Alt, Super and Caps Lock (which is kept so that a
// shortcut typed with Caps Lock on can be refused). Num Lock and the like are left out.
struct KeyModifiers {
    enum : std::uint32_t {
        none = 0,
        ctrl = 1u << 0,
        shift = 1u << 1,
        alt = 1u << 2,
        super = 1u << 3,
        capsLock = 1u << 4,
    };
};

// A key press as the shortcut table sees it.
struct KeyEvent {
    // The key's keyval without the effect of modifiers (GDK keyval numbering: printable
    // ASCII keys are their character code; the up arrow is 0xff52).
    std::uint32_t keyval = 0;
    // A combination of KeyModifiers flags.
    std::uint32_t modifiers = KeyModifiers::none;
};

// The modifier bits of a toolkit key event's state, numbered as GDK numbers them
// (GdkModifierType), so that a view passes the event's state on as it is.
struct ToolkitModifierState {
    enum : std::uint32_t {
        shift = 1u << 0,
        lock = 1u << 1,
        control = 1u << 2,
        alt = 1u << 3,
        super = 1u << 26,
        hyper = 1u << 27,
        meta = 1u << 28,
    };
};

// The key event of a toolkit key press with modifier state `state`: Ctrl, Shift, Alt and
// Caps Lock as held, and Super when Super, Meta or Hyper is (each of them is a key a shortcut
// of ours does not use). Mouse buttons and the like are left out.
constexpr KeyEvent keyEventFromToolkitState(std::uint32_t keyval, std::uint32_t state) {
    KeyEvent event;
    event.keyval = keyval;
    if (state & ToolkitModifierState::control) event.modifiers |= KeyModifiers::ctrl;
    if (state & ToolkitModifierState::shift) event.modifiers |= KeyModifiers::shift;
    if (state & ToolkitModifierState::alt) event.modifiers |= KeyModifiers::alt;
    if (state & (ToolkitModifierState::super | ToolkitModifierState::meta | ToolkitModifierState::hyper))
        event.modifiers |= KeyModifiers::super;
    if (state & ToolkitModifierState::lock) event.modifiers |= KeyModifiers::capsLock;
    return event;
}

} // namespace penvarro::model
