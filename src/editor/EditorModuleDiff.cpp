/*
 * Relays the page's diff reports to the listeners: each handler logs and then emits one event.
 * Entering and leaving also update the observable mode before the emit, so a listener that reads
 * it in its callback finds the new state.
 */
#include "editor/EditorModuleDiff.h"

#include "platform/Log.h"

namespace penvarro::editor {

namespace {

const platform::Logger& editorModuleDiffLog() {
    static const platform::Logger log{"com.penvarro.editor", "ModuleDiff"};
    return log;
}

} // namespace

std::shared_ptr<NativeBridge> EditorModuleDiff::nativeBridge() {
    return std::make_shared<NativeBridgeDiff>(shared_from_this());
}

void EditorModuleDiff::handleDiffModeEntered(DiffModeType mode) {
    editorModuleDiffLog().info("Diff mode entered: {}", platform::priv(rawValue(mode)));
    // The parameter hides the member, hence the explicit this. The emit below is unconditional, so
    // a repeated report of the same mode still reaches the listeners.
    this->mode.setIfChanged(mode);
    events.emit(&EditorEventListener::onDiffModeEntered);
}

void EditorModuleDiff::handleDiffModeExited() {
    editorModuleDiffLog().info("Diff mode exited");
    mode.setIfChanged(std::nullopt);
    events.emit(&EditorEventListener::onDiffModeExited);
}

void EditorModuleDiff::handleCompareSessionChanged(CompareSessionKind kind) {
    editorModuleDiffLog().info("Compare session: {}", platform::pub(std::string(rawValue(kind))));
    events.emit(&EditorEventListener::onCompareSessionChanged, kind);
}

} // namespace penvarro::editor
