/*
 * Turns clipboard contents into a list of distinct file URLs. The asynchronous read asks for
 * URI-list text first and turns to a GdkFileList value when no text stream can be had; a GValue
 * already at hand is converted directly. Both routes end in the same conversion, which drops what
 * does not parse as a file URL. The pending request travels through the C callbacks as a raw
 * pointer, with one owner at each step.
 */
#include "platform/gtk/PasteboardFileURLs.h"

#include <gdk/gdk.h>

#include <memory>
#include <unordered_set>
#include <utility>

namespace penvarro::platform::gtk {

namespace {

// The result is a view into the caller's text and must not outlive it. Text made only of blanks
// gives an empty view.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Lives on the heap because it crosses GIO callbacks as their data pointer: release() hands it
// over, and the callback puts it back in a unique_ptr at once, so each return path frees it.
struct ClipboardRead {
    std::function<void(std::vector<FileURL>)> done;
};

// Taking the request by value means it is freed once the callback has run. An empty callback is
// skipped.
void finishRead(std::unique_ptr<ClipboardRead> read, std::vector<FileURL> urls) {
    if (read->done) read->done(std::move(urls));
}

void readFileListValue(GdkClipboard* clipboard, std::unique_ptr<ClipboardRead> read);

// The "text/uri-list" text as offered: GIO turns a URI with a host into a local file of the
// same path when it builds a file list, so the text is read first.
void readURIListText(GdkClipboard* clipboard, std::unique_ptr<ClipboardRead> read) {
    static const char* types[] = {"text/uri-list", nullptr};
    gdk_clipboard_read_async(
        clipboard, types, G_PRIORITY_DEFAULT, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<ClipboardRead> read(static_cast<ClipboardRead*>(data));
            auto* clipboard = GDK_CLIPBOARD(source);
            GInputStream* stream = gdk_clipboard_read_finish(clipboard, result, nullptr, nullptr);
            // No stream means the text could not be offered, so the request moves on to the
            // file-list value.
            if (!stream) {
                readFileListValue(clipboard, std::move(read));
                return;
            }
            GOutputStream* memory = g_memory_output_stream_new_resizable();
            g_output_stream_splice_async(
                memory, stream,
                static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                                      G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
                G_PRIORITY_DEFAULT, nullptr,
                +[](GObject* target, GAsyncResult* spliced, gpointer data) {
                    std::unique_ptr<ClipboardRead> read(static_cast<ClipboardRead*>(data));
                    std::vector<FileURL> urls;
                    // A failed copy reports an empty list; the file-list route is not tried from
                    // here.
                    if (g_output_stream_splice_finish(G_OUTPUT_STREAM(target), spliced, nullptr) >= 0) {
                        auto* memory = G_MEMORY_OUTPUT_STREAM(target);
                        std::string_view text(static_cast<const char*>(g_memory_output_stream_get_data(memory)),
                                              g_memory_output_stream_get_data_size(memory));
                        urls = fileURLsOfURIs(parseURIList(text));
                    }
                    // The text view points into this stream's buffer, so the stream goes only
                    // after the URLs have been made from it.
                    g_object_unref(target);
                    finishRead(std::move(read), std::move(urls));
                },
                read.release());
            // The splice holds its own reference to the source stream while it runs.
            g_object_unref(stream);
        },
        read.release());
}

// A file list the clipboard holds without a URI list (a sandboxed program's files).
void readFileListValue(GdkClipboard* clipboard, std::unique_ptr<ClipboardRead> read) {
    gdk_clipboard_read_value_async(
        clipboard, GDK_TYPE_FILE_LIST, G_PRIORITY_DEFAULT, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<ClipboardRead> read(static_cast<ClipboardRead*>(data));
            const GValue* value = gdk_clipboard_read_value_finish(GDK_CLIPBOARD(source), result, nullptr);
            // The value belongs to the clipboard and is only read here. A failed read gives null
            // and so an empty list.
            finishRead(std::move(read), value ? readPasteboardFileURLs(value) : std::vector<FileURL>{});
        },
        read.release());
}

} // namespace

std::vector<std::string> parseURIList(std::string_view text) {
    std::vector<std::string> uris;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        uris.emplace_back(line);
    }
    return uris;
}

// A null or unset value, or one of another type, gives an empty list.
std::vector<std::string> pasteboardURIs(const GValue* value) {
    std::vector<std::string> uris;
    if (!value || !G_IS_VALUE(value)) return uris;
    if (G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) {
        auto* list = static_cast<GdkFileList*>(g_value_get_boxed(value));
        GSList* files = list ? gdk_file_list_get_files(list) : nullptr;
        for (GSList* item = files; item; item = item->next) {
            if (!G_IS_FILE(item->data)) continue;
            char* uri = g_file_get_uri(G_FILE(item->data));
            if (uri) uris.emplace_back(uri);
            g_free(uri);
        }
        // The list cells are ours but the files in them are not, so only the cells are freed.
        g_slist_free(files);
    } else if (G_VALUE_HOLDS_STRING(value)) {
        if (const char* text = g_value_get_string(value)) uris = parseURIList(text);
    }
    return uris;
}

// Keeps the order of first appearance: A, B, A gives A, B.
std::vector<FileURL> fileURLsOfURIs(const std::vector<std::string>& uris) {
    std::vector<FileURL> urls;
    urls.reserve(uris.size());
    std::unordered_set<FileURL> seen;
    seen.reserve(uris.size());
    for (const auto& uri : uris) {
        auto url = FileURL::fromURLString(uri);
        // The set takes a copy, which leaves the URL itself free to be moved into the result.
        if (url && seen.insert(*url).second) urls.push_back(std::move(*url));
    }
    return urls;
}

std::vector<FileURL> readPasteboardFileURLs(const GValue* value) {
    return fileURLsOfURIs(pasteboardURIs(value));
}

// With a null clipboard the callback runs before this returns; otherwise it runs when the read
// completes.
void readPasteboardFileURLs(GdkClipboard* clipboard, std::function<void(std::vector<FileURL>)> done) {
    auto read = std::make_unique<ClipboardRead>();
    read->done = std::move(done);
    if (!clipboard) {
        finishRead(std::move(read), {});
        return;
    }
    readURIListText(clipboard, std::move(read));
}

} // namespace penvarro::platform::gtk
