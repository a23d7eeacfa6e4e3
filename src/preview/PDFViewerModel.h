#pragma once

#include "editing/FindMode.h"
#include "platform/Async.h"
#include "platform/FileURL.h"
#include "preview/PDFDocument.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace penvarro::editing {
class FindBarState;
}

namespace penvarro::preview {

class PDFFileChangeMonitor;
class PDFSearchController;
class PDFSearchView;

// The PDF viewer's state machine, without widgets: it loads the file (in the background), keeps
// the window's find bar pointed at a search controller of its own while it is shown, reloads the
// file at the same reading position when it changes on disk, and says what the view shows: a
// progress indicator while the first load runs, the document, or the "Cannot load PDF"
// placeholder with the reason. Night mode and the toolbar underlap are kept here too; switching
// them never reloads. Main thread only.
class PDFViewerModel {
public:
    enum class Phase { loading, showing, failed };

    struct Ports {
        // Loads a file (PDFDocument::load when empty).
        std::function<platform::Task<PDFLoadResult>(const platform::FileURL& url)> load;
        // The window's find bar (none: the viewer is not searchable).
        std::shared_ptr<editing::FindBarState> findBar;
        // The window's find mode and its change (the bar closes when the file changes).
        std::function<editing::FindMode()> findMode;
        std::function<void(editing::FindMode)> setFindMode;
        // The window's toolbar auto-hide follows the scroll top.
        std::function<void(double scrollTop)> reportScrollTop;
        // The quiet time of the file-change monitor.
        std::chrono::milliseconds fileChangeDelay{500};
    };

    // What the view is told when a document arrives: show it at `scrollTop` (0 for the top).
    using DocumentHandler = std::function<void(const std::shared_ptr<PDFDocument>& document, double scrollTop)>;

    PDFViewerModel(platform::FileURL url, Ports ports, bool darkMode, bool usesToolbarUnderlap);
    // Stops watching and resets the find bar when it still targets this viewer.
    ~PDFViewerModel();
    PDFViewerModel(const PDFViewerModel&) = delete;
    PDFViewerModel& operator=(const PDFViewerModel&) = delete;

    // Sets up: a new search controller on the find bar, the file watched, the first load.
    void start();
    // The view that shows the pages (and the search's highlights); held weakly.
    void setPageView(std::weak_ptr<PDFSearchView> view);
    // The file changed on disk: the find bar closes and the file loads again at the same place.
    void handleFileChange();
    // The page view's scroll top after a scroll, a layout or a restore.
    void handleScrollPositionChanged(double scrollTop);
    // Night mode and underlap: stored and told to the view; never a reload.
    void setDarkMode(bool dark);
    void setUsesToolbarUnderlap(bool underlap);

    const platform::FileURL& url() const { return url_; }
    Phase phase() const { return phase_; }
    const std::optional<std::string>& loadError() const { return loadError_; }
    const std::shared_ptr<PDFDocument>& document() const { return document_; }
    // A new value for every document shown (the page view drops tiles of older ones).
    std::uint64_t documentGeneration() const { return documentGeneration_; }
    const std::shared_ptr<PDFSearchController>& searchController() const { return searchController_; }
    double preservedScrollTop() const { return preservedScrollTop_; }
    bool darkMode() const { return darkMode_; }
    bool usesToolbarUnderlap() const { return usesToolbarUnderlap_; }

    // Called after every change of phase, error, document, night mode or underlap.
    std::function<void()> onChanged;
    // Called when a document is to be shown.
    DocumentHandler onDocument;

    // The placeholder's description for a load failure of the file named `fileName`.
    static std::string loadErrorMessage(PDFLoadError error, const std::string& fileName);

private:
    void setUpSearchController(bool runQuery);
    void restartFileChangeMonitor();
    void reload();
    void apply(std::uint64_t generation, PDFLoadResult result);
    void changed();

    platform::FileURL url_;
    Ports ports_;
    bool darkMode_;
    bool usesToolbarUnderlap_;
    Phase phase_ = Phase::loading;
    std::optional<std::string> loadError_;
    std::shared_ptr<PDFDocument> document_;
    std::uint64_t documentGeneration_ = 0;
    std::shared_ptr<PDFSearchController> searchController_;
    std::unique_ptr<PDFFileChangeMonitor> monitor_;
    std::weak_ptr<PDFSearchView> pageView_;
    double preservedScrollTop_ = 0;
    std::uint64_t loadGeneration_ = 0;
    std::optional<platform::DetachedTask> loadTask_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace penvarro::preview
