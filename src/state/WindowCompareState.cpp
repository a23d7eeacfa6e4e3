#include "state/WindowCompareState.h"

#include "documents/DocumentController.h"
#include "editor/EditorWebView.h"
#include "state/WindowState.h"

namespace penvarro::state {

void WindowCompareState::setCompareContext(const platform::FileURL& url,
                                           std::optional<editor::CompareContext> context) {
    CompareContexts contexts = compareContexts_.peek();
    if (context) {
        contexts[url.standardized()] = std::move(*context);
    } else {
        contexts.erase(url.standardized());
    }
    compareContexts_.setIfChanged(std::move(contexts));
}

void WindowCompareState::exitCompareForCurrentFile() {
    if (compareSessionKind_.peek()) setCompareSessionKind(std::nullopt);
    const auto& current = window_.file_.peek();
    if (!current || !current->url()) return;
    // Always told, also without an entry: the compare views drop what they showed.
    compareContexts_.mutate([&](CompareContexts& contexts) { contexts.erase(current->url()->standardized()); });
    if (!window_.hasBuiltDocumentController()) return;
    if (auto editor = window_.documentController()->editorWebView().lock()) editor->exitDiffMode();
}

} // namespace penvarro::state
