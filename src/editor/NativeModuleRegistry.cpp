/*
 * Indexes the bridges of the non-null modules by name, for lookups that need no temporary string.
 */
#include "editor/NativeModuleRegistry.h"

namespace penvarro::editor {

NativeModuleRegistry::NativeModuleRegistry(const std::vector<std::shared_ptr<NativeModule>>& modules) {
    for (const auto& module : modules) {
        if (!module) continue;
        auto bridge = module->nativeBridge();
        // std::move only casts, so the name is read before the assignment empties bridge.
        bridges[std::string(bridge->moduleName())] = std::move(bridge);
    }
}

std::shared_ptr<NativeBridge> NativeModuleRegistry::bridge(std::string_view moduleName) const {
    auto it = bridges.find(moduleName);
    return it == bridges.end() ? nullptr : it->second;
}

} // namespace penvarro::editor
