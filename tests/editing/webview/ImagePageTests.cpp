/*
 * Shows notes with pictures in the real editor page and checks which pictures are drawn, at what
 * size, and what stands in place of the others. Each test writes files to a temporary folder,
 * gives the view's image loader the note's URL and a resolver built from a snapshot of pinned
 * folders, and only then commits the note, so the loader is ready when the page asks for pictures.
 * Loading ends some time after the commit, so results are polled from the page by script while the
 * main loop runs.
 */
#include "RealPageTest.h"

#include "../../editor/PictureFixtures.h"
#include "editing/ImageResolver.h"

#include <filesystem>
#include <glib.h>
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
    // Creates the parent folders first, since opening a stream does not. The temporary stream
    // closes at the end of its statement, so the file is complete on return.
    void writePNG(const std::filesystem::path& path) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(kPNG), sizeof kPNG);
    }

    // The images the page shows, once every one of them has loaded or failed.
    nlohmann::json settledImages(std::size_t count) {
        // Filled only once everything has settled. After a timeout it is still null, whose size is
        // 0, so a caller asserts the size before it reads entries.
        nlohmann::json images;
        const bool settled = test::runMainLoopUntil(
            [&] {
                // An image element is also complete when its load failed, so the natural width and
                // the broken class are fetched to tell the two apart.
                auto answer = test::js(*view_, "return [...document.querySelectorAll('.cm-md-image')].map(w => {"
                                               "  const i = w.querySelector('img');"
                                               "  return {path: w.dataset.imagePath, complete: i.complete, width: "
                                               "i.naturalWidth, height: i.naturalHeight,"
                                               "          broken: w.classList.contains('cm-md-image-broken')}; })");
                // The widgets may not all be in the page yet, so any other number of them means
                // asking again.
                if (!answer || !answer->is_array() || answer->size() != count) return false;
                for (const auto& image : *answer) {
                    if (!image.value("complete", false)) return false;
                    // A finished image with no width has failed, but the page has not marked it
                    // broken yet; wait for the mark so that callers see the final state.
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
    // With p pinned, "../shared/x.png" from p/sub leads to p/shared/x.png inside the pinned
    // folder, while "../../outside/y.png" leads to a folder beside p.
    auto snapshot = std::make_shared<editing::PinnedFoldersSnapshot>(editing::PinnedFolders{(dir / "p").string()});
    auto& loader = view_->imageLoader();
    // The note's paths are relative, so the loader must know the document before the commit makes
    // the page ask for them.
    loader.setCurrentDocumentURL(FileURL(dir / "p/sub/doc.md"));
    loader.setResolver(editing::makeEditorImageResolver(snapshot));

    commit("# Images\n\n![](../shared/x.png)\n\nBetween.\n\n![](../../outside/y.png)\n\nEnd.\n", "doc.md", 1);
    auto images = settledImages(2);
    ASSERT_EQ(images.size(), 2u);
    for (const auto& image : images) {
        if (image.value("path", "") == "../shared/x.png") {
            EXPECT_EQ(image.value("width", 0), 3) << image.dump();
            // The fallback is the failing value, so an entry without the key cannot pass.
            EXPECT_FALSE(image.value("broken", true)) << image.dump();
        } else {
            EXPECT_EQ(image.value("path", ""), "../../outside/y.png");
            EXPECT_TRUE(image.value("broken", false)) << image.dump();
        }
    }
}

// A note's pictures in each format show at their own size, drawn from the decoder's pixels; a GIF
// whose 23000 × 23000 frame no reading of its blocks finds shows the placeholder.
TEST_F(EditingImagePageTest, PicturesShowAtTheirSizeAndAHiddenFrameDoesNot) {
    test::TempDir dir;
    dir.write("p/doc.md", "");
    // Each row gives the size the page must report; a width of 0 marks a picture that must show
    // the placeholder. The other sizes all differ, so one picture shown in place of another would
    // be noticed.
    const struct {
        std::string name;
        std::string bytes;
        int width;
        int height;
    } pictures[] = {
        {"shot.png", test::pictureFile("png", 40, 30, 0xE0157A), 40, 30},
        {"photo.jpg", test::pictureFile("jpeg", 64, 48, 0x15A0E0), 64, 48},
        {"moving.gif", test::pictureFile("gif", 33, 17, 0x7030C0), 33, 17},
        {"old.bmp", test::pictureFile("bmp", 20, 10, 0x2FD02F), 20, 10},
        {"hidden.gif", test::gifWithHiddenFrame(23000), 0, 0},
    };
    // One paragraph for each picture, in the order of the table. The page's query returns elements
    // in document order, so the loop below can compare entry i with row i.
    std::string note = "# Pictures\n\n";
    for (const auto& picture : pictures) {
        dir.write("p/" + picture.name, picture.bytes);
        note += "![](" + picture.name + ")\n\n";
    }
    // Nothing is pinned: the pictures lie beside the note, and that is enough for them to be
    // shown.
    auto snapshot = std::make_shared<editing::PinnedFoldersSnapshot>(editing::PinnedFolders{});
    auto& loader = view_->imageLoader();
    loader.setCurrentDocumentURL(FileURL(dir / "p/doc.md"));
    loader.setResolver(editing::makeEditorImageResolver(snapshot));

    commit(note + "End.\n", "doc.md", 1);
    auto images = settledImages(std::size(pictures));
    ASSERT_EQ(images.size(), std::size(pictures));
    for (std::size_t i = 0; i < images.size(); ++i) {
        const auto& picture = pictures[i];
        EXPECT_EQ(images[i].value("path", ""), picture.name);
        EXPECT_EQ(images[i].value("broken", false), picture.width == 0) << images[i].dump();
        // The placeholder has no picture size to compare.
        if (picture.width == 0) continue;
        EXPECT_EQ(images[i].value("width", 0), picture.width) << images[i].dump();
        EXPECT_EQ(images[i].value("height", 0), picture.height) << images[i].dump();
    }
}

// What a picture that is not shown says in its place: the refused one that it lies outside the
// folder the note may read and that pinning its folder shows it; the missing one that it is not
// found.
TEST_F(EditingImagePageTest, ARefusedPicturesPlaceholderSaysWhyAndAMissingOneSaysNotFound) {
    test::TempDir dir;
    dir.write("p/sub/doc.md", "");
    writePNG(dir / "outside/y.png");
    // With nothing pinned, outside/y.png exists but is out of the note's reach, while gone.png
    // would lie in the note's own folder and does not exist. Both end up broken, so only their
    // words tell them apart.
    auto snapshot = std::make_shared<editing::PinnedFoldersSnapshot>(editing::PinnedFolders{});
    auto& loader = view_->imageLoader();
    loader.setCurrentDocumentURL(FileURL(dir / "p/sub/doc.md"));
    loader.setResolver(editing::makeEditorImageResolver(snapshot));

    commit("# Images\n\n![](../../outside/y.png)\n\nBetween.\n\n![](gone.png)\n\nEnd.\n", "doc.md", 1);
    // Only the wait matters here, so the returned list is dropped.
    settledImages(2);
    nlohmann::json words;
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] {
            // The words are generated content of the ::after pseudo-element, not text in the
            // document, so they are read from the computed style. That value comes with its
            // quotation marks, which is why the expected strings contain escaped ones.
            auto answer = test::js(*view_, "return [...document.querySelectorAll('.cm-md-image')].map(w => "
                                           "[w.dataset.imagePath, getComputedStyle(w, '::after').content])");
            if (!answer || !answer->is_array() || answer->size() != 2) return false;
            // Kept before the reason is looked for, so that a timeout prints the last words seen.
            words = *answer;
            // The refused one's reason arrives after its error.
            return words.dump().find("outside the folder") != std::string::npos;
        },
        std::chrono::seconds(20)))
        << words.dump();
    EXPECT_EQ(words[0][0], "../../outside/y.png");
    EXPECT_EQ(words[0][1],
              "\"Image outside the folder Penvarro may read for this note \u2014 pin its folder to show it\"");
    EXPECT_EQ(words[1][0], "gone.png");
    EXPECT_EQ(words[1][1], "\"Image not found\"");
}

