#pragma once

#include <coroutine>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "documents/SaveDialogPresenter.h"

namespace penvarro::documents {

// A save panel for headless use and tests: answers from a script, or holds the panel open
// until answer() is called, and records every request.
class ScriptedSaveDialogPresenter : public SaveDialogPresenter {
public:
    platform::Task<std::optional<platform::FileURL>> present(SaveDialogRequest request) override;

    // Queues the answer of a later panel (none = Cancel). With no queued answer a panel stays
    // open.
    void queueAnswer(std::optional<platform::FileURL> url) { answers_.push_back(std::move(url)); }
    // Answers the oldest open panel (on a later main-loop turn); false when none is open.
    bool answer(std::optional<platform::FileURL> url);

    const std::vector<SaveDialogRequest>& requests() const { return requests_; }
    // Panels shown and not yet answered.
    std::size_t openCount() const { return open_.size(); }

private:
    struct Open {
        std::optional<std::optional<platform::FileURL>> response;
        std::coroutine_handle<> waiter;
    };
    std::deque<std::optional<platform::FileURL>> answers_;
    std::deque<std::shared_ptr<Open>> open_;
    std::vector<SaveDialogRequest> requests_;
};

} // namespace penvarro::documents
