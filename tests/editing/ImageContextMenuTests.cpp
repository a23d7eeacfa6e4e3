// The image context menu without widgets: which rows are enabled, and the Delete and Replace
// flows against a recording editor and real files.
#include "editing/ImageContextMenu.h"
#include "editing/ImageStore.h"
#include "platform/Log.h"

#include "TestSupport.h"
#include "../editor/PictureFixtures.h"

#include <gtest/gtest.h>

#include <fstream>

namespace imageContextMenuTests {

using namespace penvarro;
using namespace penvarro::editing;
using platform::FileURL;
using namespace std::chrono_literals;

namespace {

// An editor holding a text; insertions change it.
class TextEditor : public ImageFlowEditor {
public:
    std::string text;
    bool failInsertions = false;
    int insertions = 0;

    // Both ends must be given, with from not above to, because they are dereferenced and their
    // difference becomes an unsigned length.
    platform::Task<void> insertText(std::string inserted, std::optional<std::int64_t> from,
                                    std::optional<std::int64_t> to) override {
        // Thrown before the text is touched, so a failed insertion leaves the document as it was.
        if (failInsertions) throw std::runtime_error("page gone");
        ++insertions;
        // The tests' texts are ASCII: UTF-16 offsets are byte offsets.
        text.replace(static_cast<std::size_t>(*from), static_cast<std::size_t>(*to - *from), inserted);
        co_return;
    }
    platform::Task<std::string> getEditorText() override { co_return text; }
    // The flows are allowed to write; the read-only case is covered by the menu's enablement table
    // instead.
    bool desiredReadOnly() const override { return false; }
};

// Separators become "-" so that one comparison checks titles, order, grouping and enabled state
// together.
std::vector<std::pair<std::string, bool>> rows(const std::vector<ImageMenuItem>& items) {
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& item : items) out.emplace_back(item.isSeparator() ? "-" : item.title, item.enabled);
    return out;
}

// Whether this process has loaded gdk-pixbuf's reader for `format` ("gif", "tiff").
bool readerLoaded(const std::string& format) {
    // Linux lists here the files mapped into the running process. A reader that gdk-pixbuf loads
    // as a module shows up by its file name, such as libpixbufloader-gif.so.
    std::ifstream maps("/proc/self/maps");
    const std::string name = "libpixbufloader-" + format + ".so";
    for (std::string line; std::getline(maps, line);)
        if (line.find(name) != std::string::npos) return true;
    return false;
}

} // namespace

