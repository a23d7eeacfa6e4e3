/*
 * Maps each action kind to a fixed string; a value outside the four enumerators yields an empty
 * view instead of failing.
 */
#include "model/PlannedItem.h"

namespace penvarro::model {

std::string_view caseName(PlannedItem::Action::Kind kind) {
    using K = PlannedItem::Action::Kind;
    switch (kind) {
    case K::activateExisting: return "activateExisting";
    case K::openAsTab: return "openAsTab";
    case K::replaceAnchor: return "replaceAnchor";
    case K::openStandaloneWindow: return "openStandaloneWindow";
    }
    return {};
}

} // namespace penvarro::model
