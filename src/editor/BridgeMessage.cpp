/*
 * Builds the two outcomes a bridge handler can return; success wraps an empty optional, so no JSON
 * value accompanies it.
 */
#include "editor/BridgeMessage.h"

#include <nlohmann/json.hpp>

namespace penvarro::editor {

NativeBridgeOutcome bridgeSuccess() {
    return NativeBridgeOutcome(std::optional<nlohmann::json>());
}

NativeBridgeOutcome bridgeFailure(std::string description) {
    return platform::failure(std::move(description));
}

} // namespace penvarro::editor