// A note's HTML block shows its inline pictures (src, srcset, a style's url(), an SVG image)
// through the image loader's frame host, runs its inline script, and cannot load a picture
// otherwise: a blob: URL its script makes and the document's own files are refused by the frame.
TEST_F(EditingImagePageTest, AnHTMLBlocksPicturesComeThroughTheLoaderAndNothingElseLoads) {
    test::TempDir dir;
    dir.write("p/doc.md", "");
    writePNG(dir / "p/local.png");
    auto snapshot = std::make_shared<editing::PinnedFoldersSnapshot>(editing::PinnedFolders{});
    auto& loader = view_->imageLoader();
    loader.setCurrentDocumentURL(FileURL(dir / "p/doc.md"));
    loader.setResolver(editing::makeEditorImageResolver(snapshot));
    // GLib allocates the encoded text; it is copied into the string below and then released with
    // g_free.
    gchar* encoded = g_base64_encode(kPNG, sizeof kPNG);
    const std::string png = std::string("data:image/png;base64,") + encoded;
    g_free(encoded);
    // The listener must be in place before the note is committed, because the frame posts its
    // report just once. Messages are kept in an array that the test can poll.
    ASSERT_TRUE(test::js(*view_, "window.__frameSaid = []; window.addEventListener('message', e => "
                                 "window.__frameSaid.push(String(e.data))); return true"));

    // The same data URL is used in four places in the markup. The script waits for the frame's
    // load event, so that a and b have their natural widths, and then tries three loads of its
    // own. Its load helper resolves with a width or with 'refused' and does not reject, so one
    // refusal does not stop the report. substr(22) cuts off "data:image/png;base64,", which is 22
    // characters long, and leaves the bare base64 for atob.
    const std::string
        block = "<div id=\"card\"><img id=\"a\" src=\"" + png + "\"><img id=\"b\" srcset=\"" + png +
                " 1x\"><span style=\"display:inline-block;width:3px;height:2px;background-image:url(" + png +
                ")\"></span><svg width=\"3\" height=\"2\"><image href=\"" + png +
                "\" width=\"3\" height=\"2\"/></svg></div>\n"
                "<script>const load = (src) => new Promise((r) => { const i = new Image(); i.onload = () => "
                "r(i.naturalWidth); i.onerror = () => r('refused'); i.src = src; });"
                "addEventListener('load', async () => {"
                "const bytes = Uint8Array.from(atob('" +
                png.substr(22) +
                "'), (c) => c.charCodeAt(0));"
                "const blob = URL.createObjectURL(new Blob([bytes], {type: 'image/png'}));"
                "parent.postMessage(JSON.stringify({a: document.getElementById('a').naturalWidth,"
                " b: document.getElementById('b').naturalWidth, src: "
                "document.getElementById('a').getAttribute('src').slice(0, 21),"
                " blob: await load(blob), file: await load('image-loader://v1/img?path=local.png'),"
                " data: await load('" +
                png + "')}), '*'); });</script>\n";
    // The block has no blank line inside it: in Markdown, a blank line would end an HTML block
    // that starts with a div.
    commit("# A card\n\n" + block + "\nAfter.\n", "doc.md", 1);
    // The frame loads as it comes near the view: this view is never on screen.
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        // Returns false until the iframe exists, so the script is run again until there is a frame
        // to switch to eager loading.
        auto shown = test::js(*view_,
                              "const f = document.querySelector('iframe'); if (f) f.loading = 'eager'; return !!f");
        return shown && *shown == true;
    }));
    nlohmann::json said;
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] {
            auto answer = test::js(*view_, "return window.__frameSaid");
            if (!answer || !answer->is_array() || answer->empty()) return false;
            // The listener stored each message as a string, so the newest one can be read as text
            // and parsed; the check above makes sure there is one.
            said = nlohmann::json::parse(answer->back().get<std::string>(), nullptr, false);
            return true;
        },
        std::chrono::seconds(20)));
    // 3 is the natural width of the test PNG; an image that did not load would report 0.
    EXPECT_EQ(said.value("a", 0), 3) << said.dump();
    EXPECT_EQ(said.value("b", 0), 3) << said.dump();
    EXPECT_EQ(said.value("src", ""), "image-loader://frame/") << said.dump();
    // Comparing the dumped JSON works for either type of answer: a load that got through would
    // give the number 3 here instead of the quoted word.
    EXPECT_EQ(said["blob"].dump(), "\"refused\"") << said.dump();
    EXPECT_EQ(said["file"].dump(), "\"refused\"") << said.dump();
    EXPECT_EQ(said["data"].dump(), "\"refused\"") << "a picture the script names at run time " << said.dump();
    // A lower bound, because the same picture is used several times and the test does not fix how
    // many entries that makes.
    EXPECT_GE(loader.cachedCount(), 1u);
}

} // namespace imagePageTests
