/*
 * Checks how URIs dropped on a window are typed, filtered and sorted, mostly with real files in a
 * temporary directory. readDropContentType reads a type for a URI, and droppedFileKind reduces
 * that type to text, image or other. acceptedDropURIs keeps the part of a drop the target takes,
 * while sortDroppedURLs turns a drop into open requests, images to insert and leftovers, according
 * to the destination window. The last test hands the sorting its own type reader, so that web URIs
 * can have image types too.
 */
#include "windows/WindowDrop.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace windowDropTests {

using namespace penvarro;
using model::OpenRequest;
using platform::FileURL;
using windows::DroppedFileKind;
using Preference = OpenRequest::Preference;

namespace {

// Expected and dropped URIs both go through this same conversion, so the comparisons further down
// can be made on plain strings.
std::string uriOf(const std::filesystem::path& path) {
    return FileURL::fromPath(path).absoluteString();
}

// A PNG of one pixel.
const std::string onePixelPNG = std::string(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\x9c"
    "c\xf8\x0f\0\0\x01\x01\0\x05\x18\xd8N\0\0\0\0IEND\xae"
    "B`\x82",
    67);

class WindowDropTests : public testing::Test {
protected:
    std::string write(const std::string& name, const std::string& content) { return uriOf(dir_.write(name, content)); }
    test::TempDir dir_;
};

// A window controller for the anchor of the requests.
struct Window : model::WindowControllerHandle {};

} // namespace

TEST_F(WindowDropTests, ContentTypesOfRealFiles) {
    std::filesystem::create_directory(dir_ / "folder");
    // The link's target is never created, so dangling.md exists as a directory entry but cannot be
    // read through. It must come out as other in spite of its .md ending.
    std::filesystem::create_symlink(dir_ / "gone.md", dir_ / "dangling.md");
    struct Case {
        std::string uri;
        DroppedFileKind kind;
    };
    // The unknown ending .qqzx appears twice with different kinds, words as text and raw bytes as
    // other, so there the content decides and not the name. The blob is built with an explicit
    // length of 14 (8 bytes and then the 6 letters of "binary") because it starts with a zero
    // byte, at which a plain C string would end.
    const Case cases[] = {
        {write("notes.md", "# Notes\n"), DroppedFileKind::text},
        {write("plain.txt", "hello\n"), DroppedFileKind::text},
        {write("data.json", "{\"a\": 1}\n"), DroppedFileKind::text},
        {write("shape.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n"), DroppedFileKind::text},
        {write("pixel.png", onePixelPNG), DroppedFileKind::image},
        {write("paper.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\ntrailer\n<<>>\n%%EOF\n"),
         DroppedFileKind::other},
        {uriOf(dir_ / "folder"), DroppedFileKind::other},
        {write("words.qqzx", "just some words\n"), DroppedFileKind::text},
        {write("README", "no extension, only text\n"), DroppedFileKind::text},
        {write("blob.qqzx", std::string("\0\x01\x02\x03\xff\xfe\x00\x10"
                                        "binary",
                                        14)),
         DroppedFileKind::other},
        {uriOf(dir_ / "dangling.md"), DroppedFileKind::other},
        {uriOf(dir_ / "missing.md"), DroppedFileKind::other},
    };
    for (const auto& c : cases) {
        // The type is optional and is handed on as it is, so droppedFileKind has to cope with an
        // unset one. The failure message prints "(nothing)" for that case.
        auto type = windows::readDropContentType(c.uri);
        EXPECT_EQ(windows::droppedFileKind(type), c.kind) << c.uri << " read as " << type.value_or("(nothing)");
    }
    // An SVG is text for the drop target, and an image for the sorting.
    EXPECT_TRUE(windows::isImageContentType(windows::readDropContentType(cases[3].uri)));
    // These checks pick rows by position: 3 is shape.svg and 0 is notes.md. Putting a new row
    // ahead of them in the table means changing the indexes.
    EXPECT_FALSE(windows::isImageContentType(windows::readDropContentType(cases[0].uri)));
}

