/*
 * Copies files to the clipboard and compares, byte for byte, what each text format gives back. The
 * fixture's read() makes one blocking call out of a chain of asynchronous ones: it asks the
 * clipboard for a stream, splices that stream into memory and copies the bytes out, while the main
 * loop runs. The result is empty when a format cannot be read.
 */
#include "platform/gtk/FileClipboard.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace fileClipboardTests {

using namespace penvarro;
using namespace std::chrono_literals;
using platform::FileURL;

namespace {

class FileClipboardTest : public testing::Test {
protected:
    static void SetUpTestSuite() { gtk_init(); }

    GdkClipboard* clipboard() { return gdk_display_get_clipboard(gdk_display_get_default()); }

    // What the clipboard gives for `mimeType`, read as another program would.
    std::optional<std::string> read(const char* mimeType) {
        // Lives on the stack of read() and is reached by both callbacks through a plain pointer,
        // so it is valid only while read() is waiting below.
        struct Read {
            bool done = false;
            std::optional<std::string> text;
        } state;
        // GDK takes the wanted types as a list ended by a null pointer.
        const char* types[] = {mimeType, nullptr};
        // Read without blocking: the clipboard is this process's own, and its content is written
        // into the stream by the main loop.
        gdk_clipboard_read_async(
            clipboard(), types, G_PRIORITY_DEFAULT, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                auto* s = static_cast<Read*>(data);
                GInputStream* stream = gdk_clipboard_read_finish(GDK_CLIPBOARD(source), result, nullptr, nullptr);
                // No stream means the read failed. Setting done without a text ends the wait and
                // gives the caller nullopt.
                if (!stream) {
                    s->done = true;
                    return;
                }
                GOutputStream* memory = g_memory_output_stream_new_resizable();
                g_output_stream_splice_async(
                    memory, stream,
                    static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                                          G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
                    G_PRIORITY_DEFAULT, nullptr,
                    +[](GObject* target, GAsyncResult* spliced, gpointer data) {
                        auto* s = static_cast<Read*>(data);
                        // The splice answers the number of bytes moved, or -1 on failure, which
                        // leaves the text unset.
                        if (g_output_stream_splice_finish(G_OUTPUT_STREAM(target), spliced, nullptr) >= 0) {
                            auto* bytes = G_MEMORY_OUTPUT_STREAM(target);
                            s->text = std::string(static_cast<const char*>(g_memory_output_stream_get_data(bytes)),
                                                  g_memory_output_stream_get_data_size(bytes));
                        }
                        // Drops the reference made when the memory stream was created. This has to
                        // come after the copy into text, because the data belongs to the stream.
                        g_object_unref(target);
                        s->done = true;
                    },
                    s);
                // The finish call handed this reference over, so it is released here and not in
                // the inner callback.
                g_object_unref(stream);
            },
            &state);
        EXPECT_TRUE(test::runMainLoopUntil([&] { return state.done; }, 20s));
        return state.text;
    }
};

} // namespace

TEST_F(FileClipboardTest, FilesGoOnTheClipboardInEveryFormADesktopReads) {
    test::TempDir dir;
    // The space tells the forms apart: the URI has "a%20b.md" where the plain text keeps "a b.md".
    const auto a = FileURL::fromPath(dir.write("a b.md", "a"));
    const auto b = FileURL::fromPath(dir.write("c.md", "c"));
    ASSERT_TRUE(platform::gtk::copyFilesToClipboard(clipboard(), {a, b}));

    GdkContentFormats* formats = gdk_clipboard_get_formats(clipboard());
    EXPECT_TRUE(gdk_content_formats_contain_gtype(formats, GDK_TYPE_FILE_LIST));
    for (const char* mime : {"text/uri-list", "x-special/gnome-copied-files", "text/plain;charset=utf-8"})
        EXPECT_TRUE(gdk_content_formats_contain_mime_type(formats, mime)) << mime;

    const std::string uriA = a.absoluteString();
    const std::string uriB = b.absoluteString();
    // The three forms end differently. The URI list closes each line with CRLF, the last one
    // included; the second form begins with a "copy" line and has no newline at its end; the plain
    // text holds paths, not URIs, and has none either.
    EXPECT_EQ(read("text/uri-list"), uriA + "\r\n" + uriB + "\r\n");
    EXPECT_EQ(read("x-special/gnome-copied-files"), "copy\n" + uriA + "\n" + uriB);
    EXPECT_EQ(read("text/plain;charset=utf-8"), a.path() + "\n" + b.path());
    EXPECT_NE(uriA.find("a%20b.md"), std::string::npos);
}

TEST_F(FileClipboardTest, NothingToCopyLeavesTheClipboardAlone) {
    EXPECT_FALSE(platform::gtk::copyFilesToClipboard(clipboard(), {}));
    // A null clipboard answers false even though there is a file to copy.
    EXPECT_FALSE(platform::gtk::copyFilesToClipboard(nullptr, {FileURL("/tmp/x.md")}));
}

} // namespace fileClipboardTests
