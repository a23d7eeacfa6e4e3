#include "detail/DetailEditorArguments.h"

#include "detail/DetailAppearance.h"
#include "git/CurrentFileGitTracker.h"
#include "git/DiffService.h"
#include "model/AppearanceSettings.h"
#include "state/WindowNamingSession.h"
#include "state/WindowServices.h"
#include "state/WindowState.h"

namespace penvarro::detail {

EditorWebViewHost::Inputs makeEditorInputs(const std::shared_ptr<state::WindowState>& window,
                                           const model::FileItem& file, const DetailPaneContext& context,
                                           model::AppearanceSettings& appearance, bool systemIsDark,
                                           const std::shared_ptr<EditorFailureState>& failure,
                                           std::function<void(EditorHostEditor&)> onEditorAcquired) {
    std::weak_ptr<state::WindowState> weakWindow = window;
    std::weak_ptr<EditorFailureState> weakFailure = failure;
    EditorWebViewHost::Inputs inputs;
    inputs.file = file;
    inputs.onContentChanged = [contentDidChange = context.contentDidChange, id = file.id()](const std::string& text) {
        if (contentDidChange) contentDidChange(id, text);
    };
    inputs.onEditorAcquired = std::move(onEditorAcquired);
    inputs.contentForCurrentFile = [content = context.contentForCurrentFile] {
        return content ? content() : std::string();
    };
    inputs.onEditorFailed = [weakFailure](EditorWebViewHost::FailureReason reason) {
        if (auto state = weakFailure.lock()) state->editorFailed(reason);
    };
    inputs.onEditorRecovered = [weakFailure] {
        if (auto state = weakFailure.lock()) state->editorRecovered();
    };
    inputs.onReloadActionAvailable = [weakFailure](std::function<void()> action) {
        if (auto state = weakFailure.lock()) state->reloadActionAvailable(std::move(action));
    };
    inputs.fileGitStateProvider = [weakWindow]() -> std::shared_ptr<git::FileGitState> {
        auto window = weakWindow.lock();
        return window ? window->services().currentFileGitTracker()->state() : nullptr;
    };
    inputs.preferredDiffViewStyle = appearance.diffViewStyle();
    // The window owns its diff service; the host holds it weakly through the window.
    inputs.diffService = std::shared_ptr<git::DiffService>(window, &window->services().diffService());
    inputs.compareBaselineResolver = [] { return std::optional<CompareBaseline>(); };
    inputs.sourceModeEnabledProvider = [provider = context.sourceModeEnabled] { return provider ? provider() : false; };
    inputs.onScrollPositionChanged = [handle = context.handleEditorScrollTop](double offset) {
        if (handle) handle(offset);
    };
    inputs.appearance = makeEditorAppearance(appearance, systemIsDark, file.url(), window->forceEditable(),
                                             window->editorRenderingMode());
    inputs.consumePendingAnchor = [weakWindow](const platform::FileURL& url) -> std::optional<std::string> {
        auto window = weakWindow.lock();
        return window ? window->takePendingAnchor(url) : std::nullopt;
    };
    const bool namingSession = file.url() && window->naming().isNewDocumentNamingSession(*file.url());
    const auto header = documentHeaderLayout(file.url(), namingSession, appearance.fullWidth());
    // The title editor of a new document is built by its own view (not yet here): no header
    // widget, so the host shows none; its measures are kept for when it comes.
    inputs.documentHeader = nullptr;
    inputs.documentHeaderHeight = header.hasHeader ? header.height : 0;
    inputs.documentHeaderMaxWidth = header.maxWidth;
    return inputs;
}

} // namespace penvarro::detail
