/*
 * Decides which image load may change the viewer's state and at what pixel size an image is
 * decoded or drawn. begin hands out a generation and finish accepts only the newest one, so phase
 * and size change just there. The size functions are static and keep no state: fittedSize gives
 * the shown size in logical pixels, and the area functions turn it into device pixels within the
 * long-side limit.
 */
#include "preview/ImageViewerModel.h"

#include <algorithm>
#include <cmath>

namespace penvarro::preview {

namespace {

// The longer side is the divisor, so it has to be positive; the callers make sure of that first. A
// thin image keeps at least one pixel: 10000 × 1 at 4096 gives 4096 × 1, not 4096 × 0.
ImagePixelSize scaledToLongSide(ImagePixelSize size, int longSide) {
    const double factor = static_cast<double>(longSide) / std::max(size.width, size.height);
    return ImagePixelSize{std::max(1, static_cast<int>(std::lround(size.width * factor))),
                          std::max(1, static_cast<int>(std::lround(size.height * factor)))};
}

} // namespace

std::uint64_t ImageViewerModel::begin(const platform::FileURL& url) {
    url_ = url;
    return ++generation_;
}

bool ImageViewerModel::finish(std::uint64_t generation, std::optional<ImagePixelSize> decoded) {
    if (generation != generation_) return false;
    if (decoded) {
        imageSize_ = *decoded;
        phase_ = Phase::showing;
    } else {
        imageSize_ = {};
        phase_ = Phase::failed;
    }
    return true;
}

bool ImageViewerModel::isDecodable(ImagePixelSize declared) {
    if (declared.width <= 0 || declared.height <= 0) return false;
    // Widened before multiplying, since the product of two ints can overflow an int.
    return std::int64_t{declared.width} * declared.height <= kMaximumPixels;
}

ImagePixelSize ImageViewerModel::decodeSize(ImagePixelSize declared) {
    const int longSide = std::max(declared.width, declared.height);
    if (longSide <= kMaximumDecodedSide) return declared;
    return scaledToLongSide(declared, kMaximumDecodedSide);
}

ImagePixelSize ImageViewerModel::decodeSizeForArea(ImagePixelSize declared, double areaWidth, double areaHeight,
                                                   int scaleFactor) {
    const auto largest = decodeSize(declared);
    if (declared.width <= 0 || declared.height <= 0) return largest;
    const auto fit = fittedSize(declared, areaWidth, areaHeight);
    const double shown = std::max(fit.width, fit.height) * std::max(1, scaleFactor);
    // For 3000 × 2000 fitted to a long side of 500 at scale 2, shown is 1000, which rounds up to 4
    // steps and gives 1024 × 683.
    const double steps = std::max(1.0, std::ceil(shown / kDecodeStep));
    const double wanted = steps * kDecodeStep;
    // Also keeps an infinite value away from the int cast below.
    if (!std::isfinite(wanted) || wanted >= std::max(largest.width, largest.height)) return largest;
    return scaledToLongSide(declared, static_cast<int>(wanted));
}

ImagePixelSize ImageViewerModel::vectorSizeForArea(ImagePixelSize intrinsic, double areaWidth, double areaHeight,
                                                   int scaleFactor) {
    if (intrinsic.width <= 0 || intrinsic.height <= 0) return {};
    const auto fit = fittedSize(intrinsic, areaWidth, areaHeight);
    const int factor = std::max(1, scaleFactor);
    const double width = std::round(fit.width * factor), height = std::round(fit.height * factor);
    // Written as a negation so that NaN is rejected too.
    if (!(width >= 1 && height >= 1)) return {};
    // Bounded before the cast, as a double beyond int's range has no defined conversion.
    const ImagePixelSize shown{static_cast<int>(std::min(width, 1e6)), static_cast<int>(std::min(height, 1e6))};
    if (std::max(shown.width, shown.height) <= kMaximumDecodedSide) return shown;
    return scaledToLongSide(shown, kMaximumDecodedSide);
}

bool ImageViewerModel::needsLargerDecode(ImagePixelSize declared, ImagePixelSize decoded, double areaWidth,
                                         double areaHeight, int scaleFactor) {
    const auto wanted = decodeSizeForArea(declared, areaWidth, areaHeight, scaleFactor);
    return std::max(wanted.width, wanted.height) > std::max(decoded.width, decoded.height);
}

model::FitSize ImageViewerModel::fittedSize(ImagePixelSize image, double areaWidth, double areaHeight) {
    return model::aspectFitSize(image.width, image.height, areaWidth, areaHeight, kFitMargin);
}

} // namespace penvarro::preview
