#include "detail/DetailEditorArguments.h"

#include "detail/DetailAppearance.h"
#include "documents/DocumentController.h"
#include "git/CurrentFileGitTracker.h"
#include "git/DiffService.h"
#include "model/AppearanceSettings.h"
#include "state/WindowCompareState.h"
#include "state/WindowNamingSession.h"
#include "state/WindowServices.h"
#include "state/WindowState.h"

namespace penvarro::detail {

void DetailHostPane::editorAcquired(EditorHostEditor& editor) {
    if (wireEditor_) wireEditor_(editor);
}

void DetailHostPane::editorFailed(FailureReason reason) {
    if (auto state = failure_.lock()) state->editorFailed(reason);
}

void DetailHostPane::editorRecovered() {
    if (auto state = failure_.lock()) state->editorRecovered();
}

void DetailHostPane::reloadActionAvailable(std::function<void()> reloadAction) {
    if (auto state = failure_.lock()) state->reloadActionAvailable(std::move(reloadAction));
}

void DetailHostPane::scriptsHeldChanged(std::optional<std::string> message) {
    if (auto state = failure_.lock()) state->scriptsHeldChanged(std::move(message));
}

void DetailHostPane::scrollPositionChanged(double offset) {
    if (handleScrollTop_) handleScrollTop_(offset);
}

EditorWebViewHost::Inputs makeEditorInputs(const std::shared_ptr<state::WindowState>& window,
                                           const model::FileItem& file, const DetailPaneContext& context,
                                           model::AppearanceSettings& appearance, bool systemIsDark,
                                           std::weak_ptr<EditorHostPane> pane) {
    std::weak_ptr<state::WindowState> weakWindow = window;
    EditorWebViewHost::Inputs inputs;
    inputs.file = file;
    inputs.document = context.document;
    inputs.pane = std::move(pane);
    inputs.fileGitStateProvider = [weakWindow]() -> std::shared_ptr<git::FileGitState> {
        auto window = weakWindow.lock();
        return window ? window->services().currentFileGitTracker()->state() : nullptr;
    };
    inputs.preferredDiffViewStyle = appearance.diffViewStyle();
    // The window owns its diff service; the host holds it weakly through the window.
    inputs.diffService = std::shared_ptr<git::DiffService>(window, &window->services().diffService());
    // An editor loaded again (a new page, a web process that ended) shows the version compare
    // the window still holds for the file.
    inputs.compareBaselineResolver = [weakWindow, url = file.url()]() -> std::optional<CompareBaseline> {
        auto window = weakWindow.lock();
        if (!window || !url) return std::nullopt;
        const auto& compared = window->compare().comparedVersion();
        if (!compared || compared->context.fileURL != url->standardized()) return std::nullopt;
        return CompareBaseline{url->lastPathComponent(), compared->text, compared->context.mode};
    };
    inputs.sourceModeEnabledProvider = [provider = context.sourceModeEnabled] { return provider ? provider() : false; };
    inputs.appearance = makeEditorAppearance(appearance, systemIsDark, file.url(), window->forceEditable());
    // A file whose bytes a save would not give back is shown but not edited.
    if (window->documentController()->reading()->isTextReadOnly()) inputs.appearance.readingMode = true;
    inputs.consumePendingAnchor = [weakWindow](const platform::FileURL& url) -> std::optional<std::string> {
        auto window = weakWindow.lock();
        return window ? window->takePendingAnchor(url) : std::nullopt;
    };
    const bool namingSession = file.url() && window->naming().isNewDocumentNamingSession(*file.url());
    const auto header = documentHeaderLayout(file.url(), namingSession, appearance.fullWidth());
    // Only the header's measures are decided here: the pane attaches its own title editor as
    // the header widget when the height is above zero (DetailContentView::attachTitleEditor).
    inputs.documentHeader = nullptr;
    inputs.documentHeaderHeight = header.hasHeader ? header.height : 0;
    inputs.documentHeaderMaxWidth = header.maxWidth;
    return inputs;
}

} // namespace penvarro::detail
