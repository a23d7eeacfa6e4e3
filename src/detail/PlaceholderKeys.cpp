/*
 * Sorts one key press on the empty window into a new document, an open document, a swallowed key
 * or one left to the window.
 */
#include "detail/PlaceholderKeys.h"

namespace penvarro::detail {

PlaceholderKeyAction placeholderKeyAction(const model::KeyEvent& event, char32_t character) {
    using model::KeyModifiers;
    // Tested ahead of the modifiers, so Ctrl+Escape is consumed too.
    if (event.keyval == escapeKeyval) return PlaceholderKeyAction::consume;
    if (event.modifiers & (KeyModifiers::ctrl | KeyModifiers::alt | KeyModifiers::super)) {
        return PlaceholderKeyAction::passOn;
    }
    if (character == 0) return PlaceholderKeyAction::passOn;
    // Folds ASCII capitals only: 'N' is 78 - 65 + 97 = 110, 'n'.
    const char32_t lower = (character >= U'A' && character <= U'Z') ? character - U'A' + U'a' : character;
    if (lower == U'n') return PlaceholderKeyAction::newDocument;
    if (lower == U'o') return PlaceholderKeyAction::openDocument;
    return PlaceholderKeyAction::passOn;
}

} // namespace penvarro::detail
