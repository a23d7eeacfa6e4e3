#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "editing/FindBarSearchHandling.h"
#include "editing/FindEditing.h"
#include "editing/FindMode.h"
#include "editing/FindText.h"
#include "editing/SearchFieldKeys.h"
#include "platform/Async.h"
#include "platform/Observation.h"

namespace penvarro::editing {

// The model behind one window's find and replace bar: the query, the replacement, the three
// options and the match counter, and the target being searched: the editor page (through
// `bridgeProvider`) or an attached FindBarSearchHandling (the PDF viewer, the HTML preview).
// Typing sends one editor query per 0.1 s pause, each with a new generation. Main thread only;
// always held by shared_ptr (the selection task keeps it alive while it runs).
// Wider than 40: each observable field of the bar has its reader and setter, and each user action its call.
class FindBarState : public std::enable_shared_from_this<FindBarState> {
public:
    using BridgeProvider = std::function<std::shared_ptr<FindEditing>()>;

    struct Options {
        // The pause before an editor query is sent.
        std::chrono::milliseconds queryDelay{100};
        // Where non-empty queries are published (FindText::shared() when null).
        FindText* findText = nullptr;
    };

    static std::shared_ptr<FindBarState> create(Options options);
    static std::shared_ptr<FindBarState> create() { return create(Options{}); }
    ~FindBarState();
    FindBarState(const FindBarState&) = delete;
    FindBarState& operator=(const FindBarState&) = delete;

    // --- Observable fields (reads are observed; setters notify only on a change) ---
    const std::string& searchText() const { return searchText_.get(); }
    const std::string& replaceText() const { return replaceText_.get(); }
    bool caseSensitive() const { return caseSensitive_.get(); }
    bool useRegex() const { return useRegex_.get(); }
    bool wholeWord() const { return wholeWord_.get(); }
    std::int64_t matchCount() const { return matchCount_.get(); }
    std::int64_t currentMatchIndex() const { return currentMatchIndex_.get(); }
    // True once the target has answered the latest query: until then the counter fields still
    // hold the answer to an earlier one (or nothing).
    bool hasCounterAnswer() const { return counterAnswered_.get(); }
    bool supportsReplace() const { return supportsReplace_.get(); }
    bool supportsSearchOptions() const { return supportsSearchOptions_.get(); }

    void setSearchText(const std::string& text) { searchText_.setIfChanged(text); }
    void setReplaceText(const std::string& text) { replaceText_.setIfChanged(text); }
    void setCaseSensitive(bool value) { caseSensitive_.setIfChanged(value); }
    void setUseRegex(bool value) { useRegex_.setIfChanged(value); }
    void setWholeWord(bool value) { wholeWord_.setIfChanged(value); }

    // --- What the bar does on edits ---
    // An edit of the search field: stores it and searches.
    void editSearchText(const std::string& text);
    // An edit of the replace field: stores it and sends a query, so the page replaces with it.
    void editReplaceText(const std::string& text);
    // An option toggle: stores the three flags and searches.
    void setOptions(bool caseSensitive, bool useRegex, bool wholeWord);
    // When the user last edited the search or replace field (none yet: the epoch). Undo in the
    // bar takes back a replacement made after it; typing in a field after it is the field's.
    std::chrono::system_clock::time_point fieldsEditedAt() const { return fieldsEditedAt_; }

    // Whether the window's bar shows its replace row (the window sets it with its find mode):
    // while it does, the replacement goes with every query, an empty one included.
    void setShowsReplaceRow(bool shown) { showsReplaceRow_ = shown; }
    // The window's bar opened, changed row or closed: on show the editor's search is switched on
    // and the query sent, on hide it is switched off and the focus given back.
    void followFindMode(FindMode mode);

