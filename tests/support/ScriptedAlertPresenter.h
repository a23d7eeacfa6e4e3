#pragma once

#include <coroutine>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "documents/AlertPresenter.h"

namespace penvarro::documents {

// An alert presenter for headless use and tests: answers from a script, or holds the alert
// open until answer() is called, and records every alert it was given.
class ScriptedAlertPresenter : public AlertPresenter {
public:
    platform::Task<int> present(Alert alert) override;
    bool hasActiveWindow() const override { return hasActiveWindow_; }

    // Queues the response of a later alert. With no queued response an alert stays open.
    void queueAnswer(int response) { answers_.push_back(response); }
    // Answers the oldest open alert (on a later main-loop turn); false when none is open.
    bool answer(int response);
    void setHasActiveWindow(bool value) { hasActiveWindow_ = value; }

    const std::vector<Alert>& alerts() const { return alerts_; }
    // Forgets the alerts recorded so far, and the windows they were shown on.
    void forgetAlerts() { alerts_.clear(); }
    // Alerts shown and not yet answered.
    std::size_t openCount() const { return open_.size(); }

private:
    struct Open {
        std::optional<int> response;
        std::coroutine_handle<> waiter;
    };
    std::deque<int> answers_;
    std::deque<std::shared_ptr<Open>> open_;
    std::vector<Alert> alerts_;
    bool hasActiveWindow_ = true;
};

} // namespace penvarro::documents
