#pragma once

#include "model/FileTreeCache.h"
#include "platform/FileURL.h"
#include "platform/ImagePixels.h"
#include "platform/UTF8.h"

#include <cstdint>
#include <optional>
#include <string>

namespace penvarro::preview {

// An image's size in pixels.
struct ImagePixelSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const ImagePixelSize&, const ImagePixelSize&) = default;
};

// The image viewer without widgets: which load is current, what it shows (a progress indicator
// until the first image, the image, or the "Cannot load image" placeholder), and the limits and
// the fit it draws with. Each load gets a generation; the result of a load that a newer one
// overtook is dropped, so quick switches always end on the last file. While a new file loads,
// the previous image stays. Main thread only.
class ImageViewerModel {
public:
    enum class Phase { loading, showing, failed };

    // Images with more pixels than this are not decoded.
    static constexpr std::int64_t kMaximumPixels = platform::ImagePixels::maximumPixels;
    // Decoded images are at most this long on their long side (scaled down while decoding).
    static constexpr int kMaximumDecodedSide = 4096;
    // The space kept free around the fitted image on every side.
    static constexpr double kFitMargin = 24;

    // Starts a load of `url`; the decode carries the returned generation.
    std::uint64_t begin(const platform::FileURL& url);
    // A decode finished with the decoded size (none: it failed). False when a newer load
    // overtook it (nothing changes).
    bool finish(std::uint64_t generation, std::optional<ImagePixelSize> decoded);

    Phase phase() const { return phase_; }
    const std::optional<platform::FileURL>& url() const { return url_; }
    // The size of the image shown.
    const ImagePixelSize& imageSize() const { return imageSize_; }
    std::uint64_t generation() const { return generation_; }
    // The placeholder's description: the file's name.
    std::string placeholderDescription() const {
        return url_ ? platform::displayName(url_->lastPathComponent()) : std::string();
    }

    // False for a header that declares no pixels or more than the cap.
    static bool isDecodable(ImagePixelSize declared);
    // The size to decode at: the declared size, scaled down to the long-side limit.
    static ImagePixelSize decodeSize(ImagePixelSize declared);
    // Decodes for an area are rounded up to a multiple of this on their long side (device
    // pixels), so that a small resize of the pane needs no new decode.
    static constexpr int kDecodeStep = 256;
    // The size to decode at for an area of `areaWidth` × `areaHeight` logical pixels at the
    // display's `scaleFactor`: the fitted size in device pixels, its long side rounded up to a
    // multiple of kDecodeStep, never more than decodeSize(declared). The image is then drawn at
    // about the size it was decoded at: no large texture is uploaded or resampled for drawing.
    static ImagePixelSize decodeSizeForArea(ImagePixelSize declared, double areaWidth, double areaHeight,
                                            int scaleFactor);
    // The size to draw a vector image (an SVG) at for an area: the fitted size in device pixels
    // exactly, so it is drawn one to one and stays sharp however far it is scaled up; within
    // the long-side limit. `intrinsic` gives only the aspect ratio.
    static ImagePixelSize vectorSizeForArea(ImagePixelSize intrinsic, double areaWidth, double areaHeight,
                                            int scaleFactor);
    // True when an image decoded at `decoded` is smaller than the area now wants.
    static bool needsLargerDecode(ImagePixelSize declared, ImagePixelSize decoded, double areaWidth, double areaHeight,
                                  int scaleFactor);
    // The drawn size in an area: aspect fit less the margin on every side; small images grow.
    static model::FitSize fittedSize(ImagePixelSize image, double areaWidth, double areaHeight);

private:
    Phase phase_ = Phase::loading;
    std::optional<platform::FileURL> url_;
    ImagePixelSize imageSize_;
    std::uint64_t generation_ = 0;
};

} // namespace penvarro::preview