    // --- Targets ---
    BridgeProvider bridgeProvider;
    // Attaches a target other than the editor (replace and options off while it is attached).
    void attachSearchHandler(const std::shared_ptr<FindBarSearchHandling>& handler);
    // Makes the editor the target again.
    void detachSearchHandler();
    bool hasSearchHandler() const { return !searchHandler_.expired(); }
    // True when `target` is the attached target.
    bool isSearchHandler(const FindBarSearchHandling* target) const {
        auto attached = handler();
        return attached && attached.get() == target;
    }
    // Forgets target, editor, pending query and counter; texts and options stay.
    void reset();
    // Keys typed while the bar opens, waiting for its search field.
    SearchFieldKeys& searchFieldKeys() { return searchFieldKeys_; }
    // What had focus when the bar opened.
    void setResponderToRestore(const std::shared_ptr<FocusTarget>& target) { responderToRestore_ = target; }
    bool hasResponderToRestore() const { return !responderToRestore_.expired(); }

    // --- Operations ---
    void updateSearch();
    void findNext();
    void findPrevious();
    void replaceNext();
    void replaceAll();
    void focusSearchTarget();
    void activateEditorSearch();
    void deactivateSearch();
    void restoreFocus();
    void useSelectionForFind(bool searchNow);
    // A counter report of the target ({count, index}, index 1-based). A report that comes while an
    // editor query waits to be sent, or one naming an older generation than the last sent,
    // belongs to an older query and is dropped.
    void applySearchCounter(std::int64_t count, std::int64_t index,
                            std::optional<std::int64_t> generation = std::nullopt);

    std::int64_t queryGeneration() const { return queryGeneration_; }
    // True while an editor query waits to be sent.
    bool hasPendingQuery() const;
    // Completes when the latest editor query has been sent or dropped (at once when none).
    platform::Task<void> waitForPendingQuery() const;

private:
    struct PendingQuery {
        platform::DetachedTask task;
        platform::AsyncEvent done;
        std::int64_t generation;
    };

    explicit FindBarState(Options options);
    // The attached target decides these.
    void setSupportsReplace(bool value) { supportsReplace_.setIfChanged(value); }
    void setSupportsSearchOptions(bool value) { supportsSearchOptions_.setIfChanged(value); }
    // Publishes a non-empty query through options_.findText.
    void publishFindText();
    std::shared_ptr<FindBarSearchHandling> handler() const { return searchHandler_.lock(); }
    std::shared_ptr<FindEditing> bridge() const { return bridgeProvider ? bridgeProvider() : nullptr; }
    void cancelPendingQuery();
    void moveToMatch(bool next);
    void replace(bool all);
    void focusEditor(const std::shared_ptr<FindEditing>& bridge);

    Options options_;
    platform::Observable<std::string> searchText_;
    platform::Observable<std::string> replaceText_;
    platform::Observable<bool> caseSensitive_{false};
    platform::Observable<bool> useRegex_{false};
    platform::Observable<bool> wholeWord_{false};
    platform::Observable<std::int64_t> matchCount_{0};
    platform::Observable<std::int64_t> currentMatchIndex_{0};
    platform::Observable<bool> counterAnswered_{false};
    platform::Observable<bool> supportsReplace_{true};
    platform::Observable<bool> supportsSearchOptions_{true};
    bool showsReplaceRow_ = false;
    std::chrono::system_clock::time_point fieldsEditedAt_{};
    std::weak_ptr<FindBarSearchHandling> searchHandler_;
    std::optional<PendingQuery> pendingQuery_;
    std::int64_t queryGeneration_ = 0;
    std::int64_t lastSentGeneration_ = 0;
    // The query that waits to be sent (0: none).
    std::int64_t unsentGeneration_ = 0;
    std::weak_ptr<FocusTarget> responderToRestore_;
    SearchFieldKeys searchFieldKeys_;
};

// The text between two UTF-16 offsets of `text`, with the offsets clamped to the text, put in
// order and widened so no surrogate pair is split; none when nothing is left.
std::optional<std::string> textInUtf16Range(const std::string& text, std::int64_t from, std::int64_t to);

} // namespace penvarro::editing
