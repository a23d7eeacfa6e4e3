#include "state/WindowFileOperationsBridge.h"

#include <memory>

#include "documents/DocumentController.h"
#include "platform/Async.h"

namespace penvarro::state {

platform::Task<bool> WindowFileOperationsBridge::saveBeforeSwitch() {
    // The controller is held here: the window may close while its save is asked for.
    auto controller = documents_.documentController();
    try {
        auto work = controller->savePolicy()->saveBeforeSwitch();
        co_return co_await std::move(work);
    } catch (...) {
        // A save that failed or was cancelled gives no answer: the deletion does not go on.
        co_return false;
    }
}

void WindowFileOperationsBridge::closeCurrentFileIfAffected(const std::vector<platform::FileURL>& urls) {
    documents_.documentController()->closeCurrentFileIfAffected(urls);
}

bool WindowFileOperationsBridge::currentFileIsAtOrInside(const std::vector<platform::FileURL>& urls) const {
    return documents_.documentController()->currentFileIsAtOrInside(urls);
}

void WindowFileOperationsBridge::updateDocumentURL(const platform::FileURL& oldURL, const platform::FileURL& newURL) {
    documents_.documentController()->updateDocumentURL(oldURL, newURL);
}

std::optional<platform::FileURL> WindowFileOperationsBridge::currentFileURL() const {
    return documents_.documentController()->currentFileURL();
}

} // namespace penvarro::state
