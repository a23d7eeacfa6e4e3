#include "RealPageTest.h"

#include "editing/ImageResolver.h"

#include <filesystem>
#include <fstream>

namespace imagePageTests {

using namespace penvarro;
using platform::FileURL;

namespace {

// A 3 x 2 red PNG.
const unsigned char kPNG[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
                              0x52, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0x12,
                              0x16, 0xf1, 0x4d, 0x00, 0x00, 0x00, 0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
                              0xcf, 0xc0, 0x00, 0x41, 0x0c, 0x70, 0x16, 0x00, 0x41, 0xd2, 0x05, 0xfb, 0x87, 0xf0, 0xb9,
                              0x48, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

class EditingImagePageTest : public test::RealPageTest {
protected:
    void writePNG(const std::filesystem::path& path) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(kPNG), sizeof kPNG);
    }

    // The images the page shows, once every one of them has loaded or failed.
    nlohmann::json settledImages(std::size_t count) {
        nlohmann::json images;
        const bool settled = test::runMainLoopUntil(
            [&] {
                auto answer = test::js(
                    *view_, "return [...document.querySelectorAll('.cm-md-image')].map(w => {"
                            "  const i = w.querySelector('img');"
                            "  return {path: w.dataset.imagePath, complete: i.complete, width: i.naturalWidth,"
                            "          broken: w.classList.contains('cm-md-image-broken')}; })");
                if (!answer || !answer->is_array() || answer->size() != count) return false;
                for (const auto& image : *answer) {
                    if (!image.value("complete", false)) return false;
                    if (image.value("width", 0) == 0 && !image.value("broken", false)) return false;
                }
                images = *answer;
                return true;
            },
            std::chrono::seconds(20));
        EXPECT_TRUE(settled) << "the page's images never settled";
        return images;
    }
};

} // namespace

TEST_F(EditingImagePageTest, PinnedImagesShowAndOthersAreRefused) {
    test::TempDir dir;
    dir.write("p/sub/doc.md", "");
    writePNG(dir / "p/shared/x.png");
    writePNG(dir / "outside/y.png");
    auto snapshot = std::make_shared<editing::PinnedFoldersSnapshot>(editing::PinnedFolders{(dir / "p").string()});
    auto& loader = view_->imageLoader();
    loader.setCurrentDocumentURL(FileURL(dir / "p/sub/doc.md"));
    loader.setResolver(editing::makeEditorImageResolver(snapshot));

    commit("# Images\n\n![](../shared/x.png)\n\nBetween.\n\n![](../../outside/y.png)\n\nEnd.\n", "doc.md", 1);
    auto images = settledImages(2);
    ASSERT_EQ(images.size(), 2u);
    for (const auto& image : images) {
        if (image.value("path", "") == "../shared/x.png") {
            EXPECT_EQ(image.value("width", 0), 3) << image.dump();
            EXPECT_FALSE(image.value("broken", true)) << image.dump();
        } else {
            EXPECT_EQ(image.value("path", ""), "../../outside/y.png");
            EXPECT_TRUE(image.value("broken", false)) << image.dump();
        }
    }
}

} // namespace imagePageTests
