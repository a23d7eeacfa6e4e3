#include "editor/EditorModuleDiff.h"

#include "platform/Log.h"

namespace penvarro::editor {

namespace {

const platform::Logger& logger() {
    static const platform::Logger log{"com.penvarro.editor", "ModuleDiff"};
    return log;
}

}  // namespace

std::shared_ptr<NativeBridge> EditorModuleDiff::nativeBridge() {
    return std::make_shared<NativeBridgeDiff>(shared_from_this());
}

void EditorModuleDiff::handleDiffModeEntered(DiffModeType mode) {
    logger().info("Diff mode entered: {}", platform::priv(rawValue(mode)));
    if (auto callback = onDiffModeEntered) callback(mode);
}

void EditorModuleDiff::handleDiffModeExited() {
    logger().info("Diff mode exited");
    if (auto callback = onDiffModeExited) callback();
}

void EditorModuleDiff::handleCompareSessionChanged(CompareSessionKind kind) {
    if (auto callback = onCompareSessionChanged) callback(kind);
}

}  // namespace penvarro::editor
