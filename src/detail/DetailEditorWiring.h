#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "editor/WebModuleScript.h"
#include "platform/Async.h"
#include "platform/Defaults.h"

namespace penvarro::editor {
class EditorWebView;
}

namespace penvarro::detail {

// Tells a newly acquired editor's page whether to use its compare worker, on a later turn of
// the main loop. Does nothing when the editor is gone by then; a failing call is ignored (the
// page keeps its previous setting). `defaults` must outlive that turn.
void sendCompareWorkerFlag(std::weak_ptr<editor::EditorWebView> view,
                           const platform::Defaults& defaults = platform::Defaults::standard());

// Gives the editor's page the wikilink completion list, on a later turn. An empty list sends
// nothing; a failing call is ignored.
void pushWikilinkFiles(std::vector<editor::WikilinkFileRecord> files, std::shared_ptr<editor::EditorWebView> view);

// Debounces wikilink index changes: every restart cancels the pending push and schedules a new
// one `delay` after it (monotonic clock), so a burst of changes sends one list after the last.
// Main thread only; a push pending when the scheduler goes away is dropped.
class WikilinkSyncScheduler {
public:
    static constexpr std::chrono::milliseconds defaultDelay{120};

    explicit WikilinkSyncScheduler(std::chrono::milliseconds delay = defaultDelay) : delay_(delay) {}
    ~WikilinkSyncScheduler() { cancel(); }
    WikilinkSyncScheduler(const WikilinkSyncScheduler&) = delete;
    WikilinkSyncScheduler& operator=(const WikilinkSyncScheduler&) = delete;

    void restart(std::function<void()> push);
    void cancel();
    bool isPending() const { return pending_ && !pending_->isFinished(); }

private:
    std::chrono::milliseconds delay_;
    std::optional<platform::DetachedTask> pending_;
};

} // namespace penvarro::detail
