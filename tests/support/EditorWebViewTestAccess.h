#pragma once

// The editor web view's timing, process sharing and inner state, for tests and benchmarks:
// what the view keeps to itself in the program. `editor::internals(view)` gives the state;
// the process-wide values are static.

#include "editor/EditorWebView.h"

#include <memory>

namespace penvarro::editor {

struct EditorWebViewTestAccess {
    EditorWebView& view;

    // How long a loading page may take to report ready, and go without progress, before the
    // view looks at its load; whether new editors share a live editor's web process.
    static std::chrono::milliseconds& readyTimeout() { return EditorWebView::readyTimeout; }
    static std::chrono::milliseconds& stallTimeout() { return EditorWebView::stallTimeout; }
    static bool& sharesWebProcess() { return EditorWebView::sharesWebProcess; }

    const platform::Observable<bool>& readyState() const { return view.readyState(); }
    const platform::Observable<bool>& desiredReadOnlyState() const { return view.desiredReadOnlyState(); }
    const platform::Observable<bool>& appliedReadOnlyState() const { return view.appliedReadOnlyState(); }
    const platform::Observable<std::optional<DiffModeType>>& diffModeState() const { return view.diffModeState(); }
    bool isInDiffMode() const { return view.diffModeState().get().has_value(); }
    bool appliedReadOnly() const { return view.appliedReadOnly_.get(); }
    std::size_t listenerCount() const { return view.listenerCount(); }
    std::size_t pendingCommandCount() const { return view.pendingCommandCount(); }
    EditorMessageHandler& messageHandler() const { return *view.messageHandler_; }
    EditorModuleCore& coreModule() const { return *view.coreModule_; }
    const std::string& pageProblem() const { return view.pageProblem(); }
    bool awaitsFocus() const { return view.awaitsFocus(); }
    // Whether the view's timer for a page that has not reported ready is running.
    bool readyTimerRuns() const { return view.readyTimeoutSource_ != 0; }
};

inline EditorWebViewTestAccess internals(EditorWebView& view) {
    return {view};
}
inline EditorWebViewTestAccess internals(const std::shared_ptr<EditorWebView>& view) {
    return {*view};
}

} // namespace penvarro::editor
