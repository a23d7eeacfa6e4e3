#pragma once
// The "core" module's side of the bridge: the interface of the core module's operations and the
// bridge whose method table decodes the page's 23 core methods and calls them.

#include "editor/BridgeMessage.h"
#include "editor/EditorEvents.h"
#include "editor/EditorValueTypes.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penvarro::editor {

// Operations of the core module, called on the main thread by the core method handlers.
class NativeModuleCore : public NativeModule {
public:
    virtual void handleEditorReady() = 0;
    virtual void applyFullText(std::string_view text, std::optional<std::int64_t> epoch,
                               std::optional<std::int64_t> seq) = 0;
    virtual void applyIncrementalChanges(const std::vector<TextChange>& changes, std::int64_t newLength,
                                         std::optional<std::int64_t> epoch, std::optional<std::int64_t> seq) = 0;
    virtual void handleFocusChanged(bool hasFocus) = 0;
    virtual void handleEscapeToSidebar() = 0;
    virtual void handleUndoStateChanged(bool canUndo, bool canRedo) = 0;
    virtual void handleEditorModeChanged(EditorRenderMode mode, bool softWrap) = 0;
    virtual void handleFileUndoRequest(EditorUndoDirection direction) = 0;
    virtual void handleContentHeightChanged(double height) = 0;
    virtual void handleScrollPositionChanged(double scrollTop) = 0;
    virtual void handleContentScrollRequest(double scrollTop) = 0;
    virtual void handleContentRevealRequest(double top, double bottom) = 0;
    virtual void handleLinkTapped(const std::string& url, LinkOpenDisposition disposition) = 0;
    virtual void handleLinkHover(const std::string& label, EditorRect rect) = 0;
    virtual void handleLinkUnhover() = 0;
    virtual void handleDragSelectAutoScroll(bool active) = 0;
    virtual void handleContentCopy(const std::string& markdown) = 0;
    virtual void handleSelectionChanged(bool hasSelection) = 0;
    virtual void handleWikilinkTapped(const std::string& target, LinkOpenDisposition disposition) = 0;
    virtual void handleLinkContextMenu(const EditorLinkContextMenuTarget& target) = 0;
    virtual void handleImagePasteRequest() = 0;
    virtual void handleImageContextMenu(const std::string& imagePath, std::int64_t sourceFrom,
                                        std::int64_t sourceTo) = 0;
    virtual void handleDiffIndicatorData(const DiffIndicatorMarkers& markers) = 0;
    virtual void handleDiagLog(const std::string& message) = 0;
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
    static std::optional<TextChange> decodeTextChange(const nlohmann::json& element);

    const std::shared_ptr<NativeModuleCore> module;

private:
    std::optional<NativeBridgeMethodTable> methods_;
};

}  // namespace penvarro::editor
