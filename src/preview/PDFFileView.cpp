/*
 * Joins a PDF's model to the widgets that draw it. The model's reports choose what the stack shows
 * and hand documents to the page view, while scrolling there goes back to the model. The
 * constructor connects both directions before it starts the model.
 */
#include "preview/PDFFileView.h"

#include "preview/PDFPageView.h"

namespace penvarro::preview {

PDFFileView::PDFFileView(platform::FileURL url, PDFViewerModel::Ports ports, bool darkMode, bool usesToolbarUnderlap)
    : PreviewViewerStack("Cannot load PDF", "x-office-document-symbolic") {
    pageView_ = Gtk::make_managed<PDFPageView>();
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller_.set_hexpand(true);
    scroller_.set_vexpand(true);
    scroller_.set_child(*pageView_);
    pageView_->setVerticalAdjustment(scroller_.get_vadjustment());
    addContent(scroller_, "pages");

    model_ = std::make_unique<PDFViewerModel>(std::move(url), std::move(ports), darkMode, usesToolbarUnderlap);
    pageView_->setDark(darkMode);
    pageView_->onScrollTopChanged = [this](double top) { model_->handleScrollPositionChanged(top); };
    // Can run again while the phase is still failed; the document() check skips the clearing when
    // no pages are held.
    model_->onChanged = [this] {
        pageView_->setDark(model_->darkMode());
        // A file that cannot be shown lets its pages go.
        if (model_->phase() == PDFViewerModel::Phase::failed && pageView_->document())
            pageView_->setDocument(nullptr, model_->documentGeneration(), 0);
        showPhase();
    };
    model_->onDocument = [this](const std::shared_ptr<PDFDocument>& document, double scrollTop) {
        pageView_->setDocument(document, model_->documentGeneration(), scrollTop);
    };
    model_->setPageView(pageView_->searchView());
    showPhase();
    // Comes last, so that whatever the model reports finds its handlers and the search view in
    // place.
    model_->start();
}

PDFFileView::~PDFFileView() {
    // The page view outlives the model, and a scroll reported after the reset below would go
    // through a null model_.
    pageView_->onScrollTopChanged = nullptr;
    model_.reset();
}

void PDFFileView::setDarkMode(bool dark) {
    model_->setDarkMode(dark);
}

void PDFFileView::setUsesToolbarUnderlap(bool underlap) {
    model_->setUsesToolbarUnderlap(underlap);
}

void PDFFileView::showPhase() {
    switch (model_->phase()) {
    case PDFViewerModel::Phase::loading: showLoading(); break;
    case PDFViewerModel::Phase::showing: showContent(); break;
    case PDFViewerModel::Phase::failed: showFailed(model_->loadError()); break;
    }
}

} // namespace penvarro::preview
