#pragma once
// The shapes shared by the page-to-program bridge: what a method handler returns, the method table of
// a module's bridge, and the two interfaces every native module implements.
//
// Handlers are plain synchronous functions run on the main thread, in the order the messages
// arrive: the parameters are small, and decoding them in place keeps a view's messages in the
// page's order (typing would otherwise turn into chain breaks).

#include "platform/Result.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace penvarro::editor {

// A handler's outcome: success with an optional value, or failure with the error's description.
using NativeBridgeOutcome = platform::Result<std::optional<nlohmann::json>, std::string>;

// Success with no value (what every page method of this program ends with).
NativeBridgeOutcome bridgeSuccess();
// Failure carrying `description` as the page's error text.
NativeBridgeOutcome bridgeFailure(std::string description);

// One method of a module: takes the parameter bytes (JSON text) and gives no outcome, success or
// failure. Never throws on malformed input.
using NativeBridgeMethod = std::function<std::optional<NativeBridgeOutcome>(std::string_view parameters)>;

struct BridgeStringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using NativeBridgeMethodTable = std::unordered_map<std::string, NativeBridgeMethod, BridgeStringHash, std::equal_to<>>;

// The page-facing side of one module: its name and its method table. Handlers in the table hold
// their bridge weakly; the bridge holds its module strongly.
class NativeBridge {
public:
    virtual ~NativeBridge() = default;
    // "core", "diff" or "search".
    virtual std::string_view moduleName() const = 0;
    // The method table, built on first access and then kept. Main thread only.
    virtual const NativeBridgeMethodTable& methods() = 0;
};

// A native module the page can call.
class NativeModule {
public:
    virtual ~NativeModule() = default;
    // A new bridge object holding this module. Modules are owned by std::shared_ptr.
    virtual std::shared_ptr<NativeBridge> nativeBridge() = 0;
};

} // namespace penvarro::editor
