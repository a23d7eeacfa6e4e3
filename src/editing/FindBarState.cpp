/*
 * Keeps one window's search going: edits are stored, sent to the current target, and answered by a
 * match counter. A live handler is called directly; without one, the editor page from
 * bridgeProvider is called in detached tasks that drop its failures. updateSearch numbers each
 * editor query and holds it for a pause, and a newer one cancels the one before. Moves and
 * replacements wait on the latest query's done event, so they act on what was typed.
 * applySearchCounter uses the same numbers to drop answers to older queries.
 */
#include "editing/FindBarState.h"

#include <algorithm>

#include "platform/Utf16Text.h"
#include "platform/MainThread.h"
#include "platform/UTF8.h"

namespace penvarro::editing {

namespace {

// Sets the event when the task that owns it ends, however it ends.
struct SetOnExit {
    platform::AsyncEvent event;
    ~SetOnExit() { event.set(); }
};

// Runs one page call in its own task; its answer and any failure are dropped.
template <class Call>
void sendToPage(std::shared_ptr<FindEditing> bridge, std::optional<platform::AsyncEvent> after, Call call) {
    platform::detach(
        [bridge = std::move(bridge), after = std::move(after), call = std::move(call)]() -> platform::Task<void> {
            // The task owns the bridge, so the page object lives until the call has finished even
            // if the window lets go of it.
            try {
                // A query still waiting goes first, so the page moves through the matches of
                // what was typed.
                if (after) co_await after->wait();
                auto work = call(*bridge);
                co_await std::move(work);
            } catch (const platform::CancelledError&) {
                // Cancellation goes on to the task machinery instead of being dropped like a
                // failed page call.
                throw;
            } catch (const std::exception&) {}
        },
        platform::StartMode::Immediately);
}

using platform::isHighSurrogate;
using platform::isLowSurrogate;

} // namespace

std::optional<std::string> textInUtf16Range(const std::string& text, std::int64_t from, std::int64_t to) {
    const auto units = platform::Utf16Text::fromUtf8(text);
    const std::int64_t length = units.length();
    from = std::clamp<std::int64_t>(from, 0, length);
    to = std::clamp<std::int64_t>(to, 0, length);
    if (from > to) std::swap(from, to);
    // Equal offsets return before the widening below, so a caret inside a surrogate pair selects
    // nothing rather than the whole character.
    if (from == to) return std::nullopt;
    // Offsets may fall inside a pair. In "a😀b" the units are a, high, low, b: the range 2 to 3
    // starts on the low half and becomes 1 to 3, and the range 0 to 2 ends before it and becomes 0
    // to 3.
    if (from > 0 && isLowSurrogate(units.at(from)) && isHighSurrogate(units.at(from - 1))) --from;
    if (to < length && isLowSurrogate(units.at(to)) && isHighSurrogate(units.at(to - 1))) ++to;
    auto piece = platform::Utf16Text(units.substr(from, to)).toUtf8();
    if (piece.empty()) return std::nullopt;
    return piece;
}

std::shared_ptr<FindBarState> FindBarState::create(Options options) {
    // The constructor is private, so make_shared cannot be used here.
    return std::shared_ptr<FindBarState>(new FindBarState(options));
}

FindBarState::FindBarState(Options options) : options_(options) {
    // From here on the pointer is set, which lets publishFindText use it unchecked.
    if (!options_.findText) options_.findText = &FindText::shared();
}

FindBarState::~FindBarState() {
    // The task holds this state only weakly and could outlive it; cancelling keeps a waiting query
    // from going out after the window's state is gone.
    if (pendingQuery_) pendingQuery_->task.cancel();
}

bool FindBarState::hasPendingQuery() const {
    // The event is set when the task ends, so this stays true through the page call as well as the
    // pause before it.
    return pendingQuery_ && !pendingQuery_->done.isSet();
}

platform::Task<void> FindBarState::waitForPendingQuery() const {
    if (!pendingQuery_) co_return;
    // A copy, because pendingQuery_ may be replaced or reset while this coroutine is suspended.
    platform::AsyncEvent done = pendingQuery_->done;
    co_await done.wait();
}

void FindBarState::cancelPendingQuery() {
    if (pendingQuery_) pendingQuery_->task.cancel();
    // With no query waiting, counter reports are accepted again, subject to their generation.
    unsentGeneration_ = 0;
}

void FindBarState::editSearchText(const std::string& text) {
    fieldsEditedAt_ = std::chrono::system_clock::now();
    setSearchText(text);
    updateSearch();
}

void FindBarState::editReplaceText(const std::string& text) {
    fieldsEditedAt_ = std::chrono::system_clock::now();
    setReplaceText(text);
    // The page gets the replacement as part of the query, so a changed replacement needs a new
    // query even though the search text is the same.
    updateSearch();
}

void FindBarState::setOptions(bool caseSensitive, bool useRegex, bool wholeWord) {
    setCaseSensitive(caseSensitive);
    setUseRegex(useRegex);
    setWholeWord(wholeWord);
    // One search after all three setters, so the target never sees a half-changed set of options.
    updateSearch();
}

void FindBarState::followFindMode(FindMode mode) {
    if (mode != FindMode::hidden) {
        activateEditorSearch();
        updateSearch();
    } else {
        // The search is switched off before the focus moves back to the target.
        deactivateSearch();
        restoreFocus();
    }
}

void FindBarState::attachSearchHandler(const std::shared_ptr<FindBarSearchHandling>& handler) {
    searchHandler_ = handler;
    setSupportsReplace(false);
    setSupportsSearchOptions(false);
}

void FindBarState::detachSearchHandler() {
    searchHandler_.reset();
    setSupportsReplace(true);
    setSupportsSearchOptions(true);
}

void FindBarState::reset() {
    cancelPendingQuery();
    pendingQuery_.reset();
    // Must come before the handler is forgotten below, or its highlights would stay.
    if (auto h = handler()) h->clearSearch();
    searchHandler_.reset();
    bridgeProvider = nullptr;
    setSupportsReplace(true);
    setSupportsSearchOptions(true);
    matchCount_.setIfChanged(0);
    currentMatchIndex_.setIfChanged(0);
    counterAnswered_.setIfChanged(false);
}

void FindBarState::publishFindText() {
    // An empty query leaves the text published earlier in place.
    if (searchText_.peek().empty()) return;
    options_.findText->publish(searchText_.peek());
}

void FindBarState::updateSearch() {
    platform::assertMainThread("FindBarState::updateSearch");
    cancelPendingQuery();
    // The old counts stay in their fields, but are marked as not answering this query.
    counterAnswered_.setIfChanged(false);
    if (auto h = handler()) {
        h->updateSearch(searchText_.peek(), supportsSearchOptions_.peek() && caseSensitive_.peek());
        publishFindText();
        return;
    }
    auto target = bridge();
    if (!target) return;
    // Counting starts at 1, which leaves 0 free to mean "none" in unsentGeneration_.
    const std::int64_t generation = ++queryGeneration_;
    // A target without options gets all of them as false, while the user's toggles keep their
    // values.
    const bool options = supportsSearchOptions_.peek();
    const std::string search = searchText_.peek();
    const bool caseSensitive = options && caseSensitive_.peek();
    const bool regexp = options && useRegex_.peek();
    const bool wholeWord = options && wholeWord_.peek();
    // With the replace row shown the replacement always goes along, an empty one included, so
    // "replace with nothing" works.
    std::optional<std::string> replace;
    if (supportsReplace_.peek() && (!replaceText_.peek().empty() || showsReplaceRow_)) replace = replaceText_.peek();

    platform::AsyncEvent done;
    std::weak_ptr<FindBarState> weak = weak_from_this();
    auto task = platform::detach(
        [target, done, weak, generation, search, caseSensitive, regexp, wholeWord, replace,
         delay = options_.queryDelay]() -> platform::Task<void> {
            // Declared before the first suspension, so a query cancelled during the pause still
            // sets the event and releases the moves and replacements waiting on it.
            SetOnExit finish{done};
            co_await platform::sleepFor(delay);
            if (auto self = weak.lock()) {
                // Recorded before the page call, so an answer that arrives while the call is still
                // running is not taken for an early one.
                self->lastSentGeneration_ = generation;
                // A newer query may already be waiting; its mark must not be cleared by this one.
                if (self->unsentGeneration_ == generation) self->unsentGeneration_ = 0;
            }
            try {
                auto send = target->updateSearchQuery(search, caseSensitive, regexp, wholeWord, replace, generation);
                co_await std::move(send);
            } catch (const platform::CancelledError&) {
                throw;
            } catch (const std::exception&) {}
        },
        platform::StartMode::Immediately);
    pendingQuery_ = PendingQuery{task, done, generation};
    unsentGeneration_ = generation;
    publishFindText();
}

void FindBarState::moveToMatch(bool next) {
    if (auto h = handler()) {
        next ? h->findNext() : h->findPrevious();
        return;
    }
    auto target = bridge();
    if (!target) return;
    std::optional<platform::AsyncEvent> after;
    // A query that has already finished leaves its event set, so the move then has nothing to wait
    // for.
    if (pendingQuery_) after = pendingQuery_->done;
    sendToPage(target, after, [next](FindEditing& page) { return next ? page.findNext() : page.findPrevious(); });
}

void FindBarState::findNext() {
    moveToMatch(true);
}
void FindBarState::findPrevious() {
    moveToMatch(false);
}

void FindBarState::replace(bool all) {
    if (!supportsReplace_.peek()) return;
    auto target = bridge();
    if (!target) return;
    // The query that carries an edited replacement reaches the page first.
    std::optional<platform::AsyncEvent> after;
    if (pendingQuery_) after = pendingQuery_->done;
    sendToPage(target, after, [all](FindEditing& page) { return all ? page.replaceAll() : page.replaceNext(); });
}

void FindBarState::replaceNext() {
    replace(false);
}
void FindBarState::replaceAll() {
    replace(true);
}

void FindBarState::focusEditor(const std::shared_ptr<FindEditing>& target) {
    if (!target) return;
    sendToPage(target, std::nullopt, [](FindEditing& page) { return page.focusEditor(); });
}

void FindBarState::focusSearchTarget() {
    if (auto h = handler()) {
        h->focusSearchTarget();
        return;
    }
    focusEditor(bridge());
}

void FindBarState::activateEditorSearch() {
    if (handler()) return;
    auto target = bridge();
    if (!target) return;
    sendToPage(target, std::nullopt, [](FindEditing& page) { return page.setSearchState(true); });
}

void FindBarState::deactivateSearch() {
    cancelPendingQuery();
    pendingQuery_.reset();
    if (auto h = handler()) {
        h->clearSearch();
    } else {
        auto target = bridge();
        if (!target) return;
        sendToPage(target, std::nullopt, [](FindEditing& page) { return page.setSearchState(false); });
    }
    matchCount_.setIfChanged(0);
    currentMatchIndex_.setIfChanged(0);
    counterAnswered_.setIfChanged(false);
}

void FindBarState::restoreFocus() {
    if (auto h = handler()) {
        h->focusSearchTarget();
        return;
    }
    auto remembered = responderToRestore_.lock();
    // The remembered target serves one closing; the next opening has to set it again.
    responderToRestore_.reset();
    if (remembered && remembered->isInWindow()) {
        remembered->grabFocus();
        // For the editor two steps are needed: the widget takes the window's focus, then the page
        // is told to focus its editor.
        if (remembered->isEditorView()) focusEditor(bridge());
        return;
    }
    focusEditor(bridge());
}

void FindBarState::useSelectionForFind(bool searchNow) {
    if (auto h = handler()) {
        auto selected = h->selectedText();
        if (!selected || selected->empty()) return;
        // Stored without editSearchText, so fieldsEditedAt_ does not move: this is not typing in
        // the field.
        setSearchText(*selected);
        searchNow ? updateSearch() : publishFindText();
        return;
    }
    auto target = bridge();
    if (!target) return;
    // A strong reference, unlike in the query task: the result is written to this state after two
    // page calls.
    auto self = shared_from_this();
    platform::detach(
        [self, target, searchNow]() -> platform::Task<void> {
            try {
                auto rangeCall = target->getSelectionRange();
                auto range = co_await std::move(rangeCall);
                if (range.from == range.to) co_return;
                auto textCall = target->getEditorText();
                auto text = co_await std::move(textCall);
                // The text is fetched after the range and may have changed in between; clamping
                // keeps stale offsets inside it.
                auto selected = textInUtf16Range(text, range.from, range.to);
                if (!selected) co_return;
                self->setSearchText(*selected);
                searchNow ? self->updateSearch() : self->publishFindText();
            } catch (const platform::CancelledError&) {
                throw;
            } catch (const std::exception&) {
                // A selection the page cannot give leaves the query as it is.
            }
        },
        platform::StartMode::Immediately);
}

void FindBarState::applySearchCounter(std::int64_t count, std::int64_t index, std::optional<std::int64_t> generation) {
    // With query 5 sent last, a report for 4 is dropped and one for 5 is taken. Once query 6 waits
    // in its pause, even a report for 5 is dropped. A report without a generation is judged by the
    // waiting query alone.
    if (unsentGeneration_ != 0 || (generation && *generation < lastSentGeneration_)) return;
    matchCount_.setIfChanged(count);
    currentMatchIndex_.setIfChanged(index);
    counterAnswered_.setIfChanged(true);
}

} // namespace penvarro::editing
