#pragma once
// The native "search" module of one editor view: passes the match counter of the page's in-editor
// search on to the listeners of `events` (as onSearchCounterChanged). Main thread only; create with std::make_shared.

#include "editor/EditorEvents.h"
#include "editor/NativeBridgeSearch.h"

#include <cstdint>
#include <memory>

namespace penvarro::editor {

class EditorModuleSearch : public NativeModuleSearch, public std::enable_shared_from_this<EditorModuleSearch> {
public:
    EditorModuleSearch() = default;

    // Where the module's events go; (count, index) as the page sent them, unchecked.
    EditorEventFanOut events;

    std::shared_ptr<NativeBridge> nativeBridge() override;

    void handleSearchCounterChanged(std::int64_t count, std::int64_t index, std::int64_t generation) override;
};

} // namespace penvarro::editor
