// Image paste and image drop against a recording editor, real files in a temporary folder and
// a web server on 127.0.0.1.
#include "editing/ImageFlows.h"
#include "editing/ImageStore.h"
#include "platform/Log.h"
#include "platform/Utf16Text.h"

#include "TestSupport.h"
#include "../editor/PictureFixtures.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <cstring>
#include <fstream>
#include <map>

namespace imageFlowsTests {

using namespace penvarro;
using namespace penvarro::editing;
using platform::FileURL;
using namespace std::chrono_literals;

namespace {

// One recorded call of insertText. An empty from and to mean that the caller gave no place and the
// text goes to the selection. The defaulted equality compares all three fields, so an expected
// Insertion has to get the end of the range right as well as its start.
struct Insertion {
    std::string text;
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> to;
    bool operator==(const Insertion&) const = default;
};

// Lets a failed expectation print readable insertions. The end of the range is left out, so two
// values that differ only in their to look the same in the output.
std::ostream& operator<<(std::ostream& os, const Insertion& i) {
    return os << "[" << i.text << "] at " << (i.from ? std::to_string(*i.from) : "selection");
}

// Stands in for the page: it notes what the flows insert, in call order, and never applies it to
// text. A second drop on the same editor therefore still sees the text the test set.
class RecordingEditor : public ImageFlowEditor {
public:
    std::vector<Insertion> insertions;
    std::string text;
    bool failInsertions = false;
    bool readOnly = false;

