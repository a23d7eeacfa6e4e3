#pragma once
// The native "search" module of one editor view: passes on the match counter of the page's
// in-editor search. Main thread only; create with std::make_shared.

#include "editor/NativeBridgeSearch.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace penvarro::editor {

class EditorModuleSearch : public NativeModuleSearch, public std::enable_shared_from_this<EditorModuleSearch> {
public:
    EditorModuleSearch() = default;

    // (count, index) as the page sent them, unchecked.
    std::function<void(std::int64_t count, std::int64_t index)> onCounterChanged;

    std::shared_ptr<NativeBridge> nativeBridge() override;

    void handleSearchCounterChanged(std::int64_t count, std::int64_t index) override;
};

}  // namespace penvarro::editor
