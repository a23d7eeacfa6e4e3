#pragma once
// The native "core" module of one editor view: the program's copy of the page text, kept in step
// with the page's numbered change sets; every other core notification goes to the listeners of
// `events` as it came.
//
// Change sets carry an epoch (the content version of the last commit into the page) and a sequence
// number counted from 0 within it. A sequence gate applies only sets that continue the chain; a set
// out of order, repeated or of another epoch is refused and the break is reported once through
// onChainBroken (and an error line with the numbers). A set without numbering is applied but ends
// the chain, which is reported the same way, so the owner resynchronises instead of having every
// later change refused in silence. Only beginSyncEpoch() makes the chain continuous again.
//
// Main thread only. Create with std::make_shared.

#include "editor/NativeBridgeCore.h"
#include "platform/Utf16Text.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penvarro::editor {

class EditorModuleCore : public NativeModuleCore, public std::enable_shared_from_this<EditorModuleCore> {
public:
    EditorModuleCore() = default;

    // A new page is loading: its first ready report is delivered (later ones before the next
    // load are not).
    void expectReadyReport() {
        readyReported_ = false;
        keysTaken_ = 0;
        keysHandedOn_ = 0;
        releasesHandedOn_ = 0;
        keysKnownTaken_ = 0;
        releasesKnownTaken_ = 0;
    }

    // How many key presses the page had taken since it loaded when its last change set went.
    std::int64_t keysTaken() const { return keysTaken_; }
    // The key presses and button releases the web view was handed since the page loaded (the
    // page counts those it takes: the same numbers once it has taken them all).
    std::int64_t keysHandedOn() const { return keysHandedOn_; }
    std::int64_t releasesHandedOn() const { return releasesHandedOn_; }
    std::int64_t keyHandedOn() { return ++keysHandedOn_; }
    void releaseHandedOn() { ++releasesHandedOn_; }
    // The page said it had taken this much (its answers and change sets): nothing handed on
    // before is still on its way when these reach what was handed on.
    void noteInputTaken(std::int64_t keys, std::int64_t releases) {
        keysKnownTaken_ = std::max(keysKnownTaken_, keys);
        releasesKnownTaken_ = std::max(releasesKnownTaken_, releases);
    }
    bool tookAllHandedOn() const {
        return keysKnownTaken_ >= keysHandedOn_ && releasesKnownTaken_ >= releasesHandedOn_;
    }
    // Where the caret was after the last change set the page sent for the text the program holds
    // (after its last change), as a text offset; none before the first.
    std::optional<std::int64_t> caretAfterLastChange() const { return caretAfterLastChange_; }

    // The program's copy of the page text.
    const platform::Utf16Text& currentContent() const { return currentContent_; }
    // Replaces the copy (after a commit, a resynchronisation from the page, or a reset for reuse);
    // changes nothing else.
    void setCurrentContent(std::string_view utf8) {
        currentContent_.assignUtf8(utf8);
        caretAfterLastChange_.reset();
    }
    // The same, sharing the text instead of converting it (null is the empty text).
    void setCurrentContent(std::shared_ptr<const std::string> utf8) {
        currentContent_.assignShared(std::move(utf8));
        caretAfterLastChange_.reset();
    }

    // When the page's last edit was taken in (the clock's zero before the first).
    std::chrono::steady_clock::time_point lastEditTakenIn() const { return lastEditTakenIn_; }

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
    void applyIncrementalChanges(const std::vector<model::TextChange>& changes, std::int64_t newLength,
                                 std::optional<std::int64_t> epoch, std::optional<std::int64_t> seq) override;
    void handleDiagLog(const std::string& message) override;
    void noteKeysTaken(std::int64_t keys) override {
        keysTaken_ = keys;
        keysKnownTaken_ = std::max(keysKnownTaken_, keys);
    }

private:
    enum class GateDecision { accept, acceptEndingChain, refuse };
    GateDecision acceptSequence(std::optional<std::int64_t> epoch, std::optional<std::int64_t> seq);
    void reportChainEnded();
    void publishContent(const std::vector<model::TextChange>* changes, std::int64_t lengthBefore);

    platform::Utf16Text currentContent_;
    std::int64_t currentEpoch_ = 0;
    std::int64_t lastAcceptedSeq_ = -1;
    bool isChainContinuous_ = true;
    bool readyReported_ = false;
    std::chrono::steady_clock::time_point lastEditTakenIn_{};
    std::int64_t keysTaken_ = 0;
    std::int64_t keysHandedOn_ = 0;
    std::int64_t releasesHandedOn_ = 0;
    std::int64_t keysKnownTaken_ = 0;
    std::int64_t releasesKnownTaken_ = 0;
    std::optional<std::int64_t> caretAfterLastChange_;
};

} // namespace penvarro::editor
