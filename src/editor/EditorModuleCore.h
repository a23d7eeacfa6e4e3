#pragma once
// The native "core" module of one editor view: the program's copy of the page text, kept in step
// with the page's numbered change sets, and the callbacks of every other core notification.
//
// Change sets carry an epoch (the content version of the last commit into the page) and a sequence
// number counted from 0 within it. A sequence gate applies only sets that continue the chain; a set
// out of order, repeated or of another epoch is refused and the break is reported once through
// onChainBroken. A set without numbering is applied but ends the chain, which is reported the same
// way (with -1 for each absent number), so the owner resynchronises instead of having every later
// change refused in silence. Only beginSyncEpoch() makes the chain continuous again.
//
// Main thread only. Create with std::make_shared. Callbacks are copied before they are called, so an
// owner may replace a callback from inside it.

#include "editor/NativeBridgeCore.h"
#include "editor/Utf16Text.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penvarro::editor {

class EditorModuleCore : public NativeModuleCore, public std::enable_shared_from_this<EditorModuleCore> {
public:
    EditorModuleCore() = default;

    // Callbacks, each optional; read at the moment their event occurs.
    std::function<void()> onEditorReady;
    // The program's copy of the page text changed; gets the whole text (convert with toUtf8() when
    // needed, which is O(n)).
    std::function<void(const Utf16Text& text)> onContentChanged;
    std::function<void(bool hasFocus)> onFocusChanged;
    std::function<void()> onEscapeToSidebar;
    std::function<void(EditorUndoState)> onUndoStateChanged;
    std::function<void(EditorModeState)> onEditorModeChanged;
    std::function<void(EditorUndoDirection)> onFileUndoRequested;
    std::function<void(double height)> onContentHeightChanged;
    std::function<void(double scrollTop)> onScrollPositionChanged;
    std::function<void(double scrollTop)> onContentScrollRequest;
    std::function<void(double top, double bottom)> onContentRevealRequest;
    std::function<void(const std::string& url, LinkOpenDisposition)> onLinkTapped;
    std::function<void(EditorRect rect, const std::string& label)> onLinkHover;
    std::function<void()> onLinkUnhover;
    std::function<void(bool active)> onDragSelectAutoScroll;
    std::function<void(const std::string& markdown)> onContentCopy;
    std::function<void(bool hasSelection)> onSelectionChanged;
    std::function<void(const std::string& target, LinkOpenDisposition)> onWikilinkTapped;
    std::function<void(const EditorLinkContextMenuTarget&)> onLinkContextMenu;
    std::function<void()> onImagePaste;
    std::function<void(const std::string& imagePath, std::int64_t sourceFrom, std::int64_t sourceTo)> onImageContextMenu;
    std::function<void(const DiffIndicatorMarkers& markers)> onDiffIndicatorData;
    // The copy's UTF-16 length after a change set differs from the page's.
    std::function<void(std::int64_t got, std::int64_t expected)> onDriftDetected;
    // The numbered chain broke; -1 stands for an absent epoch or sequence number.
    std::function<void(std::int64_t epoch, std::int64_t currentEpoch, std::int64_t seq, std::int64_t expectedSeq)>
        onChainBroken;

    // The program's copy of the page text.
    const Utf16Text& currentContent() const { return currentContent_; }
    // Replaces the copy (after a commit, a resynchronisation from the page, or a reset for reuse);
    // changes nothing else.
    void setCurrentContent(std::string_view utf8) { currentContent_.assignUtf8(utf8); }
    void setCurrentContent(Utf16Text text) { currentContent_ = std::move(text); }

    std::int64_t currentEpoch() const { return currentEpoch_; }
    std::int64_t lastAcceptedSeq() const { return lastAcceptedSeq_; }
    bool isChainContinuous() const { return isChainContinuous_; }

    // Starts a new synchronisation epoch: the page's next numbered change must carry `epoch` and seq 0.
    void beginSyncEpoch(std::int64_t epoch);

    std::shared_ptr<NativeBridge> nativeBridge() override;

    // NativeModuleCore
    void handleEditorReady() override;
    void applyFullText(std::string_view text, std::optional<std::int64_t> epoch,
                       std::optional<std::int64_t> seq) override;
    void applyIncrementalChanges(const std::vector<TextChange>& changes, std::int64_t newLength,
                                 std::optional<std::int64_t> epoch, std::optional<std::int64_t> seq) override;
    void handleFocusChanged(bool hasFocus) override;
    void handleEscapeToSidebar() override;
    void handleUndoStateChanged(bool canUndo, bool canRedo) override;
    void handleEditorModeChanged(EditorRenderMode mode, bool softWrap) override;
    void handleFileUndoRequest(EditorUndoDirection direction) override;
    void handleContentHeightChanged(double height) override;
    void handleScrollPositionChanged(double scrollTop) override;
    void handleContentScrollRequest(double scrollTop) override;
    void handleContentRevealRequest(double top, double bottom) override;
    void handleLinkTapped(const std::string& url, LinkOpenDisposition disposition) override;
    void handleLinkHover(const std::string& label, EditorRect rect) override;
    void handleLinkUnhover() override;
    void handleDragSelectAutoScroll(bool active) override;
    void handleContentCopy(const std::string& markdown) override;
    void handleSelectionChanged(bool hasSelection) override;
    void handleWikilinkTapped(const std::string& target, LinkOpenDisposition disposition) override;
    void handleLinkContextMenu(const EditorLinkContextMenuTarget& target) override;
    void handleImagePasteRequest() override;
    void handleImageContextMenu(const std::string& imagePath, std::int64_t sourceFrom, std::int64_t sourceTo) override;
    void handleDiffIndicatorData(const DiffIndicatorMarkers& markers) override;
    void handleDiagLog(const std::string& message) override;

private:
    enum class GateDecision { accept, acceptEndingChain, refuse };
    GateDecision acceptSequence(std::optional<std::int64_t> epoch, std::optional<std::int64_t> seq);
    void reportChainEnded(std::optional<std::int64_t> epoch, std::optional<std::int64_t> seq);
    void publishContent();

    Utf16Text currentContent_;
    std::int64_t currentEpoch_ = 0;
    std::int64_t lastAcceptedSeq_ = -1;
    bool isChainContinuous_ = true;
};

}  // namespace penvarro::editor
