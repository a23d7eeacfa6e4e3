#pragma once

// The detail pane's parts and inner state, for tests and benchmarks: what the pane keeps to
// itself in the program. `detail::parts(pane)` gives them.

#include "detail/DetailContentView.h"

namespace penvarro::detail {

struct DetailContentViewTestAccess {
    DetailContentView& pane;

    const std::shared_ptr<EditorFailureState>& failureState() const { return pane.failure_; }
    // The editor host, once the pane has shown the editor.
    EditorWebViewHost* editorHost() const { return pane.host_.get(); }
    // The inputs the editor host got last (none before the editor showed).
    const std::optional<EditorWebViewHost::Inputs>& lastEditorInputs() const { return pane.lastInputs_; }
    // The widget of the current branch.
    Gtk::Widget* shownView() const { return pane.stack_.get_visible_child(); }

    EditorFailureOverlay& failureOverlay() const { return pane.failureOverlay_; }
    Gtk::Revealer& findBarRevealer() const { return pane.findRevealer_; }
    Gtk::Revealer& previewFindBarRevealer() const { return pane.previewFindRevealer_; }
    editing::FindBarHostView& findBar() const { return *pane.findBar_; }
    editing::FindBarHostView& previewFindBar() const { return *pane.previewFindBar_; }
    // The PDF presentation's bar (null unless a PDF shows).
    editing::FindBarHostView* pdfFindBar() const { return pane.pdfFindBar_; }
    Gtk::Widget& editorLayer() const { return pane.editorLayer_; }
    Gtk::Widget& previewLayer() const { return pane.previewLayer_; }
    Gtk::Widget& previewLoadingCard() const { return pane.loadingCard_; }
    preview::StaticHTMLPreviewView& htmlPreview() const { return *pane.htmlPreview_; }
    StaticHTMLPreviewFailureOverlay& previewFailureOverlay() const { return pane.previewFailure_; }
    Gtk::Revealer& compareHUDRevealer() const { return pane.compareRevealer_; }
    CompareHUDView& compareHUD() const { return *pane.compareHUD_; }
    // The PDF presentation's find bar and view (null unless a PDF shows).
    Gtk::Revealer* pdfFindBarRevealer() const { return pane.pdfFindRevealer_; }
    preview::PDFFileView* pdfView() const { return pane.pdfView_; }
    PlaceholderView* placeholder() const { return pane.placeholder_; }
    UnopenableFileView* unopenableView() const { return pane.unopenable_; }
    // The title editor, once a naming session showed it.
    DocumentTitleEditor* titleEditor() const { return pane.titleEditor_.get(); }
};

inline DetailContentViewTestAccess parts(DetailContentView& pane) {
    return {pane};
}
inline DetailContentViewTestAccess parts(DetailContentView* pane) {
    return {*pane};
}

} // namespace penvarro::detail
