#pragma once

#include <cstdint>

#include "model/KeyEvent.h"

namespace penvarro::detail {

// What the empty window's placeholder does with one key press.
enum class PlaceholderKeyAction {
    newDocument,  // N, with or without Shift
    openDocument, // O, with or without Shift
    consume,      // Escape: swallowed, so nothing else in an empty window reacts to it
    passOn,       // everything else goes on to the window
};

// `event.keyval` is the key's keyval as pressed (Shift+N gives "N"); `character` is the text it
// types (0 when none). Control, Alt, Super or Meta held, or a key without a character, passes
// on; Shift and Caps Lock do not matter.
PlaceholderKeyAction placeholderKeyAction(const model::KeyEvent& event, char32_t character);

// The keyval of Escape.
inline constexpr std::uint32_t escapeKeyval = 0xff1b;

} // namespace penvarro::detail