// The filter keeps the order of the drop and removes only what it does not take: image, pdf, text
// becomes image, text. Web URIs go by their scheme even when they end in .md or .png, and an empty
// drop gives an empty result.
TEST_F(WindowDropTests, TheDropTargetKeepsLocalTextAndImageFiles) {
    std::filesystem::create_directory(dir_ / "folder");
    std::filesystem::create_symlink(dir_ / "gone.md", dir_ / "dangling.md");
    const auto text = write("a.md", "# A\n");
    const auto image = write("p.png", onePixelPNG);
    const auto pdf = write("x.pdf", "%PDF-1.4\n%%EOF\n");
    struct Case {
        std::vector<std::string> dropped;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {{}, {}},
        {{"https://example.org/a.md", "http://example.org/p.png"}, {}},
        {{uriOf(dir_ / "folder")}, {}},
        {{uriOf(dir_ / "dangling.md")}, {}},
        {{pdf}, {}},
        {{image, pdf, text}, {image, text}},
        {{text, "https://example.org/b.md", image}, {text, image}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(windows::acceptedDropURIs(c.dropped), c.kept) << testing::PrintToString(c.dropped);
    }
}

TEST_F(WindowDropTests, SortingTable) {
    const auto a = write("a.md", "# A\n");
    const auto b = write("b.txt", "b\n");
    const auto png = write("p.png", onePixelPNG);
    const auto unknown = write("blob.qqzx", std::string("\0\x01\x02\x03\xff\xfe", 6));
    // Only the URL is made, and no doc.md is written. The sorting needs to know that the document
    // has a URL, not what is in it.
    const auto saved = FileURL::fromPath(dir_ / "doc.md");
    // Held here for the whole table, so the anchor of each request can be compared with the same
    // window object.
    auto window = std::make_shared<Window>();

    // The requests are listed in the order the plan must give them, each as its preference with
    // its URIs. A default Expected stands for a plan with no requests and no images.
    struct Expected {
        std::vector<std::pair<Preference, std::vector<std::string>>> requests;
        std::vector<std::string> images;
        std::size_t ignoredImages = 0;
    };
    struct Case {
        const char* name;
        std::vector<std::string> uris;
        std::optional<FileURL> documentURL;
        bool showsEditor;
        bool isEmptyUntitled;
        Expected expected;
    };
    // An image is inserted only if the destination has both a document URL and an editor; with
    // either one absent it is counted as ignored. With {png, a} on the saved document, a becomes a
    // tab request and png an image. For an empty untitled window {a, b} splits into two requests,
    // a replacing and b as a tab, where the other windows get a single tab request for both.
    const Case cases[] = {
        {"nothing", {}, saved, true, false, {}},
        {"empty untitled: first replaces, rest tabs",
         {a, b},
         std::nullopt,
         false,
         true,
         {{{Preference::replaceCurrent, {a}}, {Preference::tab, {b}}}, {}, 0}},
        {"empty untitled, one file", {b}, std::nullopt, false, true, {{{Preference::replaceCurrent, {b}}}, {}, 0}},
        {"saved document: all tabs", {a, b}, saved, true, false, {{{Preference::tab, {a, b}}}, {}, 0}},
        {"untitled with text: all tabs", {a, b}, std::nullopt, true, false, {{{Preference::tab, {a, b}}}, {}, 0}},
        {"image and text into a saved document", {png, a}, saved, true, false, {{{Preference::tab, {a}}}, {png}, 0}},
        {"image without a document", {png}, std::nullopt, false, true, {{}, {}, 1}},
        {"image into an untitled document", {png}, std::nullopt, true, false, {{}, {}, 1}},
        {"image with a PDF shown (no editor)", {png}, saved, false, false, {{}, {}, 1}},
        {"unknown type goes to the router",
         {unknown, png},
         saved,
         true,
         false,
         {{{Preference::tab, {unknown}}}, {png}, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        windows::WindowDropDestination destination{c.documentURL, c.showsEditor, c.isEmptyUntitled, window};
        auto plan = windows::sortDroppedURLs(c.uris, destination);
        // Has to be an ASSERT: the loop below uses i on both lists, and a plan with more requests
        // than expected would read past the end of the expected ones.
        ASSERT_EQ(plan.openRequests.size(), c.expected.requests.size());
        for (std::size_t i = 0; i < plan.openRequests.size(); ++i) {
            const auto& r = plan.openRequests[i];
            EXPECT_EQ(r.preference, c.expected.requests[i].first);
            std::vector<std::string> uris;
            for (const auto& url : r.urls) uris.push_back(url.absoluteString());
            EXPECT_EQ(uris, c.expected.requests[i].second);
            EXPECT_EQ(r.source, OpenRequest::Source::dragDrop);
            EXPECT_EQ(r.anchor(), window);
            EXPECT_FALSE(r.cliWait);
            EXPECT_FALSE(r.sidebarSnapshot.has_value());
        }
        std::vector<std::string> images;
        for (const auto& url : plan.localImages) images.push_back(url.absoluteString());
        EXPECT_EQ(images, c.expected.images);
        EXPECT_EQ(plan.insertsImages(), !c.expected.images.empty());
        // The document URL is compared only when there are images to insert; for the other plans
        // the table makes no demand on it.
        if (plan.insertsImages()) {
            EXPECT_EQ(plan.documentURL, c.documentURL);
        }
        EXPECT_EQ(plan.ignoredImages, c.expected.ignoredImages);
    }
}

// Sorts five URIs into four places: two web images, one local image, one ignored image and one web
// page that cannot be opened. Nothing becomes an open request.
TEST_F(WindowDropTests, ImagesSplitByScheme) {
    // Types as a reader that knows web images would answer them.
    std::map<std::string, std::string> types{{"https://example.org/a.png", "image/png"},
                                             {"HTTP://example.org/b.gif", "image/gif"},
                                             {"https://example.org/page.md", "text/markdown"}};
    auto reader = [&](const std::string& uri) -> std::optional<std::string> {
        auto it = types.find(uri);
        if (it == types.end()) return std::nullopt;
        return it->second;
    };
    test::TempDir dir;
    auto local = FileURL::fromPath(dir.write("c.png", "x")).absoluteString();
    // The content "x" is no image; the type comes from the map alone, which shows that the sorting
    // relies on the reader it is given.
    types[local] = "image/png";
    auto missing = FileURL::fromPath(dir / "gone.png").absoluteString();
    // Given an image type although no such file was written, so that it is left out because the
    // file is absent and not because its type is unknown.
    types[missing] = "image/png";
    // The destination has a document URL and an editor, so images may be inserted, and an empty
    // anchor, which matters little here as no request is expected.
    windows::WindowDropDestination destination{FileURL::fromPath(dir / "doc.md"), true, false, {}};
    auto plan = windows::sortDroppedURLs(
        {"https://example.org/a.png", local, "HTTP://example.org/b.gif", missing, "https://example.org/page.md"},
        destination, reader);
    EXPECT_EQ(plan.remoteImages, (std::vector<std::string>{"https://example.org/a.png", "HTTP://example.org/b.gif"}));
    ASSERT_EQ(plan.localImages.size(), 1u);
    EXPECT_EQ(plan.localImages[0].absoluteString(), local);
    // A file that is gone never reaches the insertion; a web page is no local file to open.
    EXPECT_EQ(plan.ignoredImages, 1u);
    EXPECT_TRUE(plan.openRequests.empty());
    EXPECT_EQ(plan.unopenable, (std::vector<std::string>{"https://example.org/page.md"}));
}

} // namespace windowDropTests
