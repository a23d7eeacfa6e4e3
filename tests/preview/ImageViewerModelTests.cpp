#include "preview/ImageViewerModel.h"

#include <gtest/gtest.h>

namespace imageViewerModelTests {

using namespace penvarro;
using namespace penvarro::preview;

TEST(ImageViewerModelTest, FitsTheImageWithAMarginScalingUpAndDown) {
    struct Case {
        ImagePixelSize image;
        double areaWidth;
        double areaHeight;
        double width;
        double height;
    };
    const std::vector<Case> cases = {
        {{10, 10}, 400, 300, 252, 252},      // the limiting side, 300 − 48, wins; small images grow
        {{4000, 2000}, 448, 1000, 400, 200}, // large images shrink to the width
        {{100, 100}, 48, 300, 0, 0},         // an area 48 wide or less: nothing
        {{100, 100}, 300, 40, 0, 0},         {{0, 0}, 400, 300, 0, 0}, // a zero-sized image shows nothing
    };
    for (const auto& c : cases) {
        const auto fit = ImageViewerModel::fittedSize(c.image, c.areaWidth, c.areaHeight);
        EXPECT_DOUBLE_EQ(fit.width, c.width) << c.image.width << "×" << c.image.height;
        EXPECT_DOUBLE_EQ(fit.height, c.height) << c.image.width << "×" << c.image.height;
    }
}

TEST(ImageViewerModelTest, ThePixelCapAndTheDecodeSize) {
    struct Case {
        ImagePixelSize declared;
        bool decodable;
        ImagePixelSize decoded;
    };
    const std::vector<Case> cases = {
        {{100000, 100000}, false, {}},
        {{10000, 10001}, false, {}},          // just over 100 megapixels
        {{10000, 10000}, true, {4096, 4096}}, // exactly at the cap: decoded smaller
        {{8000, 5000}, true, {4096, 2560}},   // 40 megapixels
        {{4096, 100}, true, {4096, 100}},
        {{300, 200}, true, {300, 200}},
        {{0, 10}, false, {}},
        {{-1, 10}, false, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ImageViewerModel::isDecodable(c.declared), c.decodable) << c.declared.width;
        if (c.decodable) {
            EXPECT_EQ(ImageViewerModel::decodeSize(c.declared), c.decoded) << c.declared.width;
        }
    }
}

TEST(ImageViewerModelTest, TwoQuickSwitchesShowTheSecond) {
    ImageViewerModel model;
    EXPECT_EQ(model.phase(), ImageViewerModel::Phase::loading);
    const auto first = model.begin(platform::FileURL("/pictures/first.png"));
    const auto second = model.begin(platform::FileURL("/pictures/second.png"));
    EXPECT_TRUE(model.finish(second, ImagePixelSize{20, 10}));
    // The first decode ends late: dropped.
    EXPECT_FALSE(model.finish(first, std::nullopt));
    EXPECT_EQ(model.phase(), ImageViewerModel::Phase::showing);
    EXPECT_EQ(model.imageSize(), (ImagePixelSize{20, 10}));
    EXPECT_EQ(model.url()->lastPathComponent(), "second.png");
    // The next file keeps the shown image until its own decode ends, then says it failed with
    // the file's name.
    const auto third = model.begin(platform::FileURL("/pictures/notes.png"));
    EXPECT_EQ(model.phase(), ImageViewerModel::Phase::showing);
    EXPECT_TRUE(model.finish(third, std::nullopt));
    EXPECT_EQ(model.phase(), ImageViewerModel::Phase::failed);
    EXPECT_EQ(model.placeholderDescription(), "notes.png");
}

TEST(ImageViewerModelTest, TheDecodeSizeFollowsTheAreaInStepsUpToTheLimit) {
    struct Case {
        ImagePixelSize declared;
        double width, height;
        int scale;
        ImagePixelSize decoded;
    };
    const std::vector<Case> cases = {
        {{8000, 5000}, 1000, 800, 1, {1024, 640}},   // fitted 952 wide: four steps
        {{8000, 5000}, 1000, 800, 2, {2048, 1280}},  // twice the device pixels
        {{8000, 5000}, 4000, 3000, 2, {4096, 2560}}, // never past the long-side limit
        {{300, 200}, 1000, 800, 1, {300, 200}},      // never past the image itself
        {{8000, 5000}, 10, 10, 1, {256, 160}},       // no room: the smallest step
        {{0, 0}, 1000, 800, 1, {0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ImageViewerModel::decodeSizeForArea(c.declared, c.width, c.height, c.scale), c.decoded)
            << c.declared.width << " in " << c.width << "×" << c.height << " @" << c.scale;
    }
    EXPECT_FALSE(ImageViewerModel::needsLargerDecode({8000, 5000}, {1024, 640}, 1000, 800, 1));
    EXPECT_FALSE(ImageViewerModel::needsLargerDecode({8000, 5000}, {1024, 640}, 600, 400, 1)) << "smaller";
    EXPECT_TRUE(ImageViewerModel::needsLargerDecode({8000, 5000}, {1024, 640}, 1200, 800, 1));
    EXPECT_FALSE(ImageViewerModel::needsLargerDecode({300, 200}, {300, 200}, 4000, 3000, 2)) << "all there is";
}

TEST(ImageViewerModelTest, AVectorImageIsDrawnAtTheSizeItIsShown) {
    struct Case {
        ImagePixelSize intrinsic;
        double width, height;
        int scale;
        ImagePixelSize drawn;
    };
    const std::vector<Case> cases = {
        {{10, 10}, 400, 300, 1, {252, 252}},     // a small drawing grows to the area, past its own size
        {{10, 10}, 400, 300, 2, {504, 504}},     // in device pixels
        {{200, 100}, 448, 1000, 1, {400, 200}},  // and shrinks with it
        {{10, 10}, 9000, 9000, 1, {4096, 4096}}, // never past the long-side limit
        {{10, 10}, 40, 40, 1, {0, 0}},           // no room
        {{0, 0}, 400, 300, 1, {0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ImageViewerModel::vectorSizeForArea(c.intrinsic, c.width, c.height, c.scale), c.drawn)
            << c.intrinsic.width << " in " << c.width << "×" << c.height << " @" << c.scale;
    }
}

} // namespace imageViewerModelTests
