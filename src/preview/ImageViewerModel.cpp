#include "preview/ImageViewerModel.h"

#include <algorithm>
#include <cmath>

namespace penvarro::preview {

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
    return std::int64_t{declared.width} * declared.height <= kMaximumPixels;
}

ImagePixelSize ImageViewerModel::decodeSize(ImagePixelSize declared) {
    const int longSide = std::max(declared.width, declared.height);
    if (longSide <= kMaximumDecodedSide) return declared;
    const double factor = static_cast<double>(kMaximumDecodedSide) / longSide;
    return ImagePixelSize{std::max(1, static_cast<int>(std::lround(declared.width * factor))),
                          std::max(1, static_cast<int>(std::lround(declared.height * factor)))};
}

model::FitSize ImageViewerModel::fittedSize(ImagePixelSize image, double areaWidth, double areaHeight) {
    return model::aspectFitSize(image.width, image.height, areaWidth, areaHeight, kFitMargin);
}

} // namespace penvarro::preview
