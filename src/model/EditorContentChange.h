#pragma once

#include <cstdint>
#include <vector>

#include "model/TextChange.h"
#include "platform/Utf16Text.h"

namespace penvarro::model {

// One change of the program's copy of an editor page's text, as the page reported it. Handed
// on by reference during one event; nothing in it outlives the call.
struct EditorContentChange {
    // The copy after the change (convert with toUtf8() when needed, which is O(n)).
    const platform::Utf16Text& text;
    // The page's change set, as applied to the copy: ranges in UTF-16 code units of the text
    // before it, inserts in UTF-8, applied last to first. Null when the page sent its whole
    // text instead.
    const std::vector<TextChange>* changes = nullptr;
    // The copy's length before the change.
    std::int64_t lengthBefore = 0;
};

} // namespace penvarro::model
