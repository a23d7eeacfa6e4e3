#pragma once
// The bridges of a view's native modules, by module name. Built once from the modules and never
// changed; it holds the bridges (and through them the modules) strongly.

#include "editor/BridgeMessage.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace penvarro::editor {

struct NativeModuleRegistry {
    // Takes each module's bridge in list order and stores it under its module name; a later
    // module whose bridge has the same name replaces the earlier one.
    explicit NativeModuleRegistry(const std::vector<std::shared_ptr<NativeModule>>& modules);

    // The bridge of `moduleName` (exact match), or null.
    std::shared_ptr<NativeBridge> bridge(std::string_view moduleName) const;

    std::map<std::string, std::shared_ptr<NativeBridge>, std::less<>> bridges;
};

} // namespace penvarro::editor
