#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace penvarro::platform {

// Undo and redo stacks of action groups.
//
//   undo.beginUndoGrouping();
//   undo.registerUndo(this, [this, old] { rename(old); });  // the action re-registers its inverse
//   undo.endUndoGrouping();
//   undo.setActionName("Rename");
//
// - Groups are explicit and may nest; only a top-level group becomes one undo step. A
//   registration made with no group open becomes a step of its own.
// - undo() runs the last step's actions in reverse order of registration; what they register
//   meanwhile becomes the redo step (with the same action name). redo() does the reverse.
// - A registration that is not part of an undo or redo clears the redo stack.
// - setActionName names the open top-level group, or, when none is open, the last step.
// - A registration may name what it acts on (the paths of the items it changes): its step's
//   subjects. The owner can say which steps show where Undo is asked (setStepShown): a step
//   that does not show is neither undone nor redone, and canUndo/canRedo are false for it.
// - Each step knows when it took its place on its stack (made, undone or redone; a step moved
//   to another manager keeps its time), so that another history beside the manager (the
//   text's own) can tell which of the two holds the user's latest action.
// Main thread only. Every change of canUndo/canRedo or of the action names is announced with
// the notification `didChangeNotification` (object: the manager) on the default center.
class UndoManager {
public:
    // Posted on NotificationCenter::defaultCenter() with this manager as the object.
    static constexpr const char* didChangeNotification = "UndoManagerDidChange";

    UndoManager();
    ~UndoManager();
    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;

    // Adds `action` for `target` (compared by identity; used by removeAllActions(target));
    // `subjects` join those of the step the action becomes part of.
    void registerUndo(const void* target, std::function<void()> action, std::vector<std::string> subjects = {});

    // Opens a group (groups nest).
    void beginUndoGrouping();
    // Closes the innermost group; closing the top-level group makes it an undo step (dropped
    // when empty). Ignored when no group is open.
    void endUndoGrouping();
    // How many groups are open.
    int groupingLevel() const { return static_cast<int>(openLevels_); }

    // Names the open top-level group or, when none is open, the last undo step.
    void setActionName(std::string name);
    // The name of the step undo() would revert ("" when none or unnamed).
    std::string undoActionName() const;
    // The name of the step redo() would apply ("" when none or unnamed).
    std::string redoActionName() const;

    // Decides from a step's subjects whether it shows where Undo is asked now; null: every
    // step shows.
    void setStepShown(std::function<bool(const std::vector<std::string>& subjects)> shown) {
        stepShown_ = std::move(shown);
    }

    // True when there is a step to undo (an open non-empty group counts: undo closes it first)
    // and it shows.
    bool canUndo() const;
    // True when there is a step to redo and it shows.
    bool canRedo() const;
    // True when there is a step to undo or redo, shown or not.
    bool hasUndoStep() const;
    bool hasRedoStep() const { return !redoStack_.empty(); }
    // When the step undo() (redo()) would take took its place; none without such a step.
    std::optional<std::chrono::system_clock::time_point> undoStepTime() const;
    std::optional<std::chrono::system_clock::time_point> redoStepTime() const;
    // Closes open groups, then reverts the last step. Nothing when there is none.
    void undo();
    // Applies the last undone step again. Nothing when there is none.
    void redo();
    // True while undo() runs its actions.
    bool isUndoing() const { return undoing_; }
    // True while redo() runs its actions.
    bool isRedoing() const { return redoing_; }

    // Moves the last undo step (with `redo`, the last redo step) to the same stack of `to`, where
    // it becomes the last step: its actions for `fromTarget` become actions for `toTarget`; with
    // `keepSubjects` false it no longer names what it acts on (it shows wherever it is). A step
    // moved to `to`'s undo stack clears its redo stack, as a new step does. False when there is
    // no such step (or one of the managers is running a step).
    bool moveLastStep(UndoManager& to, bool redo, const void* fromTarget, const void* toTarget, bool keepSubjects);
    // The target of the action undo() or redo() runs now, of whichever manager; null outside.
    static const void* runningTarget() { return runningTarget_; }

    // Clears both stacks and any open group.
    void removeAllActions();
    // Removes every action of `target` from both stacks and the open group; steps left empty
    // disappear. Called from an action during undo()/redo(), it also skips the target's actions
    // that the running step has not run yet and drops those already registered for the inverse.
    void removeAllActions(const void* target);

private:
    struct Action {
        const void* target;
        std::function<void()> fn;
        bool removed = false; // set on the running step's actions, which must not be erased mid-run
    };
    struct Group {
        std::vector<Action> actions;
        std::string name;
        std::vector<std::string> subjects;
        std::chrono::system_clock::time_point placed{};
    };

    void runStep(std::vector<Group>& from, bool asUndo);
    void finishStep(Group& inverse, bool asUndo);
    void announce();
    bool shows(const Group& step) const { return !stepShown_ || stepShown_(step.subjects); }

    std::vector<Group> undoStack_;
    std::vector<Group> redoStack_;
    Group open_; // the top-level group being built (valid while openLevels_ > 0)
    unsigned openLevels_ = 0;
    Group* collecting_ = nullptr; // the step being built by undo()/redo(), else null
    Group* running_ = nullptr;    // the step undo()/redo() is running, else null
    bool undoing_ = false;
    bool redoing_ = false;
    std::function<bool(const std::vector<std::string>&)> stepShown_;
    static inline const void* runningTarget_ = nullptr;
};

} // namespace penvarro::platform
