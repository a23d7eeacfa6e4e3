#pragma once
// The native "diff" module of one editor view: tells the listeners of `events` when the page
// enters or leaves its diff view and how a compare session progresses, and keeps the diff layout
// the page last reported entering. Main thread only; create with std::make_shared.

#include "editor/EditorEvents.h"
#include "editor/NativeBridgeDiff.h"
#include "platform/Observation.h"

#include <memory>
#include <optional>

namespace penvarro::editor {

class EditorModuleDiff : public NativeModuleDiff, public std::enable_shared_from_this<EditorModuleDiff> {
public:
    EditorModuleDiff() = default;

    // Where the module's events go (the view shares its listeners with it).
    EditorEventFanOut events;
    // The diff layout the page last reported entering; none outside diff mode. Written before the
    // listeners hear of the change.
    platform::Observable<std::optional<DiffModeType>> mode;

    std::shared_ptr<NativeBridge> nativeBridge() override;

    void handleDiffModeEntered(DiffModeType mode) override;
    void handleDiffModeExited() override;
    void handleCompareSessionChanged(CompareSessionKind kind) override;
};

} // namespace penvarro::editor
