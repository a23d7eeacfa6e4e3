#pragma once

#include "platform/FileURL.h"
#include "preview/PDFViewerModel.h"
#include "preview/PreviewViewerStack.h"

#include <memory>

#include <gtkmm/scrolledwindow.h>

namespace penvarro::preview {

class PDFPageView;

// A PDF file in the detail pane: a progress indicator while it loads, then its pages (the page
// view in a scrolled window), or "Cannot load PDF" with the reason. It follows its
// PDFViewerModel: searchable from the window's find bar while shown, reloaded at the same
// reading position when the file changes on disk, darkened in night mode without a reload. Its
// scroll top goes to the window (the toolbar's auto-hide). Main thread only.
class PDFFileView : public PreviewViewerStack {
public:
    PDFFileView(platform::FileURL url, PDFViewerModel::Ports ports, bool darkMode, bool usesToolbarUnderlap);
    ~PDFFileView() override;

    void setDarkMode(bool dark);
    // The toolbar lives in the header bar, above the content: the inset it gives is 0 either
    // way, so this only records the choice.
    void setUsesToolbarUnderlap(bool underlap);

    const platform::FileURL& url() const { return model_->url(); }
    PDFViewerModel& model() { return *model_; }
    const PDFViewerModel& model() const { return *model_; }
    PDFPageView& pageView() { return *pageView_; }
    Gtk::ScrolledWindow& scroller() { return scroller_; }

private:
    void showPhase();

    Gtk::ScrolledWindow scroller_;
    PDFPageView* pageView_ = nullptr;
    // Last, so it goes first: it resets the find bar while the page view still exists.
    std::unique_ptr<PDFViewerModel> model_;
};

} // namespace penvarro::preview