// Copy Image takes the decoder's pixels of the file: a picture is decoded in the decoder process
// only (its reader never loaded here), and what the decoder or the quick scan refuses, or what
// cannot be read, gives nothing and one log line.
TEST(CopyImageTest, CopyImageTakesOnlyTheDecodersPixels) {
    test::TempDir dir;
    // Written for the folder it creates: the "a folder" row needs a directory to point at.
    dir.write("folder/x.md", "x");
    struct Case {
        const char* name;
        std::string file;
        std::optional<std::string> bytes; // none: `file` is there already, or not at all
        std::optional<test::DecodedPicture> pixels;
        const char* why; // in the log line, for a refusal
    };
    const std::vector<Case> cases = {
        {"png", "a.png", test::pictureFile("png", 40, 30, 0x336699), test::DecodedPicture{40, 30, 0x336699}, ""},
        {"jpeg", "b.jpg", test::pictureFile("jpeg", 64, 48, 0x808080), test::DecodedPicture{64, 48, 0x808080}, ""},
        {"gif", "c.gif", test::pictureFile("gif", 20, 10, 0xFF0000), test::DecodedPicture{20, 10, 0xFF0000}, ""},
        {"transparent png", "d.png", test::pictureFile("png", 8, 8, 0x00FF00, 0x80), test::DecodedPicture{8, 8, 0}, ""},
        {"a frame the scan misses", "hidden.gif", test::gifWithHiddenFrame(23000), std::nullopt, ""},
        {"declares too many pixels", "huge.png", std::nullopt, std::nullopt, "more than"},
        {"text named png", "text.png", std::string("not a picture at all"), std::nullopt, "size can be read"},
        {"a folder", "folder", std::nullopt, std::nullopt, "not a regular file"},
        {"missing", "gone.png", std::nullopt, std::nullopt, "No such file"},
    };
    {
        // A PNG header of 20000 x 20000 with nothing behind it.
        std::string png = test::pictureFile("png", 1, 1, 0);
        // Writes a number as four bytes, highest first, as PNG stores them: 20000 is 0x4E20 and
        // becomes 00 00 4E 20.
        const auto put = [&png](std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
        };
        // A PNG starts with an 8-byte signature, then 4 bytes of chunk length and 4 of chunk type,
        // so the header's width lies at offset 16 and its height at 20.
        put(16, 20000);
        put(20, 20000);
        // 33 bytes are the signature (8) and the complete header chunk (4 + 4 + 13 + 4). The
        // declared 400 million pixels have to be refused from the header, as there is no image
        // data to decode.
        dir.write("huge.png", png.substr(0, 33));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bytes) dir.write(c.file, *c.bytes);
        // A fresh capture for each row, so the count of log lines below cannot include those of an
        // earlier row.
        platform::LogCapture log;
        const auto path = dir / c.file;
        auto copied = platform::runBlocking(copiedImagePixels(FileURL(path)), 120s);
        if (c.pixels) {
            // Fatal, because the lines below read through the result.
            ASSERT_TRUE(copied) << testing::PrintToString(log.lines().size());
            EXPECT_EQ(copied->width, c.pixels->width);
            EXPECT_EQ(copied->height, c.pixels->height);
            // Four bytes a pixel with no padding at the row ends: 40 x 30 has to give exactly 4800
            // bytes. The index of the middle pixel relies on that.
            ASSERT_EQ(copied->rgba.size(), std::size_t(copied->width) * std::size_t(copied->height) * 4);
            // Byte offset of the middle pixel: rows above it times the width, plus its column,
            // times four. For 40 x 30 that is (15 * 40 + 20) * 4 = 2480.
            const std::size_t middle = (std::size_t(copied->height / 2) * std::size_t(copied->width) +
                                        std::size_t(copied->width / 2)) *
                                       4;
            // Goes through an unsigned byte first. A signed char of 0xFF would otherwise widen to
            // 0xFFFFFFFF and spoil the colour put together from the shifted bytes.
            const auto byte = [&](std::size_t i) { return std::uint32_t(std::uint8_t(copied->rgba[middle + i])); };
            if (std::string(c.name) == "transparent png") {
                // This row checks the alpha alone, with a little room for rounding. It would fail
                // if the picture were flattened onto a background, which would give 0xFF.
                EXPECT_NEAR(int(byte(3)), 0x80, 2) << "the alpha is kept";
            } else {
                // Compared with a tolerance, since JPEG is lossy and need not return the exact
                // colour.
                EXPECT_TRUE(test::nearColour(byte(0) << 16 | byte(1) << 8 | byte(2), c.pixels->middle));
                EXPECT_EQ(byte(3), 0xFFu);
            }
            EXPECT_FALSE(log.contains("copy image:"));
        } else {
            EXPECT_FALSE(copied);
            std::size_t lines = 0;
            for (const auto& line : log.lines()) {
                // The message has to begin with this text and name the file, so unrelated log
                // lines are not counted.
                if (line.message.find("copy image: the image could not be read for " + path.string()) == 0) {
                    ++lines;
                    EXPECT_NE(line.message.find(c.why), std::string::npos) << line.message;
                }
            }
            EXPECT_EQ(lines, 1u);
        }
    }
    // Checked after all rows, when the GIFs have been through copying. Decoding one here would
    // have mapped the reader module into this process.
    EXPECT_FALSE(readerLoaded("gif")) << "a GIF was decoded in this process";
}

