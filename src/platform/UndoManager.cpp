/*
 * Keeps an undo and a redo stack of steps, each a group of actions that together revert one
 * change. A registration joins the open group if there is one, else the inverse step while undo or
 * redo runs, else it becomes a step of its own. Running a step calls its actions newest first, and
 * whatever they register forms the step for the opposite stack. During a run, collecting_ and
 * running_ point to locals of runStep, so finishStep must clear them before that frame ends.
 */
#include "platform/UndoManager.h"

#include "platform/NotificationCenter.h"

#include <algorithm>

namespace penvarro::platform {

UndoManager::UndoManager() = default;
UndoManager::~UndoManager() = default;

void UndoManager::announce() {
    NotificationCenter::defaultCenter().post(didChangeNotification, this);
}

namespace {

// Keeps the order of first appearance and drops subjects already in the list.
void addSubjects(std::vector<std::string>& into, std::vector<std::string> subjects) {
    for (auto& subject : subjects) {
        if (std::find(into.begin(), into.end(), subject) == into.end()) into.push_back(std::move(subject));
    }
}

} // namespace

void UndoManager::registerUndo(const void* target, std::function<void()> action, std::vector<std::string> subjects) {
    // Tested first, so an empty action leaves the redo stack alone.
    if (!action) return;
    Action a{target, std::move(action)};
    if (openLevels_ > 0) {
        // While undo()/redo() runs, an open group was opened by an action and joins the
        // inverse step when it closes.
        if (!collecting_) redoStack_.clear();
        open_.actions.push_back(std::move(a));
        addSubjects(open_.subjects, std::move(subjects));
        if (!collecting_) announce();
        return;
    }
    if (collecting_) {
        // Inside undo()/redo(): this is the inverse step being built.
        collecting_->actions.push_back(std::move(a));
        addSubjects(collecting_->subjects, std::move(subjects));
        return;
    }
    // A new change invalidates the redo steps, which were recorded against a state that is now
    // gone.
    redoStack_.clear();
    // No automatic grouping: a lone registration is a step of its own.
    Group g;
    g.actions.push_back(std::move(a));
    g.subjects = std::move(subjects);
    g.placed = std::chrono::system_clock::now();
    undoStack_.push_back(std::move(g));
    announce();
}

void UndoManager::beginUndoGrouping() {
    // Only the outermost call starts a fresh group; nested calls just raise the count, so their
    // actions all land in one step.
    if (openLevels_ == 0) open_ = Group{};
    ++openLevels_;
}

void UndoManager::endUndoGrouping() {
    // An end without a matching begin is ignored.
    if (openLevels_ == 0) return;
    if (--openLevels_ > 0) return;
    Group g = std::move(open_);
    open_ = Group{};
    // A group without actions leaves no step, and a name given to it is lost.
    if (g.actions.empty()) return;
    if (collecting_) {
        // A group opened by an action during undo/redo joins the step being built.
        for (auto& a : g.actions) collecting_->actions.push_back(std::move(a));
        addSubjects(collecting_->subjects, std::move(g.subjects));
        return;
    }
    // The step carries the time its group was closed, not when it was opened.
    g.placed = std::chrono::system_clock::now();
    undoStack_.push_back(std::move(g));
    announce();
}

// Looks for the group to name in the same order as registerUndo looks for one to fill. Outside a
// group and a run it renames the newest undo step, so it belongs after the registration; with an
// empty stack the name is dropped.
void UndoManager::setActionName(std::string name) {
    if (openLevels_ > 0) {
        open_.name = std::move(name);
        // An open group with actions is what undo() would revert: its name is shown.
        if (!collecting_ && !open_.actions.empty()) announce();
    } else if (collecting_) {
        collecting_->name = std::move(name);
    } else if (!undoStack_.empty()) {
        undoStack_.back().name = std::move(name);
        announce();
    }
}

std::string UndoManager::undoActionName() const {
    if (openLevels_ > 0 && !open_.actions.empty()) return open_.name;
    return undoStack_.empty() ? std::string() : undoStack_.back().name;
}

std::string UndoManager::redoActionName() const {
    return redoStack_.empty() ? std::string() : redoStack_.back().name;
}

std::optional<std::chrono::system_clock::time_point> UndoManager::undoStepTime() const {
    // A group still open is being made now.
    if (openLevels_ > 0 && !open_.actions.empty()) return std::chrono::system_clock::now();
    if (undoStack_.empty()) return std::nullopt;
    return undoStack_.back().placed;
}

std::optional<std::chrono::system_clock::time_point> UndoManager::redoStepTime() const {
    if (redoStack_.empty()) return std::nullopt;
    return redoStack_.back().placed;
}

// Unlike canUndo, this does not ask shows(), so it can be true while canUndo is false.
bool UndoManager::hasUndoStep() const {
    return !undoStack_.empty() || (openLevels_ > 0 && !open_.actions.empty());
}

bool UndoManager::canUndo() const {
    // An open group with actions decides alone, even if an older step on the stack would show.
    if (openLevels_ > 0 && !open_.actions.empty()) return shows(open_);
    return !undoStack_.empty() && shows(undoStack_.back());
}

bool UndoManager::canRedo() const {
    return !redoStack_.empty() && shows(redoStack_.back());
}

void UndoManager::undo() {
    // An action that calls undo() or redo() during a run has no effect.
    if (undoing_ || redoing_ || !canUndo()) return;
    while (openLevels_ > 0) endUndoGrouping();
    // runStep takes the last step unchecked, so the stack is tested again after the groups have
    // closed.
    if (undoStack_.empty()) return;
    runStep(undoStack_, true);
}

void UndoManager::redo() {
    if (undoing_ || redoing_ || !canRedo()) return;
    while (openLevels_ > 0) endUndoGrouping();
    if (redoStack_.empty()) return;
    runStep(redoStack_, false);
}

void UndoManager::runStep(std::vector<Group>& from, bool asUndo) {
    // Moved out of the stack first, so actions that change the stacks cannot invalidate the step
    // being run.
    Group step = std::move(from.back());
    from.pop_back();
    Group inverse;
    // The inverse keeps the name unless an action sets another through setActionName.
    inverse.name = step.name;
    collecting_ = &inverse;
    running_ = &step;
    (asUndo ? undoing_ : redoing_) = true;
    const void* outerTarget = runningTarget_;
    try {
        // Actions registered as A, B, C run as C, B, A. Their inverses are collected in that
        // order, so running the inverse step backwards replays them as A, B, C.
        for (auto it = step.actions.rbegin(); it != step.actions.rend(); ++it) {
            // Tested just before each call, because an earlier action of this step may have
            // removed later ones.
            if (it->removed) continue;
            runningTarget_ = it->target;
            it->fn();
        }
    } catch (...) {
        // Leave no pointer into this frame behind and keep undo/redo usable; what was
        // reverted so far stays redoable.
        runningTarget_ = outerTarget;
        finishStep(inverse, asUndo);
        throw;
    }
    runningTarget_ = outerTarget;
    finishStep(inverse, asUndo);
}

// Ends a run, whether it completed or threw. The open groups must be closed while collecting_ is
// still set, so that their actions join the inverse; afterwards they would become a separate undo
// step.
void UndoManager::finishStep(Group& inverse, bool asUndo) {
    // Groups an action forgot to close end with the step.
    while (openLevels_ > 0) endUndoGrouping();
    (asUndo ? undoing_ : redoing_) = false;
    collecting_ = nullptr;
    running_ = nullptr;
    inverse.placed = std::chrono::system_clock::now();
    // An undone step goes to the redo stack and a redone one back to the undo stack. If the
    // actions registered nothing, there is no step to go the other way.
    if (!inverse.actions.empty()) (asUndo ? redoStack_ : undoStack_).push_back(std::move(inverse));
    announce();
}

bool UndoManager::moveLastStep(UndoManager& to, bool redo, const void* fromTarget, const void* toTarget,
                               bool keepSubjects) {
    // Refused during a run on either side, since the stacks are then in the middle of a change.
    if (&to == this || undoing_ || redoing_ || to.undoing_ || to.redoing_) return false;
    auto& from = redo ? redoStack_ : undoStack_;
    if (from.empty()) return false;
    Group step = std::move(from.back());
    from.pop_back();
    for (auto& action : step.actions) {
        // Only the target used for matching changes, so removeAllActions(toTarget) finds the
        // action later; the stored function is left as it is.
        if (action.target == fromTarget) action.target = toTarget;
    }
    if (!keepSubjects) step.subjects.clear();
    if (redo) {
        to.redoStack_.push_back(std::move(step));
    } else {
        // A moved undo step counts as a new change for the receiver, so its redo steps go. A moved
        // redo step is put on top of those already there.
        to.redoStack_.clear();
        to.undoStack_.push_back(std::move(step));
    }
    // Both managers announce only after both stacks are final.
    announce();
    to.announce();
    return true;
}

void UndoManager::removeAllActions() {
    undoStack_.clear();
    redoStack_.clear();
    open_ = Group{};
    // With the count at zero, a later endUndoGrouping for the dropped group does nothing.
    openLevels_ = 0;
    // Only what was collected so far goes; actions registered later in the same run still build
    // the inverse step.
    if (collecting_) collecting_->actions.clear();
    if (running_) {
        // Marked and not erased, because runStep is iterating over this list.
        for (auto& a : running_->actions) a.removed = true;
    }
    announce();
}

void UndoManager::removeAllActions(const void* target) {
    auto strip = [&](Group& g) {
        g.actions.erase(
            std::remove_if(g.actions.begin(), g.actions.end(), [&](const Action& a) { return a.target == target; }),
            g.actions.end());
    };
    auto stripStack = [&](std::vector<Group>& stack) {
        for (auto& g : stack) strip(g);
        // A step left without actions is removed too, so undo does not spend a call on nothing.
        stack.erase(std::remove_if(stack.begin(), stack.end(), [](const Group& g) { return g.actions.empty(); }),
                    stack.end());
    };
    stripStack(undoStack_);
    stripStack(redoStack_);
    // The open group may become empty but stays open, and its level count is kept for the matching
    // endUndoGrouping calls.
    strip(open_);
    if (collecting_) strip(*collecting_);
    if (running_) {
        // The running step is being iterated: mark instead of erasing.
        for (auto& a : running_->actions) {
            if (a.target == target) a.removed = true;
        }
    }
    announce();
}

} // namespace penvarro::platform
