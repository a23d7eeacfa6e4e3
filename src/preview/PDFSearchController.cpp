/*
 * Searches a PDF page by page on the document's queue and shows the result through a weakly held
 * view. Every change of query or document passes through dropSearch(), which makes the running
 * search out of date; its coroutine notices this on return and leaves the state alone. Stepping
 * through matches only moves currentIndex_ within the list already found, then updates the view
 * and the counter.
 */
#include "preview/PDFSearchController.h"

#include "platform/MainThread.h"

namespace penvarro::preview {

std::vector<PDFMatch> findPDFMatches(PDFRenderSession& session, int pageCount, const std::string& query,
                                     bool caseSensitive, const std::atomic<bool>* stop) {
    std::vector<PDFMatch> found;
    if (query.empty()) return found;
    for (int i = 0; i < pageCount; ++i) {
        // Looked at between pages only, so a page already being read is finished first. Relaxed
        // order is enough because the flag guards no other data.
        if (stop && stop->load(std::memory_order_relaxed)) break;
        auto page = session.find(i, query, caseSensitive);
        found.insert(found.end(), page.matches.begin(), page.matches.end());
    }
    return found;
}

PDFSearchController::PDFSearchController(CounterHandler onCounterChanged)
    : onCounterChanged_(std::move(onCounterChanged)) {}

// Ends the page loop early; the coroutine itself stops at the expired alive_.
PDFSearchController::~PDFSearchController() {
    if (stopRunning_) stopRunning_->store(true);
}

void PDFSearchController::clearView(const std::shared_ptr<PDFSearchView>& view) {
    if (!view) return;
    view->setHighlightedMatches({});
    view->clearSelection();
}

void PDFSearchController::attach(std::shared_ptr<PDFDocument> document, std::weak_ptr<PDFSearchView> view) {
    platform::assertMainThread("PDFSearchController::attach");
    auto previous = view_.lock();
    auto next = view.lock();
    if (previous && previous != next) clearView(previous);
    // The new view is cleared too, as it may still show marks from an earlier search.
    clearView(next);
    document_ = std::move(document);
    view_ = std::move(view);
    updateSearch(query_, caseSensitive_);
}

void PDFSearchController::updateSearch(const std::string& query, bool caseSensitive) {
    platform::assertMainThread("PDFSearchController::updateSearch");
    query_ = query;
    caseSensitive_ = caseSensitive;
    // Must come before startSearch(), which takes the raised generation as its own.
    dropSearch();
    if (document_ && !query_.empty()) {
        startSearch();
        return;
    }
    matches_.clear();
    currentIndex_ = 0;
    clearView(view_.lock());
    report();
}

void PDFSearchController::dropSearch() {
    ++generation_;
    if (stopRunning_) stopRunning_->store(true);
    stopRunning_.reset();
}

void PDFSearchController::startSearch() {
    const unsigned generation = generation_;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    stopRunning_ = stop;
    std::weak_ptr<int> alive = alive_;
    // The copy keeps the document alive until the search ends, even if another is attached
    // meanwhile.
    auto document = document_;
    platform::detach([this, alive, generation, stop, document, query = query_,
                      caseSensitive = caseSensitive_]() -> platform::Task<void> {
        auto search = [query, caseSensitive, stop, pages = document->pageCount()](PDFRenderSession& session) {
            return findPDFMatches(session, pages, query, caseSensitive, stop.get());
        };
        // After this wait the controller may be gone, so alive is tested before generation_, which
        // is a member.
        auto found = co_await document->perform(std::move(search));
        // A newer search, clearSearch, another document or the controller's end overtook this one.
        if (alive.expired() || generation != generation_ || stop->load()) co_return;
        stopRunning_.reset();
        matches_ = std::move(found);
        currentIndex_ = 0;
        selectCurrent(false);
        report();
    });
}

void PDFSearchController::clearSearch() {
    platform::assertMainThread("PDFSearchController::clearSearch");
    dropSearch();
    clearView(view_.lock());
    matches_.clear();
    currentIndex_ = 0;
    report();
}

void PDFSearchController::findNext() {
    if (matches_.empty()) return;
    const int count = static_cast<int>(matches_.size());
    currentIndex_ = (currentIndex_ + 1) % count;
    selectCurrent(true);
    report();
}

void PDFSearchController::findPrevious() {
    if (matches_.empty()) return;
    const int count = static_cast<int>(matches_.size());
    // Adding count keeps the remainder from going negative: with 3 matches, index 0 gives (0 - 1 +
    // 3) % 3 = 2, the last one.
    currentIndex_ = (currentIndex_ - 1 + count) % count;
    selectCurrent(true);
    report();
}

void PDFSearchController::focusSearchTarget() {
    if (auto view = view_.lock()) view->focus();
}

std::optional<std::string> PDFSearchController::selectedText() const {
    auto view = view_.lock();
    return view ? view->selectedText() : std::nullopt;
}

void PDFSearchController::selectCurrent(bool animated) {
    auto view = view_.lock();
    if (!view) return;
    // Also done for an empty list, which removes the old highlights.
    view->setHighlightedMatches(matches_);
    if (matches_.empty()) {
        view->clearSelection();
    } else {
        view->selectMatch(matches_[static_cast<size_t>(currentIndex_)], animated);
    }
}

void PDFSearchController::report() {
    const int count = static_cast<int>(matches_.size());
    // The position is 1-based: 5 matches at index 0 report (5, 1), none report (0, 0).
    if (onCounterChanged_) onCounterChanged_(count, count > 0 ? currentIndex_ + 1 : 0);
}

} // namespace penvarro::preview
