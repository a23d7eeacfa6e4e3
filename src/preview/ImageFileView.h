#pragma once

#include "platform/FileURL.h"
#include "preview/ImageViewerModel.h"
#include "preview/PreviewViewerStack.h"

#include <memory>

#include <gdkmm/texture.h>
#include <gtkmm/widget.h>

namespace penvarro::preview {

// An image file in the detail pane: decoded in the background (the header first, so an image
// with more pixels than the cap is never decoded) at about the size the pane shows it (never
// more than the long-side limit; decoded again, larger, when the pane grows; an SVG is drawn at
// exactly the size shown, again at each new size, so it stays sharp), shown whole,
// centred and fitted to the pane with a margin; a progress
// indicator until the first image, "Cannot load image" with the file's name when it cannot be
// decoded. No zoom and no reload: one view shows one file. Main thread only.
class ImageFileView : public PreviewViewerStack {
public:
    explicit ImageFileView(platform::FileURL url);
    ~ImageFileView() override;

    const platform::FileURL& url() const { return url_; }
    const ImageViewerModel& model() const { return model_; }

private:
    class Canvas;

    void load();
    void startDecode();
    void showPhase();

protected:
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    platform::FileURL url_;
    ImageViewerModel model_;
    Canvas* canvas_ = nullptr;
    // The decode waits for the first allocation: its size depends on the pane's.
    bool decodePending_ = false;
    sigc::connection decodeIdle_;
    // The shown image's size as its header declares it.
    ImagePixelSize declared_;
    // The size the running decode brings (none known: 0 × 0).
    ImagePixelSize decodingSize_;
    // The shown image is a drawing (an SVG): drawn at the size shown, again whenever it changes.
    bool vector_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace penvarro::preview
