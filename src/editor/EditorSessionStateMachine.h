#pragma once

#include <string_view>
#include <variant>

namespace penvarro::editor {

// How healthy the session between a document and its editor page is, and how it is being
// repaired. The editor view host performs the transitions (see EditorSessionCoordinator);
// this object only records them. Main thread only.
class EditorSessionStateMachine {
public:
    enum class DriftKind { utf16Mismatch, chainBroken };
    enum class FailureReason { timeout, crashLimit, syncFailure, rebuildFailure, memoryLimit, notResponding };

    // A state: one of the plain cases, or drift/failure carrying its kind or reason. Equality
    // compares the case and the carried value.
    class State {
    public:
        enum class Case {
            driftDetected,
            failed,
            idle,
            loading,
            healthy,
            resyncingFromEditor,
            rebuildingFromDocument,
            crashRecovery
        };

        static State idle() { return State(Case::idle); }
        static State loading() { return State(Case::loading); }
        static State healthy() { return State(Case::healthy); }
        static State resyncingFromEditor() { return State(Case::resyncingFromEditor); }
        static State rebuildingFromDocument() { return State(Case::rebuildingFromDocument); }
        static State crashRecovery() { return State(Case::crashRecovery); }
        static State driftDetected(DriftKind kind) { return State(Case::driftDetected, static_cast<int>(kind)); }
        static State failed(FailureReason reason) { return State(Case::failed, static_cast<int>(reason)); }

        Case kind() const { return case_; }

        friend bool operator==(const State&, const State&) = default;

    private:
        explicit State(Case c, int value = 0) : case_(c), value_(value) {}
        Case case_;
        int value_;
    };

    State state = State::idle();
    State previousState = State::idle();
    // Drift repairs started since the session was last healthy.
    long resyncAttemptCount = 0;
    // At least one content commit has succeeded in this session.
    bool hasCommittedContent = false;

    // Records a transition: the current state becomes the previous one.
    void transition(State next) {
        previousState = state;
        state = next;
    }
};

// The title of the failure overlay the detail pane shows for `reason`.
constexpr std::string_view failureOverlayTitle(EditorSessionStateMachine::FailureReason reason) {
    switch (reason) {
    case EditorSessionStateMachine::FailureReason::timeout: return "Editor failed to initialize";
    case EditorSessionStateMachine::FailureReason::crashLimit: return "Editor crashed repeatedly";
    case EditorSessionStateMachine::FailureReason::syncFailure: return "Content sync failed";
    case EditorSessionStateMachine::FailureReason::rebuildFailure: return "Editor rebuild failed";
    case EditorSessionStateMachine::FailureReason::memoryLimit: return "Editor ran out of memory";
    case EditorSessionStateMachine::FailureReason::notResponding: return "Editor is not responding";
    }
    return "";
}

// The action the failure overlay offers.
inline constexpr std::string_view failureOverlayActionTitle = "Reload Editor";

} // namespace penvarro::editor
