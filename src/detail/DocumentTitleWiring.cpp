/*
 * Connects the title field to its window through callbacks that look the window up again on each
 * call. Naming requests go to the window's naming state and the rename is the pane context's own
 * function. Once an edit ends, the focus return fetches the current editor afresh for each
 * attempt, so an editor swapped in between attempts is the one that gets the caret.
 */
#include "detail/DocumentTitleWiring.h"

#include <gtk/gtk.h>

#include "editor/EditorWebView.h"
#include "editor/WebModuleBridge.h"
#include "state/WindowNamingSession.h"
#include "state/WindowState.h"

namespace penvarro::detail {

DocumentTitleEditor::Callbacks makeTitleEditorCallbacks(const std::shared_ptr<state::WindowState>& window,
                                                        const DetailPaneContext& context) {
    std::weak_ptr<state::WindowState> weakWindow = window;
    DocumentTitleEditor::Callbacks callbacks;
    callbacks.consumePendingEdit = [weakWindow](const platform::FileURL& url) {
        auto strong = weakWindow.lock();
        return strong && strong->naming().consumePendingTitleEdit(url);
    };
    callbacks.hasPendingEdit = [weakWindow](const platform::FileURL& url) {
        auto strong = weakWindow.lock();
        // Only compares, so the request stays for consumePendingEdit to clear.
        return strong && strong->naming().pendingTitleEditURL == url.standardized();
    };
    callbacks.onCommitCompleted = [weakWindow](const platform::FileURL& old, const platform::FileURL& now) {
        auto strong = weakWindow.lock();
        if (!strong) return;
        // The session is ended under both URLs; when nothing was renamed they are equal and the
        // second call repeats the first.
        strong->naming().endNewDocumentNamingSession(old);
        strong->naming().endNewDocumentNamingSession(now);
    };
    callbacks.rename = context.renameFile;
    callbacks.focusEditorAttempt = [weakWindow, currentEditor = context.currentEditorWebView] {
        return focusEditorAfterTitleEdit(weakWindow, currentEditor);
    };
    return callbacks;
}

bool focusEditorAfterTitleEdit(const std::weak_ptr<state::WindowState>& window,
                               const std::function<std::shared_ptr<editor::EditorWebView>()>& currentEditor) {
    if (window.expired() || !currentEditor) return false;
    auto view = currentEditor();
    if (!view) return false;
    if (GtkWidget* widget = view->gtkWidget(); widget && gtk_widget_get_root(widget)) gtk_widget_grab_focus(widget);
    if (const auto& bridge = view->bridge()) bridge->focusEditor({});
    // True even when the widget is not in a window yet, so the later attempts still run.
    return true;
}

} // namespace penvarro::detail
