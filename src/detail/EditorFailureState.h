#pragma once

#include <functional>
#include <optional>
#include <string>

#include "editor/EditorSessionStateMachine.h"
#include "platform/Observation.h"

namespace penvarro::detail {

// The detail pane's small failure state: the failure its overlay shows, the reload action the
// editor host last offered, and why the scripts of the shown note's HTML blocks are held off
// (which a bar above the text says). The host's callbacks drive it. Main thread only.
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

    // What the bar says while the scripts of the note's HTML blocks are held off; none while
    // they run. Observed.
    std::optional<std::string> scriptsHeld() const { return scriptsHeld_.get(); }
    void scriptsHeldChanged(std::optional<std::string> message) { scriptsHeld_.setIfChanged(std::move(message)); }

    // The overlay's button: runs the stored action, when there is one. The overlay stays until
    // the host reports recovery.
    void reload() const {
        if (reloadAction_) reloadAction_();
    }

private:
    platform::Observable<std::optional<FailureReason>> reason_;
    platform::Observable<std::optional<std::string>> scriptsHeld_;
    std::function<void()> reloadAction_;
};

} // namespace penvarro::detail
