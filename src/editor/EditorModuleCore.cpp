#include "editor/EditorModuleCore.h"

#include "platform/Log.h"

#include <utility>

namespace penvarro::editor {

namespace {

const platform::Logger& logger() {
    static const platform::Logger log{"com.penvarro.editor", "ModuleCore"};
    return log;
}

const platform::Logger& pageLogger() {
    static const platform::Logger log{"com.penvarro.app", "DiagJS"};
    return log;
}

// Calls a copy of the callback, so that the owner may replace or clear it from inside.
template <class Callback, class... Args>
void notify(const Callback& callback, Args&&... args) {
    if (!callback) return;
    Callback copy = callback;
    copy(std::forward<Args>(args)...);
}

}  // namespace

std::shared_ptr<NativeBridge> EditorModuleCore::nativeBridge() {
    return std::make_shared<NativeBridgeCore>(shared_from_this());
}

void EditorModuleCore::beginSyncEpoch(std::int64_t epoch) {
    currentEpoch_ = epoch;
    lastAcceptedSeq_ = -1;
    isChainContinuous_ = true;
}

EditorModuleCore::GateDecision EditorModuleCore::acceptSequence(std::optional<std::int64_t> epoch,
                                                                std::optional<std::int64_t> seq) {
    if (!epoch || !seq) {
        // An unnumbered change is taken as it is, but nothing after it can be checked for order.
        bool wasContinuous = isChainContinuous_;
        isChainContinuous_ = false;
        return wasContinuous ? GateDecision::acceptEndingChain : GateDecision::accept;
    }
    if (!isChainContinuous_) return GateDecision::refuse;
    if (*epoch == currentEpoch_ && *seq == lastAcceptedSeq_ + 1) {
        lastAcceptedSeq_ = *seq;
        return GateDecision::accept;
    }
    isChainContinuous_ = false;
    std::int64_t expectedSeq = lastAcceptedSeq_ + 1;
    logger().error("Incremental sync: chain broken by epoch {} seq {} (current epoch {}, expected seq {})", *epoch,
                   *seq, currentEpoch_, expectedSeq);
    notify(onChainBroken, *epoch, currentEpoch_, *seq, expectedSeq);
    return GateDecision::refuse;
}

void EditorModuleCore::reportChainEnded(std::optional<std::int64_t> epoch, std::optional<std::int64_t> seq) {
    std::int64_t expectedSeq = lastAcceptedSeq_ + 1;
    logger().error("Incremental sync: a change without epoch or sequence number ended the chain");
    notify(onChainBroken, epoch.value_or(-1), currentEpoch_, seq.value_or(-1), expectedSeq);
}

void EditorModuleCore::publishContent() { notify(onContentChanged, std::as_const(currentContent_)); }

void EditorModuleCore::applyFullText(std::string_view text, std::optional<std::int64_t> epoch,
                                     std::optional<std::int64_t> seq) {
    GateDecision decision = acceptSequence(epoch, seq);
    if (decision == GateDecision::refuse) return;
    currentContent_.assignUtf8(text);
    publishContent();
    // Reported after the text is taken in, so an owner that resends the document sends this text.
    if (decision == GateDecision::acceptEndingChain) reportChainEnded(epoch, seq);
}

void EditorModuleCore::applyIncrementalChanges(const std::vector<TextChange>& changes, std::int64_t newLength,
                                               std::optional<std::int64_t> epoch, std::optional<std::int64_t> seq) {
    GateDecision decision = acceptSequence(epoch, seq);
    if (decision == GateDecision::refuse) return;
    // Applied in place: the result replaces the copy whether or not it drifts, so a working copy
    // would only cost a copy of the whole text per keystroke. Last to first keeps earlier offsets valid.
    for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
        if (!currentContent_.isValidRange(change->from, change->to)) {
            logger().error("Incremental sync: invalid range [{}..{}] for length {}", change->from, change->to,
                           currentContent_.length());
            continue;
        }
        currentContent_.replaceUtf8(change->from, change->to, change->insert);
    }
    std::int64_t length = currentContent_.length();
    if (length != newLength) {
        logger().error("Incremental sync drift: got {}, expected {}", length, newLength);
        notify(onDriftDetected, length, newLength);
    }
    publishContent();
    if (decision == GateDecision::acceptEndingChain) reportChainEnded(epoch, seq);
}

void EditorModuleCore::handleEditorReady() {
    logger().info("Editor ready");
    notify(onEditorReady);
}

void EditorModuleCore::handleFocusChanged(bool hasFocus) { notify(onFocusChanged, hasFocus); }
void EditorModuleCore::handleEscapeToSidebar() { notify(onEscapeToSidebar); }
void EditorModuleCore::handleUndoStateChanged(bool canUndo, bool canRedo) {
    notify(onUndoStateChanged, EditorUndoState{canUndo, canRedo});
}
void EditorModuleCore::handleEditorModeChanged(EditorRenderMode mode, bool softWrap) {
    notify(onEditorModeChanged, EditorModeState{mode, softWrap});
}
void EditorModuleCore::handleFileUndoRequest(EditorUndoDirection direction) { notify(onFileUndoRequested, direction); }
void EditorModuleCore::handleContentHeightChanged(double height) { notify(onContentHeightChanged, height); }
void EditorModuleCore::handleScrollPositionChanged(double scrollTop) { notify(onScrollPositionChanged, scrollTop); }
void EditorModuleCore::handleContentScrollRequest(double scrollTop) { notify(onContentScrollRequest, scrollTop); }
void EditorModuleCore::handleContentRevealRequest(double top, double bottom) {
    notify(onContentRevealRequest, top, bottom);
}
void EditorModuleCore::handleLinkTapped(const std::string& url, LinkOpenDisposition disposition) {
    notify(onLinkTapped, url, disposition);
}
void EditorModuleCore::handleLinkHover(const std::string& label, EditorRect rect) { notify(onLinkHover, rect, label); }
void EditorModuleCore::handleLinkUnhover() { notify(onLinkUnhover); }
void EditorModuleCore::handleDragSelectAutoScroll(bool active) { notify(onDragSelectAutoScroll, active); }
void EditorModuleCore::handleContentCopy(const std::string& markdown) { notify(onContentCopy, markdown); }
void EditorModuleCore::handleSelectionChanged(bool hasSelection) { notify(onSelectionChanged, hasSelection); }
void EditorModuleCore::handleWikilinkTapped(const std::string& target, LinkOpenDisposition disposition) {
    notify(onWikilinkTapped, target, disposition);
}
void EditorModuleCore::handleLinkContextMenu(const EditorLinkContextMenuTarget& target) {
    notify(onLinkContextMenu, target);
}
void EditorModuleCore::handleImagePasteRequest() { notify(onImagePaste); }
void EditorModuleCore::handleImageContextMenu(const std::string& imagePath, std::int64_t sourceFrom,
                                              std::int64_t sourceTo) {
    notify(onImageContextMenu, imagePath, sourceFrom, sourceTo);
}
void EditorModuleCore::handleDiffIndicatorData(const DiffIndicatorMarkers& markers) {
    notify(onDiffIndicatorData, markers);
}
void EditorModuleCore::handleDiagLog(const std::string& message) { pageLogger().notice("{}", platform::priv(message)); }

}  // namespace penvarro::editor
