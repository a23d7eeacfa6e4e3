#pragma once
// The native "diff" module of one editor view: tells the view when the page enters or leaves its
// diff view and how a compare session progresses. Keeps no state besides its callbacks.
// Main thread only; create with std::make_shared.

#include "editor/NativeBridgeDiff.h"

#include <functional>
#include <memory>

namespace penvarro::editor {

class EditorModuleDiff : public NativeModuleDiff, public std::enable_shared_from_this<EditorModuleDiff> {
public:
    EditorModuleDiff() = default;

    std::function<void(DiffModeType)> onDiffModeEntered;
    std::function<void()> onDiffModeExited;
    std::function<void(CompareSessionKind)> onCompareSessionChanged;

    std::shared_ptr<NativeBridge> nativeBridge() override;

    void handleDiffModeEntered(DiffModeType mode) override;
    void handleDiffModeExited() override;
    void handleCompareSessionChanged(CompareSessionKind kind) override;
};

}  // namespace penvarro::editor
