#pragma once

#include <memory>

#include "editing/FindEditing.h"

namespace penvarro::editor {
class EditorWebView;
class WebModuleBridge;
} // namespace penvarro::editor

namespace penvarro::editing {

// FindEditing over a real editor web view, held weakly: once the view or its bridge is gone,
// every call fails.
class EditorWebViewFindEditing : public FindEditing {
public:
    explicit EditorWebViewFindEditing(const std::shared_ptr<editor::EditorWebView>& view);

    platform::Task<void> setSearchState(bool enabled) override;
    platform::Task<void> updateSearchQuery(std::string search, bool caseSensitive, bool regexp, bool wholeWord,
                                           std::optional<std::string> replace, std::int64_t generation) override;
    platform::Task<void> findNext() override;
    platform::Task<void> findPrevious() override;
    platform::Task<void> replaceNext() override;
    platform::Task<void> replaceAll() override;
    platform::Task<void> focusEditor() override;
    platform::Task<SelectionRange> getSelectionRange() override;
    platform::Task<std::string> getEditorText() override;

private:
    std::shared_ptr<editor::WebModuleBridge> bridge() const;

    std::weak_ptr<editor::EditorWebView> view_;
};

} // namespace penvarro::editing
