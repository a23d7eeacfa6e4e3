#include "detail/DetailEditorWiring.h"

#include "detail/CompareWorkerFlag.h"
#include "editor/EditorWebView.h"
#include "editor/WebModuleBridge.h"
#include "platform/MainThread.h"

namespace penvarro::detail {

void sendCompareWorkerFlag(std::weak_ptr<editor::EditorWebView> view, const platform::Defaults& defaults) {
    platform::dispatchToMain([view = std::move(view), &defaults] {
        auto editor = view.lock();
        if (!editor || !editor->bridge()) return;
        // A failure leaves the page's own setting.
        editor->bridge()->setUseCompareWorker(isCompareWorkerEnabled(defaults));
    });
}

void pushWikilinkFiles(std::vector<editor::WikilinkFileRecord> files, std::shared_ptr<editor::EditorWebView> view) {
    if (files.empty() || !view) return;
    platform::dispatchToMain([files = std::move(files), view = std::move(view)]() mutable {
        // A page that is still loading has no modules to take the list yet: it waits until the
        // page reports ready (a warm editor is often taken while its page loads).
        std::weak_ptr<editor::EditorWebView> weak = view;
        view->whenReady([weak, files = std::move(files)](editor::EditorWebView::CommandDone done) {
            auto editor = weak.lock();
            if (!editor || !editor->bridge()) return done(std::nullopt);
            editor->bridge()->updateWikilinkFiles(files, [done](editor::WebModuleBridge::Outcome<bool> outcome) {
                if (outcome) return done(std::nullopt);
                done(outcome.error());
            });
        });
    });
}

void WikilinkSyncScheduler::restart(std::function<void()> push) {
    cancel();
    const auto delay = delay_;
    pending_ = platform::detach([delay, push = std::move(push)]() -> platform::Task<void> {
        try {
            co_await platform::sleepFor(delay);
        } catch (const platform::CancelledError&) {
            co_return;
        }
        push();
    });
}

void WikilinkSyncScheduler::cancel() {
    if (pending_) pending_->cancel();
    pending_.reset();
}

} // namespace penvarro::detail
