#pragma once

#include <string_view>
#include <utility>

#include "model/RawValueEnum.h"

namespace penvarro::state {

// What the program shows at start-up: the windows of the last run, or a new document.
enum class LaunchBehavior { restoreWindows, openNewDocument };

// Where files opened from outside go: a window each, or tabs.
enum class DocumentOpenBehavior { newWindow, newTab };

} // namespace penvarro::state

namespace penvarro::model {

template <>
struct RawValueTraits<state::LaunchBehavior> {
    static constexpr std::pair<state::LaunchBehavior, std::string_view> cases[] = {
        {state::LaunchBehavior::restoreWindows, "restoreWindows"},
        {state::LaunchBehavior::openNewDocument, "openNewDocument"},
    };
};

template <>
struct RawValueTraits<state::DocumentOpenBehavior> {
    static constexpr std::pair<state::DocumentOpenBehavior, std::string_view> cases[] = {
        {state::DocumentOpenBehavior::newWindow, "newWindow"},
        {state::DocumentOpenBehavior::newTab, "newTab"},
    };
};

} // namespace penvarro::model
