#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Async.h"

namespace penvarro::editing {

// The editor page's search, as the find bar's state drives it. The editor web view provides
// it (EditorWebViewFindEditing); tests record the calls. Every call completes when the page
// has answered and throws when the call failed.
class FindEditing {
public:
    struct SelectionRange {
        std::int64_t from = 0;
        std::int64_t to = 0;
    };

    virtual ~FindEditing() = default;

    virtual platform::Task<void> setSearchState(bool enabled) = 0;
    virtual platform::Task<void> updateSearchQuery(std::string search, bool caseSensitive, bool regexp, bool wholeWord,
                                                   std::optional<std::string> replace, std::int64_t generation) = 0;
    virtual platform::Task<void> findNext() = 0;
    virtual platform::Task<void> findPrevious() = 0;
    virtual platform::Task<void> replaceNext() = 0;
    virtual platform::Task<void> replaceAll() = 0;
    virtual platform::Task<void> focusEditor() = 0;
    // UTF-16 offsets into the editor text.
    virtual platform::Task<SelectionRange> getSelectionRange() = 0;
    virtual platform::Task<std::string> getEditorText() = 0;
};

// What had the keyboard focus when the find bar opened (the host wraps a widget), so the bar
// can give it back. No toolkit types.
class FocusTarget {
public:
    virtual ~FocusTarget() = default;
    // True while the target is inside a window.
    virtual bool isInWindow() const = 0;
    // Makes the target the focus of its window.
    virtual void grabFocus() = 0;
    // True when the target is the editor's web view.
    virtual bool isEditorView() const = 0;
};

} // namespace penvarro::editing
