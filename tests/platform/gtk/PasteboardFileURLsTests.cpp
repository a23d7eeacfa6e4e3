/*
 * Reads file URLs from the clipboard, filled either by the program's own copy function or with raw
 * text under a single MIME type. readClipboard() runs the main loop until the reader's callback
 * delivers its list, so a test can compare the result directly.
 */
#include "platform/gtk/PasteboardFileURLs.h"
#include "platform/gtk/FileClipboard.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

namespace pasteboardFileURLsTests {

using namespace penvarro;
using namespace std::chrono_literals;
using platform::FileURL;

namespace {

class PasteboardFileURLsTest : public testing::Test {
protected:
    static void SetUpTestSuite() { gtk_init(); }

    GdkClipboard* clipboard() { return gdk_display_get_clipboard(gdk_display_get_default()); }

    std::vector<FileURL> readClipboard() {
        // An empty list is a valid answer, so the optional is what tells it from a callback that
        // has not come yet.
        std::optional<std::vector<FileURL>> read;
        platform::gtk::readPasteboardFileURLs(clipboard(), [&](std::vector<FileURL> urls) { read = std::move(urls); });
        EXPECT_TRUE(test::runMainLoopUntil([&] { return read.has_value(); }, 30s));
        return read.value_or(std::vector<FileURL>{});
    }

    void setText(const char* mimeType, const std::string& text) {
        GBytes* bytes = g_bytes_new(text.data(), text.size());
        GdkContentProvider* provider = gdk_content_provider_new_for_bytes(mimeType, bytes);
        // The provider keeps its own reference to the bytes, and the clipboard keeps one to the
        // provider, so both local references can go once handed over.
        g_bytes_unref(bytes);
        gdk_clipboard_set_content(clipboard(), provider);
        g_object_unref(provider);
    }
};

} // namespace

TEST_F(PasteboardFileURLsTest, CopiedFilesAreReadBackAsFiles) {
    test::TempDir dir;
    const auto a = FileURL::fromPath(dir.write("a b.md", "a"));
    const auto b = FileURL::fromPath(dir.write("c.md", "c"));
    ASSERT_TRUE(platform::gtk::copyFilesToClipboard(clipboard(), {a, b}));
    EXPECT_EQ(readClipboard(), (std::vector<FileURL>{a, b}));
}

TEST_F(PasteboardFileURLsTest, AURIListAloneIsReadAndFiltered) {
    // One of three entries survives: the second is not a file URL and the third names another
    // host. The test creates none of these files.
    setText("text/uri-list", "file:///tmp/one.md\r\nhttp://example.com/two.md\r\nfile://host/three.md\r\n");
    EXPECT_EQ(readClipboard(), (std::vector<FileURL>{FileURL("/tmp/one.md")}));
}

TEST_F(PasteboardFileURLsTest, TextThatNamesNoFileGivesNothing) {
    setText("text/plain;charset=utf-8", "just some words");
    EXPECT_TRUE(readClipboard().empty());
}

} // namespace pasteboardFileURLsTests
