#include "editor/NativeBridgeDiff.h"

#include "editor/BridgeDecode.h"

namespace penvarro::editor {

namespace {

template <class Operation>
std::optional<NativeBridgeOutcome> reach(const std::weak_ptr<NativeBridgeDiff>& weak, Operation&& operation) {
    if (auto bridge = weak.lock()) operation(*bridge->module);
    return bridgeSuccess();
}

}  // namespace

const NativeBridgeMethodTable& NativeBridgeDiff::methods() {
    if (methods_) return *methods_;
    std::weak_ptr<NativeBridgeDiff> weak = weak_from_this();
    NativeBridgeMethodTable table;
    // The diff methods never fail: what cannot be read falls back to the split layout and the idle state.
    table["notifyDiffModeEntered"] = [weak](std::string_view parameters) {
        auto text = bridgeParameterString(parameters, "mode");
        DiffModeType mode = text && *text == "inline" ? DiffModeType::inline_ : DiffModeType::split;
        return reach(weak, [mode](NativeModuleDiff& m) { m.handleDiffModeEntered(mode); });
    };
    table["notifyDiffModeExited"] = [weak](std::string_view) {
        return reach(weak, [](NativeModuleDiff& m) { m.handleDiffModeExited(); });
    };
    table["notifyCompareSessionChanged"] = [weak](std::string_view parameters) {
        auto text = bridgeParameterString(parameters, "kind");
        std::optional<CompareSessionKind> parsed = text ? fromRawValue<CompareSessionKind>(*text) : std::nullopt;
        CompareSessionKind kind = parsed.value_or(CompareSessionKind::idle);
        return reach(weak, [kind](NativeModuleDiff& m) { m.handleCompareSessionChanged(kind); });
    };
    methods_ = std::move(table);
    return *methods_;
}

}  // namespace penvarro::editor
