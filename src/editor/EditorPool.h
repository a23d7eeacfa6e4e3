#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

typedef struct _WebKitSettings WebKitSettings;

namespace penvarro::editor {

class EditorWebView;

// Keeps up to two editors whose page load has already started, so that a document view gets
// one that is loaded, or at least loading. Editors are never given back: the taker owns it and
// the pool refills itself in the background, one editor per 300 ms. A waiting editor whose web
// process died or whose page gave up becoming ready is dropped and replaced, never handed out.
// Main thread only.
class EditorPool {
public:
    // The process's pool, made on first use and kept for the rest of the run. Its editors have
    // the engine's near-60 fps cap switched off (EditorWebViewPreferences).
    static EditorPool& shared();

    // A pool of its own (tests; the program uses shared()); `configurePreferences`, when set,
    // adjusts the settings of every editor it makes.
    explicit EditorPool(std::function<void(WebKitSettings*)> configurePreferences = {});
    ~EditorPool();
    EditorPool(const EditorPool&) = delete;
    EditorPool& operator=(const EditorPool&) = delete;

    static constexpr long targetSize = 2;
    // Warm editors dropped in a row (none taken in between) after which the pool stops
    // replacing them: a page that never loads must not be retried for ever. Taking or warming
    // (a user's action) starts over.
    static constexpr int dropsBeforeBackOff = 3;
    // The wait before each refill.
    std::chrono::milliseconds refillDelay{300};
    // When set, a refill also waits until every editor this pool made (handed out or waiting)
    // has finished loading its page — reported ready, given up or lost its process — for
    // `quietAfterLoading`, and the main loop has nothing more urgent to do: pages then load one
    // after another instead of competing with the one a window is waiting for (and with the
    // first keys typed into it). It also waits until no editor it made has taken in an edit for
    // `quietAfterTyping`: a page loading takes the processor from the page the keys go to (and
    // in a shared web process holds up every key typed meanwhile), and on a busy machine that
    // put the keys of a burst seconds behind. The
    // program's pool does this; a pool of its own does not unless told.
    bool refillWaitsForLoadingEditors = false;
    std::chrono::milliseconds quietAfterLoading{1000};
    std::chrono::milliseconds quietAfterTyping{2000};
    // How often a waiting refill looks again.
    std::chrono::milliseconds loadingCheckInterval{50};
    // Called on the main thread each time the pool has filled up and no editor it made is still
    // loading its page (each is ready, gave up or lost its process): the program's busy start
    // (or a window's) is over.
    std::function<void()> onSettled;

    // Makes one editor at once when the pool is empty and starts filling it up. A pool whose
    // refills wait for loading editors, asked while one it made is still loading (a window took
    // the first), only starts a refill.
    void warmUp();
    // The oldest warm editor, reset for its taker; a fresh one (loading) when none is warm.
    std::shared_ptr<EditorWebView> acquire();

    // The editors waiting, oldest first.
    const std::deque<std::shared_ptr<EditorWebView>>& warmEditors() const { return warmEditors_; }
    // Refill tasks started and not yet finished.
    int pendingRefills() const { return pendingRefills_; }
    // True once the pool has stopped replacing unusable editors, until the next take or warm-up.
    bool isBackingOff() const { return droppedInARow_ >= dropsBeforeBackOff; }

private:
    struct Alive;
    std::shared_ptr<EditorWebView> makeLoadingEditor();
    bool anEditorIsLoading();
    bool isQuiet();
    // Runs `step` on the main loop after `delay`, at `priority`, while this pool lives; again after
    // each `delay` as long as it answers true.
    void addTimer(std::chrono::milliseconds delay, int priority, bool (*step)(EditorPool&));
    void armRefillTimer(std::chrono::milliseconds delay, int priority);
    void armSettleCheck();
    void adopt(std::shared_ptr<EditorWebView> editor);
    void dropUnusable(EditorWebView* editor);
    void startRefill();
    void replenish();

    std::function<void(WebKitSettings*)> configurePreferences_;
    std::deque<std::shared_ptr<EditorWebView>> warmEditors_;
    // Every editor this pool made, while it lives (for refillWaitsForLoadingEditors).
    std::vector<std::weak_ptr<EditorWebView>> madeEditors_;
    // When an editor was last seen loading.
    bool settleCheckArmed_ = false;
    std::chrono::steady_clock::time_point lastSeenLoading_{};
    int pendingRefills_ = 0;
    int droppedInARow_ = 0;
    std::shared_ptr<Alive> alive_;
};

} // namespace penvarro::editor
