#pragma once

#include "editing/FindBarSearchHandling.h"
#include "preview/PDFDocument.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace penvarro::preview {

// What the search controller needs of the PDF view. The viewer implements it.
class PDFSearchView {
public:
    virtual ~PDFSearchView() = default;
    // Shows every match highlighted (an empty list removes the highlights).
    virtual void setHighlightedMatches(const std::vector<PDFMatch>& matches) = 0;
    // Removes the current selection.
    virtual void clearSelection() = 0;
    // Makes `match` the selection and scrolls it into view.
    virtual void selectMatch(const PDFMatch& match, bool animated) = 0;
    // The selected text; none without a selection.
    virtual std::optional<std::string> selectedText() const = 0;
    // Gives the view the keyboard focus of its window (when it is in one).
    virtual void focus() = 0;
};

// Makes the shown PDF searchable from the window's find bar: finds every occurrence of the find
// text (always without case, as it offers no options), highlights them all, selects the current
// one and moves through them with wrap-around, reporting (count, 1-based current) to the viewer.
// Searching runs on the document's queue in the background; a result that a newer search,
// or clearSearch has overtaken is dropped. Main thread only.
class PDFSearchController : public editing::FindBarSearchHandling {
public:
    using CounterHandler = std::function<void(int count, int current)>;

    explicit PDFSearchController(CounterHandler onCounterChanged);
    ~PDFSearchController() override;

    // Shows `document` (none for a file that could not be opened) in `view` (held weakly) and
    // searches it for the query that was active before.
    void attach(std::shared_ptr<PDFDocument> document, std::weak_ptr<PDFSearchView> view);

    bool supportsReplace() const override { return false; }
    bool supportsSearchOptions() const override { return false; }
    void updateSearch(const std::string& query, bool caseSensitive) override;
    void clearSearch() override;
    void findNext() override;
    void findPrevious() override;
    void focusSearchTarget() override;
    std::optional<std::string> selectedText() const override;

    const std::vector<PDFMatch>& matches() const { return matches_; }
    int currentIndex() const { return currentIndex_; }
    const std::string& query() const { return query_; }

private:
    void startSearch();
    void dropSearch();
    void selectCurrent(bool animated);
    void report();
    void clearView(const std::shared_ptr<PDFSearchView>& view);

    CounterHandler onCounterChanged_;
    std::weak_ptr<PDFSearchView> view_;
    std::shared_ptr<PDFDocument> document_;
    std::vector<PDFMatch> matches_;
    int currentIndex_ = 0;
    std::string query_;
    bool caseSensitive_ = false;

    unsigned generation_ = 0;
    // Tells the running page loop to stop early.
    std::shared_ptr<std::atomic<bool>> stopRunning_;
    // Lets a finished search see whether this controller still exists.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// Every occurrence of `query` in the session's document, page by page (poppler's order within
// a page); a page whose reading ended its decoder has none. Stops early, with what it found so
// far, once `stop` becomes true. For the background.
std::vector<PDFMatch> findPDFMatches(PDFRenderSession& session, int pageCount, const std::string& query,
                                     bool caseSensitive, const std::atomic<bool>* stop = nullptr);

} // namespace penvarro::preview
