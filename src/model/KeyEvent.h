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

} // namespace penvarro::model
