#pragma once

#include <functional>
#include <optional>

#include "editor/EditorSessionStateMachine.h"
#include "platform/Observation.h"

namespace penvarro::detail {

// The detail pane's small failure state: the failure its overlay shows and the reload action
// the editor host last offered. The host's three callbacks drive it. Main thread only.
class EditorFailureState {
public:
    using FailureReason = editor::EditorSessionStateMachine::FailureReason;

    // The failure on show; none while the editor is fine. Observed.
    std::optional<FailureReason> reason() const { return reason_.get(); }

    // The host gave up: show (or retitle) the overlay.
    void editorFailed(FailureReason reason) { reason_.setIfChanged(reason); }
    // Content was committed again: remove the overlay.
    void editorRecovered() { reason_.setIfChanged(std::nullopt); }
    // The host offers its reload action; replaces the previous one, never cleared.
    void reloadActionAvailable(std::function<void()> action) { reloadAction_ = std::move(action); }

    // The overlay's button: runs the stored action, when there is one. The overlay stays until
    // the host reports recovery.
    void reload() const {
        if (reloadAction_) reloadAction_();
    }

private:
    platform::Observable<std::optional<FailureReason>> reason_;
    std::function<void()> reloadAction_;
};

} // namespace penvarro::detail
