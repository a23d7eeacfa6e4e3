#pragma once

#include <functional>
#include <memory>

#include "detail/DetailPaneContext.h"
#include "detail/EditorFailureState.h"
#include "detail/EditorWebViewHost.h"
#include "model/FileItem.h"

namespace penvarro::state {
class WindowState;
}

namespace penvarro::detail {

// What the detail pane does with the editor host's reports: failures, recoveries and the
// reload action go to the pane's failure state (held weakly), the scroll position to the
// window (the context's handleEditorScrollTop), a newly taken editor to the pane's wiring.
class DetailHostPane final : public EditorHostPane {
public:
    DetailHostPane(std::weak_ptr<EditorFailureState> failure, std::function<void(double)> handleScrollTop,
                   std::function<void(EditorHostEditor&)> wireEditor)
        : failure_(std::move(failure)), handleScrollTop_(std::move(handleScrollTop)),
          wireEditor_(std::move(wireEditor)) {}

    void editorAcquired(EditorHostEditor& editor) override;
    void editorFailed(FailureReason reason) override;
    void editorRecovered() override;
    void reloadActionAvailable(std::function<void()> reloadAction) override;
    void scriptsHeldChanged(std::optional<std::string> message) override;
    void scrollPositionChanged(double offset) override;

private:
    std::weak_ptr<EditorFailureState> failure_;
    std::function<void(double)> handleScrollTop_;
    std::function<void(EditorHostEditor&)> wireEditor_;
};

// The inputs the pane gives the editor view host for `file`, a pure function of the window,
// the settings and the context. Every observable value it reads is tracked, so a pass under
// observation follows all of them. The closures hold the window weakly and do nothing (answer
// none, false or "") once it is gone.
//   pane: what the host tells the pane (a DetailHostPane in the program).
EditorWebViewHost::Inputs makeEditorInputs(const std::shared_ptr<state::WindowState>& window,
                                           const model::FileItem& file, const DetailPaneContext& context,
                                           model::AppearanceSettings& appearance, bool systemIsDark,
                                           std::weak_ptr<EditorHostPane> pane);

} // namespace penvarro::detail