TEST(ImageMenuModelTest, EnablementTable) {
    test::TempDir dir;
    const auto document = FileURL(dir.write("pin/notes/a.md", "x"));
    dir.write("pin/notes/assets/p.png", "png");
    dir.write("outside.png", "png");
    // Just "pin" is pinned, which leaves outside.png next to the pinned folder and not in it.
    const PinnedFolders pins = {(dir / "pin").string()};
    struct Case {
        const char* name;
        std::string path;
        bool readOnly;
        std::vector<bool> enabled; // the ten rows, separators included
    };
    // The flags follow the menu's order, with separators at the third, fifth and ninth place
    // always enabled. A web image loses Copy Image and the two rows that show a file's place, but
    // can still be opened. An image outside the root loses opening as well. A read-only editor
    // loses the two rows that change the text, Replace and Delete. The upper-case scheme checks
    // that it is recognised whatever its case.
    const std::vector<Case> cases = {
        {"web image",
         "HTTPS://example.org/p.png",
         false,
         {false, true, true, true, true, true, false, false, true, true}},
        {"resolved", "assets/p.png", false, {true, true, true, true, true, true, true, true, true, true}},
        {"outside the root",
         "../../outside.png",
         false,
         {false, true, true, true, true, false, false, false, true, true}},
        {"read-only editor", "assets/p.png", true, {true, true, true, false, true, true, true, true, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto context = classifyImageReference(c.path, 0, 10, document, pins, c.readOnly);
        const auto items = imageMenuItems(context);
        // Fatal, so that a changed number of rows is reported as such before the flags are
        // compared.
        ASSERT_EQ(items.size(), 10u);
        std::vector<bool> enabled;
        for (const auto& item : items) enabled.push_back(item.enabled);
        EXPECT_EQ(enabled, c.enabled);
    }
    const auto items = imageMenuItems(classifyImageReference("assets/p.png", 0, 10, document, pins, false));
    EXPECT_EQ(rows(items), (std::vector<std::pair<std::string, bool>>{{"Copy Image", true},
                                                                      {"Copy Image Path", true},
                                                                      {"-", true},
                                                                      {"Replace\u2026", true},
                                                                      {"-", true},
                                                                      {"Open with Default App", true},
                                                                      {"Show in File Manager", true},
                                                                      {"Reveal in Sidebar", true},
                                                                      {"-", true},
                                                                      {"Delete Image", true}}));
    // Fatal, because both entries are indexed next.
    ASSERT_EQ(items[1].submenu.size(), 2u);
    EXPECT_EQ(items[1].submenu[0].title, "Absolute Path");
    EXPECT_EQ(items[1].submenu[1].title, "Relative to Document");
}

TEST(ImageMenuModelTest, PathTexts) {
    test::TempDir dir;
    const auto document = FileURL(dir.write("a.md", "x"));
    // The space and brackets in the name have to be percent-encoded in the reference, which lets
    // the two path texts differ visibly.
    const auto image = dir.write("my pics/p (1).png", "png");
    const auto local = classifyImageReference("my%20pics/p%20%281%29.png", 0, 10, document, {}, false);
    // The absolute text is the decoded path on disk, while the relative one below keeps the
    // encoding and so can be pasted back into a document.
    EXPECT_EQ(imageAbsolutePathText(local), FileURL(image).path());
    EXPECT_EQ(imageRelativePathText(local), "my%20pics/p%20%281%29.png");
    const auto web = classifyImageReference("http://example.org/p.png", 0, 10, document, {}, false);
    // A web image has no local path, so both texts give the address as it was written.
    EXPECT_EQ(imageAbsolutePathText(web), "http://example.org/p.png");
    EXPECT_EQ(imageRelativePathText(web), "http://example.org/p.png");
}

namespace {

// Sets up one deletion from end to end: a document in a pinned folder, an editor holding one image
// reference, and a Trash inside the temporary folder. What happened can be read from the editor's
// text, the list of trashed names and the log, which is captured from construction on.
struct DeleteFixture {
    test::TempDir dir;
    FileURL document;
    PinnedFolders pins;
    std::shared_ptr<TextEditor> editor = std::make_shared<TextEditor>();
    std::vector<std::string> trashed;
    platform::LogCapture log;

    explicit DeleteFixture(bool pinned = true) {
        document = FileURL(dir.write("pin/notes/a.md", ""));
        if (pinned) pins = {(dir / "pin").string()};
    }
    // Moves the file into a Trash folder of the test.
    TrashFile trash() {
        // The lambda is itself a coroutine and reaches its captured pointer through the lambda
        // object, so that object has to live until the task has finished.
        return [this](FileURL url) -> platform::Task<std::optional<std::string>> {
            std::filesystem::create_directories(dir / "Trash");
            std::error_code error;
            // The overload with an error code does not throw. A failure travels back as a message,
            // and an empty result means success.
            std::filesystem::rename(url.fsPath(), dir / "Trash" / url.lastPathComponent(), error);
            if (error) co_return error.message();
            // Noted after the move has succeeded, so the list holds just files that really reached
            // the Trash.
            trashed.push_back(url.lastPathComponent());
            co_return std::nullopt;
        };
    }
    void run(const std::string& reference, std::chrono::milliseconds scanTime = 1500ms) {
        editor->text = "Before ![](" + reference + ") after";
        const auto from = std::int64_t(7);
        // The range covers the whole image, not just its path. "Before " puts the start at 7, and
        // the characters ![]() add 5 to the reference: "assets/p.png" has 12, so the range is 7 to
        // 24.
        const auto to = from + static_cast<std::int64_t>(reference.size()) + 5;
        auto context = classifyImageReference(reference, from, to, document, pins, false);
        ImageFlowTarget target;
        target.editor = editor;
        target.documentURL = document;
        target.pins = pins;
        platform::runBlocking(deleteImage(context, target, trash(), scanTime), 60s);
    }
};

} // namespace

// Walks through the decision one stop at a time. The reference is removed from the text first;
// then the file must resolve to a local path, lie inside an assets folder, and have no other
// references found in time. Failing any of these keeps the file, and the log line tells which stop
// was reached.
TEST(ImageDeleteFlowTest, TheOrderOfTheDecision) {
    struct Case {
        const char* name;
        std::string reference;
        std::function<void(DeleteFixture&)> prepare;
        bool removed;
        bool trashed;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"removal fails: file kept", "assets/p.png",
         [](DeleteFixture& f) {
             f.dir.write("pin/notes/assets/p.png", "png");
             // The file is there and nothing else refers to it, so the failed removal alone has to
             // keep it. Trashing it would leave the document pointing at a missing picture.
             f.editor->failInsertions = true;
         },
         false, false, "keeping file untouched"},
        {"web image: reference only", "https://example.org/p.png", [](DeleteFixture&) {}, true, false,
         "no resolved image URL"},
        {"unresolved: reference only", "file://elsewhere/p.png", [](DeleteFixture&) {}, true, false,
         "no resolved image URL"},
        {"outside the assets folders: reference only", "../pics/p.png",
         [](DeleteFixture& f) { f.dir.write("pin/pics/p.png", "png"); }, true, false, "external image at"},
        {"the assets folder itself: nothing trashed", "assets",
         [](DeleteFixture& f) { f.dir.write("pin/notes/assets/keep.png", "png"); }, true, false, "external image at"},
        {"still referenced: kept", "assets/p.png",
         [](DeleteFixture& f) {
             f.dir.write("pin/notes/assets/p.png", "png");
             // Names the same file by another relative path. The scan has to resolve references
             // against the document they stand in; comparing the text with "assets/p.png" would
             // miss this one.
             f.dir.write("pin/other/b.md", "![](../notes/assets/p.png)");
         },
         true, false, "still referenced by 1 other file(s)"},
        {"scan timeout: kept", "assets/p.png", [](DeleteFixture& f) { f.dir.write("pin/notes/assets/p.png", "png"); },
         true, false, "scan timeout in"},
        {"no references: trashed", "assets/p.png",
         [](DeleteFixture& f) { f.dir.write("pin/notes/assets/p.png", "png"); }, true, true, "delete: trashed"},
        {"the pin's assets folder: trashed", "../assets/q.png",
         [](DeleteFixture& f) { f.dir.write("pin/assets/q.png", "png"); }, true, true, "delete: trashed"},
        {"a link in the assets folder: not trashed", "assets/link.png",
         [](DeleteFixture& f) {
             f.dir.write("pin/notes/real.png", "png");
             // Needed because creating a link does not create its parent folder, and real.png was
             // written beside the assets folder, not in it.
             std::filesystem::create_directories(f.dir / "pin/notes/assets");
             // The link lies in the assets folder but its target does not. The target decides, so
             // the file counts as external.
             std::filesystem::create_symlink(f.dir / "pin/notes/real.png", f.dir / "pin/notes/assets/link.png");
         },
         true, false, "external image at"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFixture f;
        c.prepare(f);
        // The row's name selects the zero scan time, so the word "timeout" in it has to stay for
        // that row to test what it says.
        const bool timeout = std::string(c.name).find("timeout") != std::string::npos;
        f.run(c.reference, timeout ? 0ms : 1500ms);
        // Both spaces around the image stay, hence two in the expected text. Comparing the result
        // with the flag covers the rows where the text must not change too.
        EXPECT_EQ(f.editor->text == "Before  after", c.removed) << f.editor->text;
        EXPECT_EQ(!f.trashed.empty(), c.trashed);
        if (c.logged) {
            EXPECT_TRUE(f.log.contains(c.logged));
        }
    }
}

TEST(ImageDeleteFlowTest, TrashedFilesAreInTheTrashAndOthersStay) {
    // Built without pinned folders: the assets folder beside the document is enough for a file to
    // be trashed.
    DeleteFixture f(false);
    const auto image = f.dir.write("pin/notes/assets/p.png", "png");
    const auto sibling = f.dir.write("pin/notes/assets/q.png", "png");
    f.run("assets/p.png");
    EXPECT_FALSE(std::filesystem::exists(image));
    EXPECT_TRUE(std::filesystem::exists(f.dir / "Trash" / "p.png")) << "in the Trash, not gone";
    EXPECT_TRUE(std::filesystem::exists(sibling));
    EXPECT_TRUE(std::filesystem::exists(f.dir / "pin/notes/assets"));
}

TEST(ImageDeleteFlowTest, AChangedTextChangesNothing) {
    DeleteFixture f;
    f.dir.write("pin/notes/assets/p.png", "png");
    // The same range that the fixture works out for this reference. The replaced text below is 39
    // characters long, so 7 to 24 still lies inside it, and a check of the bounds alone would not
    // notice the change.
    auto context = classifyImageReference("assets/p.png", 7, 24, f.document, f.pins, false);
    f.editor->text = "Changed text that holds no image at all";
    ImageFlowTarget target;
    target.editor = f.editor;
    target.documentURL = f.document;
    target.pins = f.pins;
    platform::runBlocking(deleteImage(context, target, f.trash()), 60s);
    EXPECT_EQ(f.editor->text, "Changed text that holds no image at all");
    // The reference could not be removed, so the file stays, by the same rule as when an insertion
    // fails.
    EXPECT_TRUE(f.trashed.empty());
    EXPECT_TRUE(std::filesystem::exists(f.dir / "pin/notes/assets/p.png"));
}

TEST(ImageReplaceFlowTest, ReplacedOnlyWhileTheRangeStillHoldsTheImage) {
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "changed meanwhile" : "unchanged");
        test::TempDir dir;
        const auto document = FileURL(dir.write("notes/a.md", ""));
        const auto chosen = FileURL(dir.write("new shot.png", "png"));
        auto editor = std::make_shared<TextEditor>();
        editor->text = "Look: ![old](assets/old.png \"title\") here";
        const std::string reference = "![old](assets/old.png \"title\")";
        // "Look: " is six characters and the reference 30, so the range is 6 to 36, title
        // included.
        auto context = classifyImageReference("assets/old.png", 6, 6 + std::int64_t(reference.size()), document, {},
                                              false);
        // Changed after the context was made, as if the user had typed while choosing a file. At
        // 39 characters the new text still covers the old range, so its content has to be
        // compared.
        if (changed) editor->text = "Look: something else entirely, no image";
        const std::string before = editor->text;
        ImageFlowTarget target;
        target.editor = editor;
        target.documentURL = document;
        platform::LogCapture log;
        platform::runBlocking(replaceImage(context, target, chosen, model::ImageSettings::Snapshot{}), 60s);
        if (changed) {
            EXPECT_EQ(editor->text, before);
            EXPECT_FALSE(log.contains("replaced image:"));
        } else {
            // The whole old reference gives way, alternative text and title included. The space is
            // encoded in the reference, while the stored file keeps it in its name.
            EXPECT_EQ(editor->text, "Look: ![](assets/new%20shot.png) here");
            std::size_t logged = 0;
            for (const auto& line : log.lines())
                if (line.message.find("replaced image:") != std::string::npos) ++logged;
            // Exactly one line, so a replacement is reported neither twice nor silently.
            EXPECT_EQ(logged, 1u);
        }
        // The stored copy exists either way; the old file is never touched.
        EXPECT_TRUE(std::filesystem::exists(dir / "notes/assets/new shot.png"));
    }
}

TEST(ImageReplaceFlowTest, AFailedInsertionIsNotReportedAsAReplacement) {
    test::TempDir dir;
    const auto document = FileURL(dir.write("a.md", ""));
    const auto chosen = FileURL(dir.write("b.png", "png"));
    auto editor = std::make_shared<TextEditor>();
    editor->text = "![](x.png)";
    editor->failInsertions = true;
    ImageFlowTarget target;
    target.editor = editor;
    target.documentURL = document;
    platform::LogCapture log;
    // The reference fills the whole text, ten characters, so the range matches and the flow gets
    // as far as the insertion, which then throws. The exception must not leave the flow: it has to
    // end in the failure line and never in the success line.
    platform::runBlocking(replaceImage(classifyImageReference("x.png", 0, 10, document, {}, false), target, chosen,
                                       model::ImageSettings::Snapshot{}),
                          60s);
    EXPECT_FALSE(log.contains("replaced image:"));
    EXPECT_TRUE(log.contains("replace: insertion failed"));
}

} // namespace imageContextMenuTests
