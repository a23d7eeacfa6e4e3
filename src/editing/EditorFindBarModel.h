#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editing/EditorFindBarDelegate.h"
#include "model/KeyEvent.h"

namespace penvarro::editing {

// The two text fields of the find bar.
enum class FindBarField { search, replace };

// What the find bar's widgets do for its model. The GTK bar implements it; tests record it.
// The model calls each operation only when what it shows changes.
class EditorFindBarView {
public:
    virtual ~EditorFindBarView() = default;
    virtual void showSearchText(const std::string& text) = 0;
    virtual void showReplaceText(const std::string& text) = 0;
    // Opens or closes the replace row (and sets the Replace check button to match).
    virtual void showReplaceRow(bool shown) = 0;
    // Shows or hides the Replace check button.
    virtual void showReplaceControls(bool shown) = 0;
    // The options menu changed: option items shown or not, option states, recent searches.
    virtual void rebuildSearchMenu() = 0;
    // The counter: set at once (opacity 1).
    virtual void showCounterText(const std::string& text) = 0;
    // The counter: fade out, then call EditorFindBarModel::counterFadedOut with `generation`.
    virtual void fadeCounterOut(std::uint64_t generation) = 0;
    // The counter: show the text and fade in.
    virtual void fadeCounterIn(const std::string& text) = 0;
    virtual void focusField(FindBarField field) = 0;
    // Selects the whole text of the search field.
    virtual void selectSearchText() = 0;
    // True when the desktop asks for no animations.
    virtual bool prefersReducedMotion() const = 0;
};

// The find and replace bar without widgets: what it shows (replace row, options, field texts,
// counter with its fade), how keys in its fields are routed and which user actions reach the
// delegate. The bar knows nothing of documents; its host pushes the find state in and turns
// the delegate calls into state operations. Main thread only.
class EditorFindBarModel {
public:
    explicit EditorFindBarModel(EditorFindBarView& view) : view_(view) {}

    void setDelegate(std::weak_ptr<EditorFindBarDelegate> delegate) { delegate_ = std::move(delegate); }

    // --- What the bar shows (the host sets these) ---
    bool showReplace() const { return showReplace_; }
    bool showsReplaceControls() const { return showsReplaceControls_; }
    bool showsSearchOptions() const { return showsSearchOptions_; }
    bool caseSensitive() const { return caseSensitive_; }
    bool useRegex() const { return useRegex_; }
    bool wholeWord() const { return wholeWord_; }
    const std::string& searchText() const { return searchText_; }
    const std::string& replaceText() const { return replaceText_; }
    // The bar's height: 60 with the replace row, else 32.
    int height() const { return showReplace_ ? 60 : 32; }

    // Opens or closes the replace row; never opens it without replace controls.
    void setShowReplace(bool shown);
    // Whether the target can replace; turning it off closes the row.
    void setShowsReplaceControls(bool shown);
    // Whether the target honours options; turning it off clears the three flags.
    void setShowsSearchOptions(bool shown);
    void setOptions(bool caseSensitive, bool useRegex, bool wholeWord);
    // A field's text as the host has it: not applied to a field that is composing text with an
    // input method, nor when equal.
    void setFieldText(FindBarField field, const std::string& text);
    // Whether an input method is composing in `field`.
    void setComposing(FindBarField field, bool composing);
    bool isComposing(FindBarField field) const {
        return field == FindBarField::search ? searchComposing_ : replaceComposing_;
    }

    // Gives the search field the keyboard focus / selects its whole text.
    void focusSearchField() { view_.focusField(FindBarField::search); }
    void selectSearchText() { view_.selectSearchText(); }

    // --- Counter ---
    // The counter's text for a report: "No results" for none found with a query, "" for none
    // without one or for a report that cannot be right, "i of n", and "i of 999+" from 1,000.
    static std::string counterText(std::int64_t count, std::int64_t index, bool hasQuery);
    void updateCounter(std::int64_t count, std::int64_t index);
    void setCounterText(const std::string& text);
    // The view's fade-out ended.
    void counterFadedOut(std::uint64_t generation);
    // What the counter shows now, and what a running fade will show.
    const std::string& counterShown() const { return counterShown_; }
    const std::string& counterPending() const { return counterPending_; }

    // --- The user's actions (the view calls these) ---
    void searchFieldEdited(const std::string& text);
    void replaceFieldEdited(const std::string& text);
    enum class Option { caseSensitive, useRegex, wholeWord };
    void toggleOption(Option option);
    void navigate(bool next);
    void done();
    void replaceToggleClicked(bool on);
    void replaceClicked();
    void replaceAllClicked();
    // A key pressed in a field; true when the bar handled it (the field does nothing more).
    bool handleKey(FindBarField field, const model::KeyEvent& key);

    // --- Recent searches ---
    const std::vector<std::string>& recentSearches() const { return recentSearches_; }
    void chooseRecentSearch(std::size_t index);
    void clearRecentSearches();

private:
    // Recent searches kept in the options menu (in memory, per bar).
    static constexpr std::size_t maximumRecentSearches = 10;
    // Counts from this on read "i of 999+".
    static constexpr std::int64_t counterCap = 1000;

    template <class Call>
    void tell(Call call) {
        if (auto delegate = delegate_.lock()) call(*delegate);
    }
    void rememberSearch();

    EditorFindBarView& view_;
    std::weak_ptr<EditorFindBarDelegate> delegate_;
    bool showReplace_ = false;
    bool showsReplaceControls_ = true;
    bool showsSearchOptions_ = true;
    bool caseSensitive_ = false;
    bool useRegex_ = false;
    bool wholeWord_ = false;
    std::string searchText_;
    std::string replaceText_;
    bool searchComposing_ = false;
    bool replaceComposing_ = false;
    std::string counterShown_;
    std::string counterPending_;
    bool counterFading_ = false;
    std::uint64_t counterFadeGeneration_ = 0;
    std::vector<std::string> recentSearches_;
};

} // namespace penvarro::editing
