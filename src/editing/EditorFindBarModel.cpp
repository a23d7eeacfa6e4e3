/*
 * Holds the find bar's state and decides what each edit, click and key does. Changes from the host
 * come in through the setters, which update the view but do not report back to the delegate.
 * Changes by the user are stored first and then passed to the delegate, so a delegate that reads
 * the state or sends the same text back finds it up to date. Counter changes run as a fade-out
 * followed by a fade-in, with a generation number that discards completions of overtaken fades.
 */
#include "editing/EditorFindBarModel.h"

#include <algorithm>

namespace penvarro::editing {

namespace {

// GDK keyvals of the keys the bar routes.
constexpr std::uint32_t keyEscape = 0xff1b;
constexpr std::uint32_t keyTab = 0xff09;
constexpr std::uint32_t keyLeftTab = 0xfe20; // Shift+Tab on most layouts
constexpr std::uint32_t keyReturn = 0xff0d;
constexpr std::uint32_t keyPadEnter = 0xff8d;
constexpr std::uint32_t keyISOEnter = 0xfe34;

} // namespace

// A request to show the row is turned into hide while the replace controls are not offered.
void EditorFindBarModel::setShowReplace(bool shown) {
    shown = shown && showsReplaceControls_;
    if (shown == showReplace_) return;
    // Stored before the view is told, because the view asks the model for the bar's height during
    // the call.
    showReplace_ = shown;
    view_.showReplaceRow(shown);
}

// Taking the controls away also closes an open replace row. Offering them again does not reopen
// it.
void EditorFindBarModel::setShowsReplaceControls(bool shown) {
    if (shown == showsReplaceControls_) return;
    showsReplaceControls_ = shown;
    if (!shown && showReplace_) {
        showReplace_ = false;
        view_.showReplaceRow(false);
    }
    view_.showReplaceControls(shown);
}

void EditorFindBarModel::setShowsSearchOptions(bool shown) {
    if (shown == showsSearchOptions_) return;
    showsSearchOptions_ = shown;
    // Options the user can no longer see must not go on affecting the search, so they are all
    // switched off.
    if (!shown) caseSensitive_ = useRegex_ = wholeWord_ = false;
    view_.rebuildSearchMenu();
}

void EditorFindBarModel::setOptions(bool caseSensitive, bool useRegex, bool wholeWord) {
    if (caseSensitive == caseSensitive_ && useRegex == useRegex_ && wholeWord == wholeWord_) return;
    caseSensitive_ = caseSensitive;
    useRegex_ = useRegex;
    wholeWord_ = wholeWord;
    view_.rebuildSearchMenu();
}

void EditorFindBarModel::setFieldText(FindBarField field, const std::string& text) {
    // Text being composed is the user's: the state catches up when the composition ends.
    if (isComposing(field)) return;
    auto& shown = field == FindBarField::search ? searchText_ : replaceText_;
    if (shown == text) return;
    // With the new text stored first, an edit signal carrying the same text would be ignored by
    // the comparison in searchFieldEdited or replaceFieldEdited.
    shown = text;
    if (field == FindBarField::search) {
        view_.showSearchText(text);
    } else {
        view_.showReplaceText(text);
    }
}

void EditorFindBarModel::setComposing(FindBarField field, bool composing) {
    (field == FindBarField::search ? searchComposing_ : replaceComposing_) = composing;
}

// Count 3 of 12 as index 3, count 12: the result is "3 of 12". Index 0 is accepted and gives "0 of
// 12". From counterCap upwards the total reads "999+" while the index is still printed in full. A
// count of 0 gives "No results" only if there is a query.
std::string EditorFindBarModel::counterText(std::int64_t count, std::int64_t index, bool hasQuery) {
    if (count == 0) return hasQuery ? "No results" : "";
    // A report that cannot be right shows nothing rather than something false.
    if (count < 0 || index < 0 || index > count) return "";
    if (count >= counterCap) return std::to_string(index) + " of 999+";
    return std::to_string(index) + " of " + std::to_string(count);
}

void EditorFindBarModel::updateCounter(std::int64_t count, std::int64_t index) {
    setCounterText(counterText(count, index, !searchText_.empty()));
}

// counterShown_ is the text on the label, also while it fades out, and counterPending_ is the text
// to follow. If "1 of 5" is fading towards "2 of 5" and "1 of 5" arrives again, the fade is
// cancelled and the label restored.
void EditorFindBarModel::setCounterText(const std::string& text) {
    if (!counterFading_ && counterShown_ == text) return;
    // Every update overtakes a running fade, so its completion can never bring back older text.
    ++counterFadeGeneration_;
    if (counterFading_ && counterShown_ == text) {
        // Back to what the label still shows: stop fading it out.
        counterFading_ = false;
        counterPending_.clear();
        view_.showCounterText(text);
        return;
    }
    // A fade needs text on both sides, so appearing from empty, or clearing to empty, happens at
    // once.
    if (view_.prefersReducedMotion() || counterShown_.empty() || text.empty()) {
        counterFading_ = false;
        counterPending_.clear();
        counterShown_ = text;
        view_.showCounterText(text);
        return;
    }
    // The state is set before the call because the view may finish the fade immediately and call
    // counterFadedOut from inside fadeCounterOut.
    counterFading_ = true;
    counterPending_ = text;
    view_.fadeCounterOut(counterFadeGeneration_);
}

void EditorFindBarModel::counterFadedOut(std::uint64_t generation) {
    // A completion counts only if its fade is the latest one and was not cancelled.
    if (!counterFading_ || generation != counterFadeGeneration_) return;
    counterFading_ = false;
    counterShown_ = counterPending_;
    counterPending_.clear();
    view_.fadeCounterIn(counterShown_);
}

void EditorFindBarModel::searchFieldEdited(const std::string& text) {
    if (text == searchText_) return;
    searchText_ = text;
    tell([&](EditorFindBarDelegate& d) { d.searchTextDidChange(text); });
}

void EditorFindBarModel::replaceFieldEdited(const std::string& text) {
    if (text == replaceText_) return;
    replaceText_ = text;
    tell([&](EditorFindBarDelegate& d) { d.replaceTextDidChange(text); });
}

void EditorFindBarModel::toggleOption(Option option) {
    if (!showsSearchOptions_) return;
    switch (option) {
    case Option::caseSensitive: caseSensitive_ = !caseSensitive_; break;
    case Option::useRegex: useRegex_ = !useRegex_; break;
    case Option::wholeWord: wholeWord_ = !wholeWord_; break;
    }
    // The menu is rebuilt first so that its check marks are right before the delegate reacts.
    view_.rebuildSearchMenu();
    tell([](EditorFindBarDelegate& d) { d.searchOptionsDidChange(); });
}

// Keeps the list newest first and without duplicates: with a, b, c stored, searching for c gives
// c, a, b. Beyond maximumRecentSearches the oldest entry falls off. A search already in front
// changes nothing.
void EditorFindBarModel::rememberSearch() {
    if (searchText_.empty()) return;
    auto found = std::find(recentSearches_.begin(), recentSearches_.end(), searchText_);
    if (found != recentSearches_.end()) {
        if (found == recentSearches_.begin()) return;
        recentSearches_.erase(found);
    }
    recentSearches_.insert(recentSearches_.begin(), searchText_);
    if (recentSearches_.size() > maximumRecentSearches) recentSearches_.resize(maximumRecentSearches);
    view_.rebuildSearchMenu();
}

void EditorFindBarModel::navigate(bool next) {
    // A search is remembered when the user steps through its matches, not while it is being typed,
    // so half-typed words stay out of the list.
    rememberSearch();
    tell([next](EditorFindBarDelegate& d) { next ? d.findNext() : d.findPrevious(); });
}

void EditorFindBarModel::done() {
    tell([](EditorFindBarDelegate& d) { d.closeFindBar(); });
}

void EditorFindBarModel::replaceToggleClicked(bool on) {
    // The row follows the window's find mode, which the delegate changes.
    tell([on](EditorFindBarDelegate& d) { d.replaceRowToggled(on); });
}

void EditorFindBarModel::replaceClicked() {
    tell([](EditorFindBarDelegate& d) { d.replaceNext(); });
}

void EditorFindBarModel::replaceAllClicked() {
    tell([](EditorFindBarDelegate& d) { d.replaceAll(); });
}

// Returns true when the key was used up. Keys with Ctrl, Alt or Super are left to others, while
// Shift matters only for Tab and for Return in the search field.
bool EditorFindBarModel::handleKey(FindBarField field, const model::KeyEvent& key) {
    using model::KeyModifiers;
    const bool shift = key.modifiers & KeyModifiers::shift;
    const bool other = key.modifiers & (KeyModifiers::ctrl | KeyModifiers::alt | KeyModifiers::super);
    if (other) return false;
    switch (key.keyval) {
    case keyEscape: done(); return true;
    case keyTab:
    case keyLeftTab:
        // Backward order is replace field, search field, out of the bar. The left-tab key counts
        // as backward even if the Shift bit is missing.
        if (shift || key.keyval == keyLeftTab) {
            if (field == FindBarField::replace) {
                view_.focusField(FindBarField::search);
            } else {
                tell([](EditorFindBarDelegate& d) { d.focusSearchTarget(); });
            }
        } else if (field == FindBarField::search && showReplace_) {
            view_.focusField(FindBarField::replace);
        } else {
            tell([](EditorFindBarDelegate& d) { d.focusSearchTarget(); });
        }
        return true;
    case keyReturn:
    case keyPadEnter:
    case keyISOEnter:
        if (field == FindBarField::replace) {
            replaceClicked();
        } else {
            // Return goes to the next match and Shift+Return to the previous one.
            navigate(!shift);
        }
        return true;
    default: return false;
    }
}

void EditorFindBarModel::chooseRecentSearch(std::size_t index) {
    if (index >= recentSearches_.size()) return;
    // A copy, not a reference, so the text stays valid if the calls below lead to a change in the
    // list.
    const std::string text = recentSearches_[index];
    if (text != searchText_) {
        searchText_ = text;
        view_.showSearchText(text);
        tell([&](EditorFindBarDelegate& d) { d.searchTextDidChange(text); });
    }
}

// An empty list returns early, which saves a needless menu rebuild.
void EditorFindBarModel::clearRecentSearches() {
    if (recentSearches_.empty()) return;
    recentSearches_.clear();
    view_.rebuildSearchMenu();
}

} // namespace penvarro::editing
