#pragma once

#include <optional>
#include <string_view>

#include "platform/RawValueEnum.h"

namespace penvarro::editor {

// How the page renders: `resizing` is the cheaper rendering used while the window is being
// resized, `full` the normal one. Travels to the page as its raw value.
enum class EditorRenderingMode { full, resizing };

PENVARRO_RAW_VALUES(EditorRenderingMode, {EditorRenderingMode::full, "full"},
                    {EditorRenderingMode::resizing, "resizing"})
using platform::rawValue;

} // namespace penvarro::editor
