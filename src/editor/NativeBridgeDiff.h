#pragma once
// The "diff" module's side of the bridge: the module's operations and the bridge that decodes the
// page's three diff methods.

#include "editor/BridgeMessage.h"
#include "editor/EditorValueTypes.h"

#include <memory>
#include <optional>
#include <string_view>

namespace penvarro::editor {

// Operations of the diff module, called on the main thread.
class NativeModuleDiff : public NativeModule {
public:
    virtual void handleDiffModeEntered(DiffModeType mode) = 0;
    virtual void handleDiffModeExited() = 0;
    virtual void handleCompareSessionChanged(CompareSessionKind kind) = 0;
};

class NativeBridgeDiff : public NativeBridge, public std::enable_shared_from_this<NativeBridgeDiff> {
public:
    static constexpr std::string_view kModuleName = "diff";

    explicit NativeBridgeDiff(std::shared_ptr<NativeModuleDiff> module) : module(std::move(module)) {}

    std::string_view moduleName() const override { return kModuleName; }
    const NativeBridgeMethodTable& methods() override;

    const std::shared_ptr<NativeModuleDiff> module;

private:
    std::optional<NativeBridgeMethodTable> methods_;
};

} // namespace penvarro::editor
