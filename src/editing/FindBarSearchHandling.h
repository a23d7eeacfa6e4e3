#pragma once

#include <optional>
#include <string>

namespace penvarro::editing {

// A search target of the window's find bar other than the text editor (the HTML preview, the
// PDF viewer). The find bar's state holds the attached target weakly and calls it on the main
// thread; the target reports its match counters back through its own channel.
class FindBarSearchHandling {
public:
    virtual ~FindBarSearchHandling() = default;

    // False: the find bar offers no replacing for this target.
    virtual bool supportsReplace() const = 0;
    // False: the target ignores the case, regular-expression and whole-word options.
    virtual bool supportsSearchOptions() const = 0;
    // Searches for `query` (empty clears the search), makes the first match current and
    // reports the counters.
    virtual void updateSearch(const std::string& query, bool caseSensitive) = 0;
    // Drops the matches and highlights and reports zero counters.
    virtual void clearSearch() = 0;
    // Moves to the next match, wrapping around.
    virtual void findNext() = 0;
    // Moves to the previous match, wrapping around.
    virtual void findPrevious() = 0;
    // Gives the target's view the keyboard focus of its window.
    virtual void focusSearchTarget() = 0;
    // The target's selected text; none without a selection.
    virtual std::optional<std::string> selectedText() const = 0;
};

} // namespace penvarro::editing
