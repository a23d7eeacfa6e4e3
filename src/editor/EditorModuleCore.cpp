#include "editor/EditorModuleCore.h"

#include "platform/Log.h"

#include <utility>

namespace penvarro::editor {

namespace {

const platform::Logger& editorModuleCoreLog() {
    static const platform::Logger log{"com.penvarro.editor", "ModuleCore"};
    return log;
}

const platform::Logger& pageLogger() {
    static const platform::Logger log{"com.penvarro.app", "DiagJS"};
    return log;
}

using L = EditorEventListener;

} // namespace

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
    editorModuleCoreLog().error("Incremental sync: chain broken by epoch {} seq {} (current epoch {}, expected seq {})",
                                *epoch, *seq, currentEpoch_, expectedSeq);
    events.emit(&L::onChainBroken);
    return GateDecision::refuse;
}

void EditorModuleCore::reportChainEnded() {
    editorModuleCoreLog().error("Incremental sync: a change without epoch or sequence number ended the chain");
    events.emit(&L::onChainBroken);
}

void EditorModuleCore::publishContent(const std::vector<model::TextChange>* changes, std::int64_t lengthBefore) {
    events.emit(&L::onContentChanged, model::EditorContentChange{currentContent_, changes, lengthBefore});
}

void EditorModuleCore::applyFullText(std::string_view text, std::optional<std::int64_t> epoch,
                                     std::optional<std::int64_t> seq) {
    GateDecision decision = acceptSequence(epoch, seq);
    if (decision == GateDecision::refuse) return;
    const std::int64_t lengthBefore = currentContent_.length();
    currentContent_.assignUtf8(text);
    publishContent(nullptr, lengthBefore);
    // Reported after the text is taken in, so an owner that resends the document sends this text.
    if (decision == GateDecision::acceptEndingChain) reportChainEnded();
}

void EditorModuleCore::applyIncrementalChanges(const std::vector<model::TextChange>& changes, std::int64_t newLength,
                                               std::optional<std::int64_t> epoch, std::optional<std::int64_t> seq) {
    GateDecision decision = acceptSequence(epoch, seq);
    if (decision == GateDecision::refuse) return;
    const std::int64_t lengthBefore = currentContent_.length();
    // The caret after the set: the end of its last change, in the text after it (the changes
    // are ascending and disjoint, in offsets of the text before it).
    std::int64_t shift = 0;
    for (const auto& change : changes) {
        const std::int64_t inserted = platform::Utf16Text::utf16Length(change.insert);
        caretAfterLastChange_ = change.from + shift + inserted;
        shift += inserted - (change.to - change.from);
    }
    // Applied in place: the result replaces the copy whether or not it drifts, so a working copy
    // would only cost a copy of the whole text per keystroke. Last to first keeps earlier offsets valid.
    for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
        if (!currentContent_.isValidRange(change->from, change->to)) {
            editorModuleCoreLog().error("Incremental sync: invalid range [{}..{}] for length {}", change->from,
                                        change->to, currentContent_.length());
            continue;
        }
        currentContent_.replaceUtf8(change->from, change->to, change->insert);
    }
    std::int64_t length = currentContent_.length();
    if (length != newLength) {
        editorModuleCoreLog().error("Incremental sync drift: got {}, expected {}", length, newLength);
        events.emit(&L::onContentDrift);
    }
    lastEditTakenIn_ = std::chrono::steady_clock::now();
    // When each edit reached the program, for a look at a lost keystroke afterwards (with
    // G_MESSAGES_DEBUG; a length, never the text).
    editorModuleCoreLog().debug("Change set {} taken in: text {} units long", seq.value_or(-1), length);
    publishContent(&changes, lengthBefore);
    if (decision == GateDecision::acceptEndingChain) reportChainEnded();
}

void EditorModuleCore::handleEditorReady() {
    editorModuleCoreLog().info("Editor ready");
    // Further ready reports of the same page change nothing.
    if (std::exchange(readyReported_, true)) return;
    events.emit(&L::onEditorReady);
}

void EditorModuleCore::handleDiagLog(const std::string& message) {
    // The page's word on an image it shows, or shows as a placeholder, or on a completion list it
    // opens, is no fault: a line of its own.
    static constexpr std::string_view placeholder = "Image placeholder for ";
    static constexpr std::string_view shown = "Image shown for ";
    static constexpr std::string_view completion = "Completion list shows ";
    if (message.rfind(placeholder, 0) == 0) {
        pageLogger().info("Image placeholder for {}", platform::priv(message.substr(placeholder.size())));
        return;
    }
    if (message.rfind(shown, 0) == 0) {
        pageLogger().debug("Image shown for {}", platform::priv(message.substr(shown.size())));
        return;
    }
    if (message.rfind(completion, 0) == 0) {
        pageLogger().debug("{}", platform::pub(message));
        return;
    }
    pageLogger().notice("{}", platform::priv(message));
}

} // namespace penvarro::editor
