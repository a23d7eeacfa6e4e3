#include "editor/NativeBridgeDiff.h"

#include "editor/BridgeDecode.h"
#include "platform/Log.h"
#include <nlohmann/json.hpp>

namespace penvarro::editor {

namespace {

template <class Operation>
std::optional<NativeBridgeOutcome> reach(const std::weak_ptr<NativeBridgeDiff>& weak, Operation&& operation) {
    if (auto bridge = weak.lock()) operation(*bridge->module);
    return bridgeSuccess();
}

const platform::Logger& nativeBridgeDiffLog() {
    static const platform::Logger log{"com.penvarro.editor", "BridgeDiff"};
    return log;
}

// The value of `key` when the parameters are an object holding one of the enumeration's words.
template <class Enum>
std::optional<Enum> decodeWord(std::string_view parameters, std::string_view key) {
    auto text = bridgeParameterString(parameters, key);
    return text ? fromRawValue<Enum>(*text) : std::nullopt;
}

// A malformed call: logged and refused like every other one, reaching nothing.
std::optional<NativeBridgeOutcome> malformedDiffCall(std::string_view method) {
    nativeBridgeDiffLog().fault("{} decode failed", platform::pub(method));
    return bridgeFailure(BridgeDecodeError::invalidJSON().description());
}

} // namespace

const NativeBridgeMethodTable& NativeBridgeDiff::methods() {
    if (methods_) return *methods_;
    std::weak_ptr<NativeBridgeDiff> weak = weak_from_this();
    NativeBridgeMethodTable table;
    // A call whose parameters are not an object with a known word is refused: acting on a
    // default would show the user a state the page is not in.
    table["notifyDiffModeEntered"] = [weak](std::string_view parameters) {
        auto mode = decodeWord<DiffModeType>(parameters, "mode");
        if (!mode) return malformedDiffCall("notifyDiffModeEntered");
        return reach(weak, [mode = *mode](NativeModuleDiff& m) { m.handleDiffModeEntered(mode); });
    };
    table["notifyDiffModeExited"] = [weak](std::string_view) {
        return reach(weak, [](NativeModuleDiff& m) { m.handleDiffModeExited(); });
    };
    table["notifyCompareSessionChanged"] = [weak](std::string_view parameters) {
        auto kind = decodeWord<CompareSessionKind>(parameters, "kind");
        if (!kind) return malformedDiffCall("notifyCompareSessionChanged");
        return reach(weak, [kind = *kind](NativeModuleDiff& m) { m.handleCompareSessionChanged(kind); });
    };
    methods_ = std::move(table);
    return *methods_;
}

} // namespace penvarro::editor
