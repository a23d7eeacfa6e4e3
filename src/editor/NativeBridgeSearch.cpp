/*
 * Builds, on first use, the table of methods the page can call on the search module, and keeps it
 * in the bridge. A call decodes its bytes, requires count and index, and passes both with the
 * generation to the module; otherwise it answers with a decode failure.
 */
#include "editor/NativeBridgeSearch.h"

#include "editor/BridgeDecode.h"
#include "platform/Log.h"
#include <nlohmann/json.hpp>

namespace penvarro::editor {

namespace {

const platform::Logger& nativeBridgeSearchLog() {
    static const platform::Logger log{"com.penvarro.editor", "ModuleSearch"};
    return log;
}

} // namespace

const NativeBridgeMethodTable& NativeBridgeSearch::methods() {
    if (methods_) return *methods_;
    // The table lives in methods_, so a lambda that held the bridge strongly would form a cycle
    // and neither would be freed.
    std::weak_ptr<NativeBridgeSearch> weak = weak_from_this();
    NativeBridgeMethodTable table;
    table["notifySearchCounterChanged"] = [weak](std::string_view bytes) -> std::optional<NativeBridgeOutcome> {
        auto parameters = parseBridgeParameters(bytes);
        std::optional<std::int64_t> count;
        std::optional<std::int64_t> index;
        if (parameters) {
            count = bridgeInteger(*parameters, "count");
            if (count) index = bridgeInteger(*parameters, "index");
        }
        if (!count || !index) {
            nativeBridgeSearchLog().fault("notifySearchCounterChanged decode failed");
            return bridgeFailure(BridgeDecodeError::invalidJSON().description());
        }
        // A page that names no query generation counts none the program sent.
        const auto generation = bridgeInteger(*parameters, "generation").value_or(0);
        // Once the bridge is gone the counter is dropped, yet the page still gets a success.
        if (auto bridge = weak.lock()) bridge->module->handleSearchCounterChanged(*count, *index, generation);
        return bridgeSuccess();
    };
    methods_ = std::move(table);
    return *methods_;
}

} // namespace penvarro::editor