    platform::Task<void> insertText(std::string inserted, std::optional<std::int64_t> from,
                                    std::optional<std::int64_t> to) override {
        // Thrown before anything is recorded. As the body is a coroutine, the exception goes into
        // the task's promise rather than straight out of the call, and the flow meets it when it
        // awaits the insertion.
        if (failInsertions) throw std::runtime_error("page gone");
        insertions.push_back({inserted, from, to});
        co_return;
    }
    platform::Task<std::string> getEditorText() override { co_return text; }
    bool desiredReadOnly() const override { return readOnly; }
};

// A small opaque picture of `width` × `height` pixels.
GdkTexture* makeTexture(int width, int height) {
    // Four bytes a pixel, each 0x80, alpha included, so the pixels are half transparent. Laid on
    // black, a channel becomes 128 * 128 / 255, about 64, which is the 0x404040 that the paste
    // test expects of the toolkit's TIFF.
    std::string pixels(static_cast<std::size_t>(width * height * 4), '\x80');
    GBytes* bytes = g_bytes_new(pixels.data(), pixels.size());
    // A row takes width * 4 bytes with no padding. The texture holds its own reference to the
    // bytes, so ours is dropped right after; the texture itself belongs to the caller, who must
    // unref it.
    GdkTexture* texture = gdk_memory_texture_new(width, height, GDK_MEMORY_R8G8B8A8, bytes, width * 4);
    g_bytes_unref(bytes);
    return texture;
}

// Takes over the caller's reference: the contents are copied into the string first and the bytes
// released afterwards, so the result of a save call can be passed in directly.
std::string bytesOf(GBytes* bytes) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string out(data, size);
    g_bytes_unref(bytes);
    return out;
}

std::string pngBytes(int width = 4, int height = 3) {
    GdkTexture* texture = makeTexture(width, height);
    auto out = bytesOf(gdk_texture_save_to_png_bytes(texture));
    g_object_unref(texture);
    return out;
}

std::string tiffBytes(int width = 4, int height = 3) {
    GdkTexture* texture = makeTexture(width, height);
    auto out = bytesOf(gdk_texture_save_to_tiff_bytes(texture));
    g_object_unref(texture);
    return out;
}

bool isPNG(const std::string& data) {
    // The signature holds no zero byte, so the literal is compared over its full eight characters.
    // Asking for more than eight bytes also turns away a file that is nothing but the signature.
    return data.size() > 8 && data.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
}

std::vector<std::string> namesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error code a missing folder yields no entries instead of throwing, so a test can
    // ask for the names in "assets" even when nothing was stored. The order of a directory listing
    // is unspecified, hence the sort.
    for (const auto& e : std::filesystem::directory_iterator(dir, error)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// One document in its own folder, with an editor and a log capture. The order of the members
// matters: document is built from dir, and shown from document.
struct Fixture {
    test::TempDir dir;
    FileURL document{dir / "notes.md"};
    std::shared_ptr<RecordingEditor> editor = std::make_shared<RecordingEditor>();
    // What the window shows when a flow asks. It starts as the target's document; a test points it
    // elsewhere to play a window that moved on during the work.
    std::optional<FileURL> shown = document;
    platform::LogCapture log;

    Fixture() { dir.write("notes.md", "# Notes\n"); }
    ImageFlowTarget target() {
        ImageFlowTarget t;
        t.editor = editor;
        t.documentURL = document;
        // Reads shown at the time of the call, so a change made after target() still counts. It
        // captures the fixture itself, so the target must not outlive it.
        t.currentDocument = [this] { return shown; };
        return t;
    }
    void drop(ImageDropRequest request, std::shared_ptr<ImageDownloader> downloader = nullptr) {
        // Blocks until the whole drop is done, so the insertions, files and log lines can be
        // checked as soon as drop returns.
        platform::runBlocking(handleImageDrop(std::move(request), target(), std::move(downloader)), 60s);
    }
};

// A web server on 127.0.0.1 with one answer per path.
class ImageServer {
public:
    // How one path is answered. An empty location sends no Location header, chunked sends the body
    // without announcing its length, and never leaves the request hanging; the other fields are
    // then not used.
    struct Answer {
        int status = 200;
        std::string body;
        std::string location;
        bool chunked = false;
        bool never = false;
    };
    ImageServer() {
        server_ = soup_server_new(nullptr, nullptr);
        // Without a path the handler receives the requests for every path. It is given this as its
        // data, so the object has to stay at its address as long as the server runs.
        soup_server_add_handler(server_, nullptr, &ImageServer::handle, this, nullptr);
        GError* error = nullptr;
        // Port 0 lets the system choose a free one, so tests running side by side do not collide.
        // The chosen port is known only after listening and is read back from the server's
        // address.
        if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
            g_clear_error(&error);
            throw std::runtime_error("listen failed");
        }
        GSList* uris = soup_server_get_uris(server_);
        port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
        // The list and the addresses in it both belong to the caller, so both are released, after
        // the port has been taken out.
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
    ~ImageServer() {
        soup_server_disconnect(server_);
        g_object_unref(server_);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Looked up by path at each request; a path without an entry gets a 404.
    std::map<std::string, Answer> answers;

private:
    static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
        auto* self = static_cast<ImageServer*>(data);
        auto found = self->answers.find(path);
        if (found == self->answers.end()) {
            soup_server_message_set_status(message, 404, nullptr);
            return;
        }
        const Answer& answer = found->second;
        if (answer.never) {
            // Nothing resumes the message, so the client gets no answer and only its own time
            // limit can end the wait.
            soup_server_message_pause(message);
            return;
        }
        soup_server_message_set_status(message, static_cast<guint>(answer.status), nullptr);
        auto* headers = soup_server_message_get_response_headers(message);
        if (!answer.location.empty()) soup_message_headers_replace(headers, "Location", answer.location.c_str());
        if (answer.chunked) {
            // Chunked encoding carries no Content-Length: the client cannot refuse the answer by
            // its headers and has to count the bytes as they arrive. Completing the body marks its
            // end.
            soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
            auto* body = soup_server_message_get_response_body(message);
            soup_message_body_append(body, SOUP_MEMORY_COPY, answer.body.data(), answer.body.size());
            soup_message_body_complete(body);
            return;
        }
        // A body set in one piece goes out with its length, so an oversized answer can be known
        // before it is read. The type is image/png whatever the body holds.
        soup_server_message_set_response(message, "image/png", SOUP_MEMORY_COPY, answer.body.data(),
                                         answer.body.size());
    }
    SoupServer* server_ = nullptr;
    int port_ = 0;
};

} // namespace

namespace {

// A PNG header that declares `width` × `height` pixels, with nothing behind it.
std::string pngHeaderDeclaring(std::uint32_t width, std::uint32_t height) {
    // The first 33 bytes are the 8 of the signature and the 25 of the header chunk: length 4, type
    // 4, data 13, checksum 4. The width therefore starts at 8 + 4 + 4 = 16 and the height at 20,
    // both with the highest byte first: 20000 is 0x4E20 and becomes 00 00 4E 20.
    std::string png = pngBytes(1, 1).substr(0, 33);
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<char>((width >> (24 - 8 * i)) & 0xFF);
        png[20 + i] = static_cast<char>((height >> (24 - 8 * i)) & 0xFF);
    }
    return png;
}

// The peak resident memory of this process since the last resetPeakMemory, in KiB.
long peakMemoryKiB() {
    // The line reads like "VmHWM:   1234 kB". Cutting six characters leaves the number, and stol
    // skips the blanks before it and stops at the unit. The result is -1 where the system offers
    // no such line.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

void resetPeakMemory() {
    // On Linux, writing 5 sets the recorded peak back to the present usage. The temporary stream
    // is closed at the end of the statement, so the reset has taken effect before the function
    // returns.
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace

// What a paste stores: a PNG its own bytes once the decoder read it, anything else a PNG of the
// decoder's pixels, each inserted at the selection.
TEST(ImagePasteFlowTest, WhatIsStoredOfTheClipboardsPicture) {
    const std::string png = test::pictureFile("png", 40, 30, 0x336699);
    struct Case {
        const char* name;
        std::string bytes;
        // The type the clipboard claims, which may be wrong: the cases cross the claim with the
        // real format to show that both have a say in what is stored.
        bool offeredAsPNG;
        // Whether the file must equal the clipboard's bytes. That holds just for a real PNG
        // offered as a PNG; a PNG offered as a TIFF is written anew.
        bool storedAsItIs;
        test::DecodedPicture stored;
    };
    const std::vector<Case> cases = {
        {"a PNG", png, true, true, {40, 30, 0x336699}},
        {"a TIFF", test::greyTIFF(40, 30, 0x80), false, false, {40, 30, 0x808080}},
        // Half transparent: read on black.
        {"a TIFF the toolkit wrote", tiffBytes(4, 3), false, false, {4, 3, 0x404040}},
        {"a JPEG called a PNG", test::pictureFile("jpeg", 64, 48, 0xC0C0C0), true, false, {64, 48, 0xC0C0C0}},
        {"a TIFF called a PNG", test::greyTIFF(9, 7, 0x20), true, false, {9, 7, 0x202020}},
        {"a PNG called a TIFF", png, false, false, {40, 30, 0x336699}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder, editor and log for each case, so the single file and the single insertion
        // below can only come from this one.
        Fixture f;
        // A paste has two steps: pastedPNG turns the clipboard's bytes into PNG bytes or nothing,
        // and handleImagePaste stores that result and inserts the link to it.
        auto stored = platform::runBlocking(pastedPNG(c.bytes, c.offeredAsPNG), 120s);
        ASSERT_TRUE(stored);
        platform::runBlocking(handleImagePaste(stored, f.target(), model::ImageSettings::Snapshot{}), 60s);
        const auto names = namesIn(f.dir / "assets");
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0].rfind("Pasted-", 0), 0u) << names[0];
        const auto file = test::readFile(f.dir / "assets" / names[0]);
        EXPECT_TRUE(isPNG(file)) << "the stored bytes are PNG";
        // Checked in both directions: a picture that should have been converted fails here if its
        // bytes were passed through unchanged.
        EXPECT_EQ(file == c.bytes, c.storedAsItIs);
        const auto decoded = test::decodedPicture(file);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, c.stored.width);
        EXPECT_EQ(decoded->height, c.stored.height);
        // Near rather than equal, since a JPEG does not keep its colours exactly.
        EXPECT_TRUE(test::nearColour(decoded->middle, c.stored.middle)) << std::hex << decoded->middle;
        ASSERT_EQ(f.editor->insertions.size(), 1u);
        EXPECT_EQ(f.editor->insertions[0], (Insertion{"![](assets/" + names[0] + ")", std::nullopt, std::nullopt}));
        EXPECT_TRUE(f.log.contains("paste saved:"));
        EXPECT_FALSE(f.log.contains("paste: the clipboard's picture was not taken"));
    }
}

// What the decoder or the quick scan refuses pastes nothing; a log line says why.
TEST(ImagePasteFlowTest, WhatThePasteRefuses) {
    struct Case {
        const char* name;
        std::string bytes;
        bool offeredAsPNG;
        const char* why;
    };
    // The patched height sits at 8 + 2 + 12 + 8 = 30: after the file header, the entry count, the
    // first entry, and the second entry's tag, type and count. A0 86 01 00 is 100000 with the
    // lowest byte first; the explicit length 4 keeps the final zero byte, at which a plain literal
    // would end.
    const std::vector<Case> cases = {
        {"nothing", "", true, "empty"},
        {"text called a PNG", "this is not a picture", true, "size can be read"},
        {"text called a TIFF", "this is not a picture", false, "size can be read"},
        {"a PNG declaring 20000 x 20000", pngHeaderDeclaring(20000, 20000), true, "more than"},
        // One row of 100000 pixels whose height then says 100000 (the second entry's value).
        {"a TIFF declaring 100000 x 100000",
         test::greyTIFF(100000, 1, 0).replace(8 + 2 + 12 + 8, 4, std::string("\xA0\x86\x01\x00", 4)), false, ""},
        {"a TIFF whose size is given twice", test::greyTIFF(11000, 11000, 0, std::pair{1u, 1u}), false, "pixels"},
        {"a broken TIFF", test::greyTIFF(40, 30, 0x80).substr(0, 60), false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        auto stored = platform::runBlocking(pastedPNG(c.bytes, c.offeredAsPNG), 120s);
        EXPECT_FALSE(stored);
        std::size_t lines = 0;
        // Other log lines are passed over, but a refusal must be logged exactly once: none would
        // hide the reason, and two would report one paste twice.
        for (const auto& line : f.log.lines()) {
            if (line.message.rfind("paste: the clipboard's picture was not taken: ", 0) != 0) continue;
            ++lines;
            EXPECT_NE(line.message.find(c.why), std::string::npos) << line.message;
        }
        EXPECT_EQ(lines, 1u);
        // The empty result still goes through the second step, which must neither insert anything
        // nor create the assets folder.
        platform::runBlocking(handleImagePaste(stored, f.target()), 60s);
        EXPECT_TRUE(f.editor->insertions.empty());
        EXPECT_TRUE(f.log.contains("paste ignored: no image on the clipboard"));
        EXPECT_FALSE(std::filesystem::exists(f.dir / "assets"));
    }
}

// An 11000 x 11000 TIFF whose size tags come twice, the second time as 1 x 1: a reading of its
// header that keeps the last takes it for one pixel, while the decoder reads 121 million. The
// paste hands it to the decoder process whole: this process never decodes it (it would take
// some 480 MiB here).
TEST(ImagePasteFlowTest, AFrameTheHeaderScanMissesIsNeverDecodedInThisProcess) {
    const std::string tiff = test::greyTIFF(11000, 11000, 0x40, std::pair{1u, 1u});
    // The file itself is small, so holding and passing it on cannot explain a large rise in
    // memory.
    ASSERT_LT(tiff.size(), 200'000u);
    // The peak only ever rises, so without the reset an earlier test's high mark could hide a
    // decode in this one.
    resetPeakMemory();
    const long before = peakMemoryKiB();
    ASSERT_GT(before, 0);
    auto stored = platform::runBlocking(pastedPNG(tiff, false), 120s);
    const long grown = peakMemoryKiB() - before;
    EXPECT_FALSE(stored);
    // The limit is 64 MiB. Decoded at four bytes a pixel the frame takes 11000 * 11000 * 4 =
    // 484,000,000 bytes, so a decode in this process would overshoot it by far, while ordinary
    // allocations stay below.
    EXPECT_LT(grown, 64 * 1024) << "the process's peak grew by " << grown / 1024 << " MiB";
}

TEST(ImagePasteFlowTest, AWindowThatMovedOnKeepsTheFileAndInsertsNothing) {
    Fixture f;
    // The target still names notes.md, so the picture is stored beside that document; the
    // differing window only stops the insertion.
    f.shown = FileURL(f.dir / "other.md");
    platform::runBlocking(handleImagePaste(pngBytes(), f.target(), model::ImageSettings::Snapshot{}), 60s);
    EXPECT_TRUE(f.editor->insertions.empty());
    EXPECT_EQ(namesIn(f.dir / "assets").size(), 1u) << "the stored file stays";
    EXPECT_TRUE(f.log.contains("paste not inserted"));
}

TEST(ImagePasteFlowTest, AnUntitledDocumentIsRefused) {
    Fixture f;
    auto target = f.target();
    // An empty FileURL stands for a document never saved: there is no folder in which to put a
    // picture or from which to write a relative path.
    target.documentURL = FileURL();
    platform::runBlocking(handleImagePaste(pngBytes(), target), 60s);
    EXPECT_TRUE(f.editor->insertions.empty());
    EXPECT_TRUE(f.log.contains("paste ignored: no current document URL"));
}

TEST(ImageDropFlowTest, LocalFilesGoInOneInsertionOneLineEach) {
    Fixture f;
    const auto a = f.dir.write("in/a b.png", pngBytes());
    const auto b = f.dir.write("in/b.png", pngBytes());
    // Never written, so reading it fails. It lies between two good files to show that the failure
    // skips that one alone and leaves neither a gap nor an empty line in the inserted text.
    const auto unreadable = f.dir / "in/gone.png";
    ImageDropRequest request;
    request.position = 5;
    request.localURLs = {FileURL(a), FileURL(unreadable), FileURL(b)};
    f.drop(request);
    ASSERT_EQ(f.editor->insertions.size(), 1u);
    // Start and end are both 5, an empty range: the drop inserts and replaces nothing. The space
    // is percent-encoded in the link, while the stored file keeps it.
    EXPECT_EQ(f.editor->insertions[0], (Insertion{"![](assets/a%20b.png)\n![](assets/b.png)", 5, 5}));
    EXPECT_EQ(namesIn(f.dir / "assets"), (std::vector<std::string>{"a b.png", "b.png"}));
    EXPECT_TRUE(f.log.contains("drop skipped: read failed"));
}

TEST(ImageDropFlowTest, WithoutCopyingLocalFilesAreReferredToWhereTheyLie) {
    Fixture f;
    const auto a = f.dir.write("pics/a (1).png", pngBytes());
    ImageDropRequest request;
    request.settings.applyToLocal = false;
    request.localURLs = {FileURL(a)};
    f.drop(request);
    ASSERT_EQ(f.editor->insertions.size(), 1u);
    // The link leads to the file's own place relative to the document. Parentheses are encoded
    // too, since a bare one could be read as the end of the link's target.
    EXPECT_EQ(f.editor->insertions[0], (Insertion{"![](pics/a%20%281%29.png)", std::nullopt, std::nullopt}));
    EXPECT_FALSE(std::filesystem::exists(f.dir / "assets"));
}

TEST(ImageDropFlowTest, WebImagesEachInTheirOwnInsertionAfterTheLocalOnes) {
    ImageServer server;
    const std::string picture = pngBytes();
    server.answers["/pic.png"] = {200, picture, "", false, false};
    server.answers["/missing.png"] = {404, "no", "", false, false};
    // A redirect from the web to a local file must not be followed, while the one below, which
    // stays on the server, is.
    server.answers["/away"] = {302, "", "file:///etc/passwd", false, false};
    server.answers["/hop"] = {302, "", "/pic.png", false, false};
    server.answers["/big.png"] = {200, std::string(4096, 'x'), "", false, false};
    server.answers["/chunked.png"] = {200, std::string(4096, 'x'), "", true, false};
    server.answers["/never.png"] = {200, "", "", false, true};
    ImageDownloadLimits limits;
    // Both large answers have 4096 bytes, twice the limit, one with its length announced and one
    // without. The time limit is there for /never.png and keeps that case short.
    limits.maximumBytes = 2048;
    limits.timeout = 1500ms;
    auto downloader = makeImageDownloader(limits);

    struct Case {
        std::string path;
        bool applyToOnline;
        std::string expected; // "" : the web address itself
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"/pic.png", false, "", nullptr},
        {"/pic.png", true, "![](assets/pic.png)", "drop http saved:"},
        {"/hop", true, "![](assets/hop)", "drop http saved:"},
        {"/missing.png", true, "", "drop http: bad status for"},
        {"/away", true, "", "drop http download failed"},
        {"/big.png", true, "", "drop http download failed"},
        {"/chunked.png", true, "", "drop http download failed"},
        {"/never.png", true, "", "drop http download failed"},
    };
    // Each drop holds a local file, the address under test and then a good one, so a failed
    // download is shown not to stop what follows it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Fixture f;
        const auto local = f.dir.write("in/local.png", picture);
        ImageDropRequest request;
        request.position = 100;
        request.settings.applyToOnline = c.applyToOnline;
        request.localURLs = {FileURL(local)};
        request.webURLs = {server.url(c.path), server.url("/pic.png")};
        request.settings.applyToOnline = c.applyToOnline;
        f.drop(request, downloader);
        ASSERT_EQ(f.editor->insertions.size(), 3u);
        const std::string first = "![](assets/local.png)";
        EXPECT_EQ(f.editor->insertions[0], (Insertion{first, 100, 100}));
        const std::string expected = c.expected.empty() ? "![](" + server.url(c.path) + ")" : c.expected;
        // Each insertion starts where the one before it ended. The first link has 21 characters,
        // so the second goes to 121; with its newline and the 19 characters of
        // "![](assets/pic.png)" the third goes to 121 + 1 + 19 = 141. The text is ASCII, so size()
        // equals the UTF-16 length.
        const std::int64_t second = 100 + static_cast<std::int64_t>(first.size());
        EXPECT_EQ(f.editor->insertions[1], (Insertion{"\n" + expected, second, second}));
        const std::int64_t third = second + 1 + static_cast<std::int64_t>(expected.size());
        EXPECT_EQ(f.editor->insertions[2].from, third);
        if (c.logged) {
            EXPECT_TRUE(f.log.contains(c.logged));
        }
        if (c.expected.empty() && c.applyToOnline) {
            // The last address of the drop is /pic.png and is stored as well, so names beginning
            // with "pic" are allowed beside the local copy.
            for (const auto& name : namesIn(f.dir / "assets"))
                EXPECT_TRUE(name == "local.png" || name.rfind("pic", 0) == 0) << "nothing else stored: " << name;
        }
        for (const auto& name : namesIn(f.dir / "assets"))
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << "no temporary file left";
    }
}

TEST(ImageDropFlowTest, WebImagesAreStoredUnderAPlainName) {
    struct Case {
        const char* url;
        const char* name;
    };
    const std::vector<Case> cases = {
        {"https://example.org/a/..%2Fx.png", "x.png"},
        {"https://example.org/a/..%2F..%2Fetc%2Fpasswd", "passwd"},
        {"https://example.org/pics/cat%20one.png?size=2", "cat one.png"},
        {"https://example.org/", "downloaded.png"},
        {"https://example.org/..", "downloaded.png"},
        {"https://example.org/x%00y.png", "downloaded.png"},
    };
    // The name is the last part of the path after decoding: "..%2Fx.png" first becomes "../x.png"
    // and then "x.png". The query is dropped, and where no usable name remains, as with "..", an
    // empty path or a zero byte, the fixed name is used.
    for (const auto& c : cases) EXPECT_EQ(webImageFileName(c.url), c.name) << c.url;
}

TEST(ImageDropFlowTest, PositionsAdvanceByUTF16LengthAndNoPositionMeansTheSelection) {
    Fixture f;
    // Accented letters and an emoji make the counts differ: the link is 24 bytes in UTF-8 but 20
    // UTF-16 units, so an advance counted in bytes would miss the place.
    const auto a = f.dir.write("in/été 📷.png", pngBytes());
    ImageDropRequest request;
    request.position = 0;
    request.settings.applyToLocal = false;
    request.localURLs = {FileURL(a)};
    // Names under .invalid never resolve, so no picture can come from there and the address itself
    // is inserted.
    request.webURLs = {"https://example.invalid/x.png"};
    f.drop(request);
    ASSERT_EQ(f.editor->insertions.size(), 2u);
    // "![](in/été%20📷.png)": 20 UTF-16 units (the camera takes two).
    EXPECT_EQ(f.editor->insertions[1].from, 20);

    // A window drop or Insert Image carries no position: each insertion takes the selection.
    Fixture g;
    ImageDropRequest chosen;
    chosen.webURLs = {"https://example.invalid/x.png", "https://example.invalid/y.png"};
    g.drop(chosen);
    EXPECT_EQ(g.editor->insertions,
              (std::vector<Insertion>{{"![](https://example.invalid/x.png)", std::nullopt, std::nullopt},
                                      {"\n![](https://example.invalid/y.png)", std::nullopt, std::nullopt}}));
}

TEST(ImageDropFlowTest, AWindowThatMovedOnGetsNothingAndFailedInsertionsGoOn) {
    Fixture f;
    const auto a = f.dir.write("in/a.png", pngBytes());
    // Local copies are made before the window is compared, so the copy exists although no link to
    // it is inserted.
    f.shown = FileURL(f.dir / "other.md");
    ImageDropRequest request;
    request.localURLs = {FileURL(a)};
    f.drop(request);
    EXPECT_TRUE(f.editor->insertions.empty());
    EXPECT_EQ(namesIn(f.dir / "assets"), (std::vector<std::string>{"a.png"})) << "the stored copy stays";

    Fixture g;
    // The editor now throws at each insertion. The drop must catch that and log it rather than
    // pass it on to its caller.
    g.editor->failInsertions = true;
    ImageDropRequest both;
    both.settings.applyToLocal = false;
    both.localURLs = {FileURL(g.dir.write("a.png", "x"))};
    both.webURLs = {"https://example.invalid/x.png"};
    g.drop(both);
    EXPECT_TRUE(g.log.contains("insertion failed"));
}

// Files that are not images become links named after them, relative to the document, one line
// each in one insertion at the drop's place; none when the window moved on.
TEST(FileLinkDropFlowTest, FilesAreLinkedRelativelyByTheirNames) {
    Fixture f;
    f.dir.write("sub/Other [draft].md", "# Other\n");
    f.dir.write("todo list.txt", "milk\n");
    f.dir.write(".hidden", "x");
    const std::vector<FileURL> files{FileURL(f.dir / "todo list.txt"), FileURL(f.dir / "sub" / "Other [draft].md"),
                                     FileURL(f.dir / ".hidden")};
    // The editor's text is empty, so place 7 lies past its end and no spaces are added around the
    // links. The label drops the extension, except for ".hidden", whose only dot leads the name;
    // brackets are escaped in the label but not in the target.
    platform::runBlocking(handleFileLinkDrop(7, files, f.target()), 60s);
    EXPECT_EQ(f.editor->insertions,
              (std::vector<Insertion>{{"[todo list](todo%20list.txt)\n[Other \\[draft\\]](sub/Other%20[draft].md)\n"
                                       "[.hidden](.hidden)",
                                       7, 7}}));

    // The same editor is used again, so the first drop's insertion has to go before the check that
    // nothing is inserted.
    f.editor->insertions.clear();
    f.shown = FileURL(f.dir / "other.md");
    platform::runBlocking(handleFileLinkDrop(std::nullopt, files, f.target()), 60s);
    EXPECT_TRUE(f.editor->insertions.empty());
}

// A link dropped where it would be glued to a word or a sentence's punctuation is set apart by a
// space, as typing would; where a space, a line's start or end, a bracket or an opening mark
// already separates it, nothing is added. "|" is the drop's place.
TEST(FileLinkDropFlowTest, DroppedLinksAreSetApartFromTheWordsAroundThem) {
    struct Case {
        std::string around;
        std::string result;
    };
    // The same mark can open or close: between "**" and "**" the link stays tight, but after
    // "bold**" the marks end a word and a space is due. Between Japanese characters none is added.
    const std::vector<Case> cases{
        {"## Links|", "## Links [a](a)"},
        {"Lin|ks", "Lin [a](a) ks"},
        {"|word", "[a](a) word"},
        {"|", "[a](a)"},
        {"one |two", "one [a](a) two"},
        {"one| two", "one [a](a) two"},
        {"first\n|\nlast", "first\n[a](a)\nlast"},
        {"Links:|", "Links: [a](a)"},
        {"see|.", "see [a](a)."},
        {"see |, then", "see [a](a), then"},
        {"(|)", "([a](a))"},
        {"say \"|\"", "say \"[a](a)\""},
        {"**|**", "**[a](a)**"},
        {"bold**|", "bold** [a](a)"},
        {"\xE2\x80\x9C|", "\xE2\x80\x9C[a](a)"},
        {"caf\xC3\xA9|s", "caf\xC3\xA9 [a](a) s"},
        // An emoji counts two UTF-16 units, as the page counts offsets.
        {"\xF0\x9F\x98\x80|x", "\xF0\x9F\x98\x80 [a](a) x"},
        {"\xE6\x97\xA5\xE6\x9C\xAC|\xE8\xAA\x9E", "\xE6\x97\xA5\xE6\x9C\xAC[a](a)\xE8\xAA\x9E"},
    };
    for (const auto& c : cases) {
        // The bar's place is needed in two units: as a byte index to cut the strings, and in
        // UTF-16 units for the function. For the emoji case these are 4 and 2.
        const auto bar = c.around.find('|');
        const std::string text = c.around.substr(0, bar) + c.around.substr(bar + 1);
        const auto position = platform::Utf16Text::utf16Length(c.around.substr(0, bar));
        const std::string inserted = separateDroppedLinks("[a](a)", text, position);
        EXPECT_EQ(c.around.substr(0, bar) + inserted + c.around.substr(bar + 1), c.result) << c.around;
    }
    // Past the text's end: as at its end.
    EXPECT_EQ(separateDroppedLinks("[a](a)", "word", 99), " [a](a)");
}

// The drop reads the page's text around its place and inserts the links set apart from it; a
// drop without a place, or whose text cannot be read, inserts them as they are.
TEST(FileLinkDropFlowTest, ALinkDroppedAfterAWordIsNotGluedToIt) {
    Fixture f;
    f.dir.write("idea.md", "# Idea\n");
    const std::vector<FileURL> files{FileURL(f.dir / "idea.md")};
    // "## Links" is 8 units long, so place 8 lies between the "s" and the line's end: a space is
    // due before the link and none after it. The space is part of the inserted text, and the range
    // stays at 8.
    f.editor->text = "## Links\n\nmore";
    platform::runBlocking(handleFileLinkDrop(8, files, f.target()), 60s);
    platform::runBlocking(handleFileLinkDrop(std::nullopt, files, f.target()), 60s);
    EXPECT_EQ(f.editor->insertions, (std::vector<Insertion>{{" [idea](idea.md)", 8, 8}, {"[idea](idea.md)", {}, {}}}));
}

} // namespace imageFlowsTests
