#pragma once

#include "model/RawValueEnum.h"

namespace penvarro::model {

// The modifier glyphs, kept as data for views that draw them.
enum class KeySymbol { control, option, shift, command };
PENVARRO_RAW_VALUE_ENUM(KeySymbol, {KeySymbol::control, "\u2303"}, {KeySymbol::option, "\u2325"},
                        {KeySymbol::shift, "\u21E7"}, {KeySymbol::command, "\u2318"})

} // namespace penvarro::model
