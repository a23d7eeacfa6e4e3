#include "editor/EditorModuleSearch.h"

namespace penvarro::editor {

std::shared_ptr<NativeBridge> EditorModuleSearch::nativeBridge() {
    return std::make_shared<NativeBridgeSearch>(shared_from_this());
}

void EditorModuleSearch::handleSearchCounterChanged(std::int64_t count, std::int64_t index) {
    events.emit(&EditorEventListener::onSearchCounterChanged, count, index);
}

} // namespace penvarro::editor
