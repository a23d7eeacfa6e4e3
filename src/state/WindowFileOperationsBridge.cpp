#include "state/WindowFileOperationsBridge.h"

#include <glib.h>

#include <memory>
#include <optional>

#include "documents/DocumentController.h"
#include "platform/Async.h"
#include "state/WindowState.h"

namespace penvarro::state {

bool WindowFileOperationsBridge::saveBeforeSwitch() {
    auto controller = state_.documentController();
    auto answer = std::make_shared<std::optional<bool>>();
    auto save = platform::detach(
        [controller, answer]() -> platform::Task<void> {
            auto work = controller->saveBeforeSwitch();
            *answer = co_await std::move(work);
        },
        platform::StartMode::Immediately);
    // A save that failed or was cancelled ends without an answer: the deletion does not go on.
    while (!answer->has_value() && !save.isFinished()) g_main_context_iteration(nullptr, TRUE);
    return answer->value_or(false);
}

void WindowFileOperationsBridge::closeCurrentFileIfAffected(const std::vector<platform::FileURL>& urls) {
    state_.documentController()->closeCurrentFileIfAffected(urls);
}

bool WindowFileOperationsBridge::currentFileIsAtOrInside(const std::vector<platform::FileURL>& urls) const {
    return state_.documentController()->currentFileIsAtOrInside(urls);
}

void WindowFileOperationsBridge::updateDocumentURL(const platform::FileURL& oldURL, const platform::FileURL& newURL) {
    state_.documentController()->updateDocumentURL(oldURL, newURL);
}

} // namespace penvarro::state
