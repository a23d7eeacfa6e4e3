#pragma once
// The "core" module's side of the bridge: the core module as its handlers reach it, and the bridge
// whose method table decodes the page's 23 core methods and delivers them.

#include "editor/BridgeMessage.h"
#include "editor/EditorEvents.h"
#include "editor/EditorValueTypes.h"
#include "model/TextChange.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penvarro::editor {

// The core module as its method handlers reach it, on the main thread. Most of the page's core
// methods are events passed on as they are: the handlers deliver them through `events`. The
// operations here are those the module does work for.
class NativeModuleCore : public NativeModule {
public:
    // Where the module's events go (the view shares its listeners with it).
    EditorEventFanOut events;

    virtual void handleEditorReady() = 0;
    virtual void applyFullText(std::string_view text, std::optional<std::int64_t> epoch,
                               std::optional<std::int64_t> seq) = 0;
    virtual void applyIncrementalChanges(const std::vector<model::TextChange>& changes, std::int64_t newLength,
                                         std::optional<std::int64_t> epoch, std::optional<std::int64_t> seq) = 0;
    virtual void handleDiagLog(const std::string& message) = 0;
    // The page had taken `keys` key presses since it loaded when its change set went.
    virtual void noteKeysTaken(std::int64_t keys) { (void)keys; }
};

class NativeBridgeCore : public NativeBridge, public std::enable_shared_from_this<NativeBridgeCore> {
public:
    static constexpr std::string_view kModuleName = "core";

    explicit NativeBridgeCore(std::shared_ptr<NativeModuleCore> module) : module(std::move(module)) {}

    std::string_view moduleName() const override { return kModuleName; }
    const NativeBridgeMethodTable& methods() override;

    // The "notifyContentChanged" handler: a change set, or the whole text.
    static std::optional<NativeBridgeOutcome> handleNotifyContentChanged(const std::weak_ptr<NativeBridgeCore>& bridge,
                                                                         std::string_view parameters);
    // One element of a change set; nothing when "from", "to" or "insert" is missing or of another kind.
    static std::optional<model::TextChange> decodeTextChange(const nlohmann::json& element);

    const std::shared_ptr<NativeModuleCore> module;

private:
    std::optional<NativeBridgeMethodTable> methods_;
};

} // namespace penvarro::editor
