/*
 * Drives one PDF viewer: start() and a file change both end in reload(), whose background load
 * comes back through apply(), the place where the document is installed or dropped. Two guards
 * protect the way back: loadGeneration_ rejects the result of an overtaken load, and alive_ stops
 * callbacks that outlive the model. The search controller is replaced on start and on each file
 * change, and apply() gives it the new document.
 */
#include "preview/PDFViewerModel.h"

#include "editing/FindBarState.h"
#include "platform/Log.h"
#include "preview/PDFFileChangeMonitor.h"
#include "preview/PDFSearchController.h"

namespace penvarro::preview {

namespace {

const platform::Logger& pDFViewerModelLog() {
    static const platform::Logger log{"com.penvarro.app", "PDFView"};
    return log;
}

// A preserved scroll top this small is the top of the first page.
constexpr double kRestoreThreshold = 2.0;

} // namespace

std::string PDFViewerModel::loadErrorMessage(PDFLoadError error, const std::string& fileName) {
    // Only encryption has a text of its own; the other errors share the sentence with the file
    // name.
    if (error == PDFLoadError::encrypted) return "Password-protected PDFs are not supported in this preview.";
    return "Could not read " + fileName + ". The file may be corrupted or unsupported.";
}

PDFViewerModel::PDFViewerModel(platform::FileURL url, Ports ports, bool darkMode, bool usesToolbarUnderlap)
    : url_(std::move(url)), ports_(std::move(ports)), darkMode_(darkMode), usesToolbarUnderlap_(usesToolbarUnderlap) {
    // Filled in once here, so reload() can call the port without testing it.
    if (!ports_.load) ports_.load = [](const platform::FileURL& url) { return PDFDocument::load(url); };
}

PDFViewerModel::~PDFViewerModel() {
    if (loadTask_) loadTask_->cancel();
    if (monitor_) monitor_->stop();
    monitor_.reset();
    // Another viewer may have attached its own controller to the shared bar by now; resetting then
    // would wipe that viewer's search.
    if (searchController_ && ports_.findBar && ports_.findBar->isSearchHandler(searchController_.get()))
        ports_.findBar->reset();
}

void PDFViewerModel::start() {
    loadError_.reset();
    // Only start() goes back to the top; handleFileChange() leaves the value alone, which is how a
    // reload finds its place again.
    preservedScrollTop_ = 0;
    setUpSearchController(true);
    restartFileChangeMonitor();
    reload();
}

void PDFViewerModel::setPageView(std::weak_ptr<PDFSearchView> view) {
    // During a load nothing is attached here, because apply() attaches whichever view is set when
    // the load ends.
    pageView_ = std::move(view);
    // The controller shows its highlights in the new view.
    if (searchController_ && phase_ != Phase::loading) searchController_->attach(document_, pageView_);
}

void PDFViewerModel::setUpSearchController(bool runQuery) {
    if (searchController_) searchController_->clearSearch();
    // Held weakly, so the controller's callback does not keep the bar alive.
    std::weak_ptr<editing::FindBarState> weakBar = ports_.findBar;
    searchController_ = std::make_shared<PDFSearchController>([weakBar](int count, int current) {
        // Written only on a change, so observers of the bar are not woken for nothing.
        if (auto bar = weakBar.lock()) bar->applySearchCounter(count, current);
    });
    // Without a bar the controller still exists, and apply() goes on handing it documents.
    if (!ports_.findBar) return;
    ports_.findBar->attachSearchHandler(searchController_);
    // The controller keeps the query until a document arrives and searches it then.
    if (runQuery && ports_.findMode && ports_.findMode() != editing::FindMode::hidden)
        searchController_->updateSearch(ports_.findBar->searchText(), false);
}

void PDFViewerModel::restartFileChangeMonitor() {
    if (monitor_) monitor_->stop();
    monitor_ = std::make_unique<PDFFileChangeMonitor>(ports_.fileChangeDelay);
    // The callback holds a bare `this`, so it must find alive_ still there before it touches the
    // model.
    std::weak_ptr<int> alive = alive_;
    monitor_->start(url_, [this, alive] {
        if (alive.lock()) handleFileChange();
    });
}

void PDFViewerModel::handleFileChange() {
    pDFViewerModelLog().info("[PDFView] File changed on disk: {}", platform::priv(url_.lastPathComponent()));
    loadError_.reset();
    if (ports_.findMode && ports_.setFindMode && ports_.findMode() != editing::FindMode::hidden)
        ports_.setFindMode(editing::FindMode::hidden);
    if (ports_.findBar) ports_.findBar->reset();
    // The query is not run again, since the bar has just been closed and reset.
    setUpSearchController(false);
    reload();
}

void PDFViewerModel::reload() {
    const auto generation = ++loadGeneration_;
    // Only a failed viewer goes back to the progress indicator. One that is showing keeps its old
    // document in view until apply() swaps it.
    if (phase_ == Phase::failed) {
        phase_ = Phase::loading;
        changed();
    }
    if (loadTask_) loadTask_->cancel();
    std::weak_ptr<int> alive = alive_;
    // The load works on copies, so the model may go while it runs; `this` is used only after the
    // check of alive_.
    auto load = ports_.load;
    auto url = url_;
    auto run = [this, alive, generation, load, url]() -> platform::Task<void> {
        auto result = co_await load(url);
        if (!alive.lock()) co_return;
        apply(generation, std::move(result));
    };
    loadTask_ = platform::detach(std::move(run), platform::StartMode::Immediately);
}

// If the file changes twice during load 1, loads 2 and 3 follow and loadGeneration_ is 3: results
// 1 and 2 are dropped, whatever order they come in.
void PDFViewerModel::apply(std::uint64_t generation, PDFLoadResult result) {
    // A load that a newer one overtook (the file changed again meanwhile) shows nothing.
    if (generation != loadGeneration_) return;
    const std::string name = url_.lastPathComponent();
    if (!result) {
        document_.reset();
        // Counted on a failure too, as the document shown before is gone.
        ++documentGeneration_;
        loadError_ = loadErrorMessage(result.error(), name);
        phase_ = Phase::failed;
        pDFViewerModelLog().notice("[PDFView] Cannot load PDF {}: {}", platform::pub(name), platform::pub(*loadError_));
        // Searches report no matches; the monitor goes on, so a repaired file shows by itself.
        if (searchController_) searchController_->attach(nullptr, pageView_);
        changed();
        return;
    }
    document_ = std::move(*result);
    ++documentGeneration_;
    loadError_.reset();
    phase_ = Phase::showing;
    pDFViewerModelLog().notice("[PDFView] Showing {}: {} pages", platform::pub(name),
                               platform::pub(document_->pageCount()));
    // A stored 2.0 gives 0 and 2.5 stays 2.5. Read before the callbacks below, which may cause a
    // scroll report that overwrites it.
    const double top = preservedScrollTop_ > kRestoreThreshold ? preservedScrollTop_ : 0;
    changed();
    // The view gets the document before the search does, so highlights are attached to a view that
    // already has its pages.
    if (onDocument) onDocument(document_, top);
    if (searchController_) searchController_->attach(document_, pageView_);
}

void PDFViewerModel::handleScrollPositionChanged(double scrollTop) {
    preservedScrollTop_ = scrollTop;
    if (ports_.reportScrollTop) ports_.reportScrollTop(scrollTop);
}

void PDFViewerModel::setDarkMode(bool dark) {
    if (dark == darkMode_) return;
    darkMode_ = dark;
    changed();
}

void PDFViewerModel::setUsesToolbarUnderlap(bool underlap) {
    if (underlap == usesToolbarUnderlap_) return;
    usesToolbarUnderlap_ = underlap;
    changed();
}

void PDFViewerModel::changed() {
    if (onChanged) onChanged();
}

} // namespace penvarro::preview
