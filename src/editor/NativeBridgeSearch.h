#pragma once
// The "search" module's side of the bridge: the module's operation and the bridge that decodes the
// page's search counter.

#include "editor/BridgeMessage.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace penvarro::editor {

// Operation of the search module, called on the main thread.
class NativeModuleSearch : public NativeModule {
public:
    virtual void handleSearchCounterChanged(std::int64_t count, std::int64_t index, std::int64_t generation) = 0;
};

class NativeBridgeSearch : public NativeBridge, public std::enable_shared_from_this<NativeBridgeSearch> {
public:
    static constexpr std::string_view kModuleName = "search";

    explicit NativeBridgeSearch(std::shared_ptr<NativeModuleSearch> module) : module(std::move(module)) {}

    std::string_view moduleName() const override { return kModuleName; }
    const NativeBridgeMethodTable& methods() override;

    const std::shared_ptr<NativeModuleSearch> module;

private:
    std::optional<NativeBridgeMethodTable> methods_;
};

} // namespace penvarro::editor
