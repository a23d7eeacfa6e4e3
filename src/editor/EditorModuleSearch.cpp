/*
 * Forwards the page's search counter to the listeners as it came; nothing is kept here, so a
 * listener must remember the values itself.
 */
#include "editor/EditorModuleSearch.h"

namespace penvarro::editor {

std::shared_ptr<NativeBridge> EditorModuleSearch::nativeBridge() {
    return std::make_shared<NativeBridgeSearch>(shared_from_this());
}

void EditorModuleSearch::handleSearchCounterChanged(std::int64_t count, std::int64_t index, std::int64_t generation) {
    events.emit(&EditorEventListener::onSearchCounterChanged, count, index, generation);
}

} // namespace penvarro::editor
