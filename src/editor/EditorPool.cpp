/*
 * Keeps a queue of editors whose pages are loading or loaded, hands out the front one and makes
 * replacements from main-loop timers. Taking, warming or dropping an editor can start a refill,
 * whose timer ends in replenish(); that adds one editor and starts the next refill until
 * targetSize is reached, then arms the check that calls onSettled. madeEditors_ also tracks,
 * weakly, the editors already handed out, which lets a refill hold off while one of them loads or
 * is typed in. Timers and deferred drops reach the pool through alive_, so they may run after it
 * is gone.
 */
#include "editor/EditorPool.h"

#include "editor/EditorWebView.h"
#include "editor/EditorWebViewPreferences.h"
#include "platform/Log.h"
#include "platform/MainLoopSource.h"
#include "platform/MainThread.h"

#include <glib.h>

#include <algorithm>

namespace penvarro::editor {

namespace {
const platform::Logger& editorPoolLog() {
    static const platform::Logger log{"com.penvarro.editor", "EditorPool"};
    return log;
}
} // namespace

// Lets timers and editor notifications find out that a (test) pool is gone.
struct EditorPool::Alive {
    // Nulled by the pool's destructor. Callbacks hold this struct weakly and test both the lock
    // and the pointer before touching the pool.
    EditorPool* pool;
};

EditorPool& EditorPool::shared() {
    static EditorPool* pool = [] {
        // Lives to the end of the program.
        auto* p = new EditorPool(&EditorWebViewPreferences::disableNear60FPSRenderingCap);
        // The editor a window waits for loads alone; the warm ones follow once it is done.
        p->refillWaitsForLoadingEditors = true;
        return p;
    }();
    return *pool;
}

EditorPool::EditorPool(std::function<void(WebKitSettings*)> configurePreferences)
    : configurePreferences_(std::move(configurePreferences)), alive_(std::make_shared<Alive>(Alive{this})) {}

EditorPool::~EditorPool() {
    alive_->pool = nullptr;
    for (auto& editor : warmEditors_) editor->onUnusableWhilePooled_ = nullptr;
}

std::shared_ptr<EditorWebView> EditorPool::makeLoadingEditor() {
    auto editor = EditorWebView::create(configurePreferences_);
    editor->loadEditorPage();
    // Expired entries are cleared here so that the list does not grow with every editor ever made.
    std::erase_if(madeEditors_, [](const auto& e) { return e.expired(); });
    madeEditors_.push_back(editor);
    lastSeenLoading_ = std::chrono::steady_clock::now();
    return editor;
}

bool EditorPool::anEditorIsLoading() {
    std::erase_if(madeEditors_, [](const auto& e) { return e.expired(); });
    return std::any_of(madeEditors_.begin(), madeEditors_.end(), [](const auto& weak) {
        auto e = weak.lock();
        return e && !e->isEditorReady() && !e->hasGivenUpWaitingForReady() && !e->hasWebProcessTerminated();
    });
}

void EditorPool::adopt(std::shared_ptr<EditorWebView> editor) {
    std::weak_ptr<Alive> alive = alive_;
    // Serves only as an identity to look up in warmEditors_. Capturing the shared pointer instead
    // would make the editor own itself through its own callback.
    EditorWebView* raw = editor.get();
    editor->onUnusableWhilePooled_ = [alive, raw] {
        // Not from inside the web view's own notification.
        platform::dispatchToMain([alive, raw] {
            if (auto a = alive.lock(); a && a->pool) a->pool->dropUnusable(raw);
        });
    };
    warmEditors_.push_back(std::move(editor));
}

void EditorPool::dropUnusable(EditorWebView* editor) {
    auto it = std::find_if(warmEditors_.begin(), warmEditors_.end(),
                           [editor](const auto& e) { return e.get() == editor; });
    if (it == warmEditors_.end()) return;
    // The drop runs later than the notification, so the state is read again: an editor taken
    // meanwhile is not found above, and one that is still usable stays.
    if (!(*it)->hasWebProcessTerminated() && !(*it)->hasGivenUpWaitingForReady()) return;
    editorPoolLog().notice("Dropped unusable warm editor (remaining: {})", static_cast<long>(warmEditors_.size() - 1));
    (*it)->onUnusableWhilePooled_ = nullptr;
    warmEditors_.erase(it);
    // Equality logs the error once, as the count reaches the limit. With a limit of 3, the first
    // two drops start refills and the third returns below without one.
    if (++droppedInARow_ == dropsBeforeBackOff) {
        editorPoolLog().error(
            "{} warm editors in a row could not load the editor page; not replacing them until one is needed",
            droppedInARow_);
    }
    if (isBackingOff()) return;
    if (static_cast<long>(warmEditors_.size()) < targetSize) startRefill();
}

void EditorPool::warmUp() {
    platform::assertMainThread("EditorPool::warmUp");
    if (!warmEditors_.empty()) return;
    droppedInARow_ = 0;
    // One pending refill is enough, because replenish() starts the next one itself until the pool
    // is full.
    if (refillWaitsForLoadingEditors && anEditorIsLoading()) {
        // The editor a window took is still loading: the warm ones wait for it like any refill.
        if (pendingRefills_ == 0) startRefill();
        return;
    }
    adopt(makeLoadingEditor());
    editorPoolLog().notice("Warmed 1/{}", targetSize);
    if (static_cast<long>(warmEditors_.size()) < targetSize) startRefill();
}

std::shared_ptr<EditorWebView> EditorPool::acquire() {
    platform::assertMainThread("EditorPool::acquire");
    droppedInARow_ = 0;
    // An editor that can no longer become usable is never handed out.
    bool dropped = false;
    // Stops at the first usable editor; those behind it are not examined. Drops made here do not
    // count towards the back-off.
    while (!warmEditors_.empty() &&
           (warmEditors_.front()->hasWebProcessTerminated() || warmEditors_.front()->hasGivenUpWaitingForReady())) {
        warmEditors_.front()->onUnusableWhilePooled_ = nullptr;
        warmEditors_.pop_front();
        dropped = true;
    }
    if (dropped) {
        editorPoolLog().notice("Dropped unusable warm editor (remaining: {})", static_cast<long>(warmEditors_.size()));
    }

    if (warmEditors_.empty()) {
        editorPoolLog().notice("No warm editor — creating fresh");
        auto editor = makeLoadingEditor();
        if (static_cast<long>(warmEditors_.size()) < targetSize) startRefill();
        return editor;
    }
    auto editor = std::move(warmEditors_.front());
    warmEditors_.pop_front();
    // The editor now belongs to its taker, so its failure must no longer reach the pool.
    editor->onUnusableWhilePooled_ = nullptr;
    editor->prepareForReuse();
    const long remaining = static_cast<long>(warmEditors_.size());
    editorPoolLog().notice("Acquired warm editor (remaining: {})", remaining);
    if (remaining < targetSize) startRefill();
    return editor;
}

bool EditorPool::isQuiet() {
    const auto now = std::chrono::steady_clock::now();
    // A page still loading holds the refill whatever the quiet asked for after it (none too).
    if (anEditorIsLoading()) {
        lastSeenLoading_ = now;
        return false;
    }
    // Counted from the last check that saw a page loading. If that was at 10.0 s, a quiet of 1000
    // ms holds refills until 11.0 s.
    if (now - lastSeenLoading_ < quietAfterLoading) return false;
    return std::none_of(madeEditors_.begin(), madeEditors_.end(), [&](const auto& weak) {
        auto e = weak.lock();
        if (!e) return false;
        // An editor that never took an edit in reads the clock's zero, which is when the machine
        // started: it has not typed recently however long ago that was.
        const auto last = e->lastEditTakenIn();
        return last != std::chrono::steady_clock::time_point{} && now - last < quietAfterTyping;
    });
}

void EditorPool::startRefill() {
    ++pendingRefills_;
    armRefillTimer(refillDelay, G_PRIORITY_DEFAULT);
}

// The step is a plain function pointer and receives the pool as an argument, so it cannot capture
// a pool that may be gone. Its data is freed when the source is removed.
void EditorPool::addTimer(std::chrono::milliseconds delay, int priority, bool (*step)(EditorPool&)) {
    struct Data {
        std::weak_ptr<Alive> alive;
        bool (*step)(EditorPool&);
    };
    platform::addTimeout(
        "EditorPool timer", static_cast<guint>(delay.count()),
        [](gpointer p) -> gboolean {
            auto* d = static_cast<Data*>(p);
            auto a = d->alive.lock();
            if (!a || !a->pool) return G_SOURCE_REMOVE;
            return d->step(*a->pool) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        new Data{alive_, step}, [](gpointer p) { delete static_cast<Data*>(p); }, priority);
}

void EditorPool::armRefillTimer(std::chrono::milliseconds delay, int priority) {
    addTimer(delay, priority, [](EditorPool& pool) {
        if (pool.refillWaitsForLoadingEditors && !pool.isBackingOff() &&
            static_cast<long>(pool.warmEditors_.size()) < targetSize && !pool.isQuiet()) {
            // Still pending: looks again later, behind input and drawing.
            pool.armRefillTimer(pool.loadingCheckInterval, G_PRIORITY_DEFAULT_IDLE);
            return false;
        }
        // Lowered before replenish(), which may start the next refill and raise it again.
        --pool.pendingRefills_;
        pool.replenish();
        return false;
    });
}

void EditorPool::replenish() {
    // Several refills can be pending at once, for example after two quick takes; the surplus ones
    // end here.
    if (isBackingOff() || static_cast<long>(warmEditors_.size()) >= targetSize) return;
    adopt(makeLoadingEditor());
    const long count = static_cast<long>(warmEditors_.size());
    editorPoolLog().notice("Pool replenished ({}/{})", count, targetSize);
    if (count < targetSize) {
        startRefill();
    } else {
        armSettleCheck();
    }
}

void EditorPool::armSettleCheck() {
    // Without a handler no check is armed, so onSettled must be set before the pool fills up to be
    // told of that filling.
    if (settleCheckArmed_ || !onSettled) return;
    settleCheckArmed_ = true;
    addTimer(loadingCheckInterval, G_PRIORITY_DEFAULT_IDLE, [](EditorPool& pool) {
        if (pool.anEditorIsLoading()) return true;
        // Cleared even when the pool is short again; otherwise the next filling could not arm a
        // check.
        pool.settleCheckArmed_ = false;
        // A take meanwhile starts a refill, which looks again once it has filled the pool.
        if (static_cast<long>(pool.warmEditors_.size()) == targetSize && pool.onSettled) pool.onSettled();
        return false;
    });
}

} // namespace penvarro::editor
