/*
 * Turns dropped or pasted pictures and dropped files into Markdown references and writes them into
 * the editor. A picture's bytes come from a file, a download or the clipboard and go through the
 * image store, whose path becomes the reference; a web image that cannot be copied keeps its own
 * address. Reading, downloading and storing suspend, and the window may move to another document
 * meanwhile, so each flow asks the target again right before it inserts. A failed insertion is
 * logged and goes no further, while cancellation is passed on to the caller.
 */
#include "editing/ImageFlows.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>

#include "editing/ImageStore.h"
#include "editor/EditorWebView.h"
#include "platform/Utf16Text.h"
#include "editor/WebModuleBridge.h"
#include "platform/CappedImageDecode.h"
#include "platform/Log.h"

namespace penvarro::editing {

namespace {

const platform::Logger& dropLogger() {
    static const platform::Logger log{"com.penvarro.app", "ImageDrop"};
    return log;
}

const platform::Logger& pasteLogger() {
    static const platform::Logger log{"com.penvarro.app", "ImagePaste"};
    return log;
}

// The largest file a drop reads.
constexpr std::uintmax_t maximumImageFileBytes = 64u * 1024u * 1024u;

// Turns the page's callback calls into coroutines: a call suspends until its outcome arrives, and
// an error outcome becomes a std::runtime_error, which the flows catch and log.
class WebViewImageFlowEditor : public ImageFlowEditor {
public:
    explicit WebViewImageFlowEditor(const std::shared_ptr<editor::EditorWebView>& view) : view_(view) {}

    platform::Task<void> insertText(std::string text, std::optional<std::int64_t> from,
                                    std::optional<std::int64_t> to) override {
        // Held in the coroutine's frame over the suspension, so the bridge outlives the call even
        // when the view goes away meanwhile.
        auto bridge = this->bridge();
        if (!bridge) throw std::runtime_error("Editor has no bridge");
        using Outcome = editor::WebModuleBridge::Outcome<bool>;
        // The references point into this coroutine's frame, which stays in place while it is
        // suspended. The callback copies cont because it may run after start has returned.
        auto start = [&](platform::Continuation<Outcome> cont) {
            bridge->insertText(text, from, to, [cont](Outcome o) { cont.resume(std::move(o)); });
        };
        auto outcome = co_await platform::withContinuation<Outcome>(start);
        if (!outcome) throw std::runtime_error(outcome.error().message);
    }

    platform::Task<std::string> getEditorText() override {
        auto bridge = this->bridge();
        if (!bridge) throw std::runtime_error("Editor has no bridge");
        using Outcome = editor::WebModuleBridge::Outcome<std::string>;
        auto start = [&](platform::Continuation<Outcome> cont) {
            bridge->getEditorText([cont](Outcome o) { cont.resume(std::move(o)); });
        };
        auto outcome = co_await platform::withContinuation<Outcome>(start);
        if (!outcome) throw std::runtime_error(outcome.error().message);
        co_return std::move(*outcome);
    }

    // A view that is gone counts as read-only, so a caller that asks first does not try to write.
    bool desiredReadOnly() const override {
        auto view = view_.lock();
        return !view || view->desiredReadOnly();
    }

private:
    std::shared_ptr<editor::WebModuleBridge> bridge() const {
        auto view = view_.lock();
        return view ? view->bridge() : nullptr;
    }
    std::weak_ptr<editor::EditorWebView> view_;
};

// The whole file, or none when it cannot be read or is larger than an image may be.
std::optional<std::string> readImageFile(const std::string& path) {
    std::error_code error;
    // Folders, pipes and devices are turned away before anything is opened, since reading a pipe
    // could wait without end.
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > maximumImageFileBytes) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return data;
}

} // namespace

// Works on the path alone, so a query stays out of the name: /pics/cat.png?w=200 gives cat.png. An
// address that cannot be parsed, or a component that cannot be unescaped, leaves the name empty
// for safeSuggestedName to judge.
std::string webImageFileName(const std::string& url) {
    std::string name;
    if (GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr)) {
        std::string path = g_uri_get_path(uri);
        g_uri_unref(uri);
        const auto slash = path.rfind('/');
        std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
        if (char* decoded = g_uri_unescape_string(last.c_str(), nullptr)) {
            name = decoded;
            g_free(decoded);
        }
    }
    auto safe = ImageStore::safeSuggestedName(name);
    return safe ? *safe : "downloaded.png";
}

namespace {

// Inserts `text`; a failed insertion is logged and otherwise ignored.
platform::Task<void> insertReferences(ImageFlowEditor& editor, std::string text, std::optional<std::int64_t> position,
                                      const platform::Logger& log) {
    try {
        // Both ends are the same offset, so nothing is replaced there; without a position both are
        // absent and the selection is replaced.
        auto insertion = editor.insertText(std::move(text), position, position);
        co_await std::move(insertion);
    } catch (const platform::CancelledError&) {
        // Rethrown ahead of the general handler, so cancellation ends the whole flow and is not
        // logged as a failed insertion.
        throw;
    } catch (const std::exception& error) {
        log.error("insertion failed: {}", platform::pub(std::string(error.what())));
    }
}

bool startsWith(std::string_view bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() && bytes.compare(0, prefix.size(), prefix) == 0;
}

bool isPNGFile(std::string_view bytes) {
    return startsWith(bytes, std::string_view("\x89PNG\r\n\x1a\n", 8));
}

// The two signatures are the two byte orders. The length 4 is given because each contains a zero
// byte, at which the bare literal would be cut short.
bool isTIFFFile(std::string_view bytes) {
    return startsWith(bytes, std::string_view("II*\0", 4)) || startsWith(bytes, std::string_view("MM\0*", 4));
}

// The decoder's pixels as a PNG file.
std::optional<std::string> pngOfPixels(const platform::CappedImage& image) {
    // The pixbuf borrows the decoder's pixels, so image must outlive it, and with no destroy
    // function its release leaves them alone. Rows have no padding: 100 pixels take 400 bytes.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(reinterpret_cast<const guchar*>(image.rgba.data()), GDK_COLORSPACE_RGB,
                                                 TRUE, 8, image.width, image.height, image.width * 4, nullptr, nullptr);
    if (!pixbuf) return std::nullopt;
    gchar* buffer = nullptr;
    gsize size = 0;
    const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    std::optional<std::string> png;
    if (saved && buffer && size) png = std::string(buffer, size);
    g_free(buffer);
    return png;
}

// What pastedPNG stores, or why nothing.
struct PastedPicture {
    std::optional<std::string> png;
    std::string refusal;
};

// Whatever is not empty goes through the decoder, even bytes that are kept, since a signature does
// not show that the rest can be read. Only a PNG offered as one keeps its bytes; a PNG offered as
// a TIFF is encoded anew.
PastedPicture decidePastedPicture(std::string bytes, bool offeredAsPNG) {
    if (bytes.empty()) return {std::nullopt, "the clipboard's picture is empty"};
    const bool keptAsItIs = offeredAsPNG && isPNGFile(bytes);
    // The quick scan cannot size a TIFF: the decoder's own limits decide.
    const bool tiff = isTIFFFile(bytes);
    // Copied only when the bytes themselves are kept.
    std::string input = keptAsItIs ? bytes : std::move(bytes);
    auto decoded = tiff ? platform::decodeUnscannedPictureCappedNow(std::move(input))
                        : platform::decodePictureCappedNow(std::move(input));
    if (decoded.outcome != platform::DecodeOutcome::decoded)
        return {std::nullopt, platform::cappedImageFailure(decoded)};
    if (keptAsItIs) return {std::move(bytes), {}};
    auto png = pngOfPixels(decoded);
    if (!png) return {std::nullopt, "its pixels could not be kept as a PNG"};
    return {std::move(png), {}};
}

} // namespace

std::shared_ptr<ImageFlowEditor> makeWebViewImageFlowEditor(const std::shared_ptr<editor::EditorWebView>& view) {
    return std::make_shared<WebViewImageFlowEditor>(view);
}

// No callback means true, but a callback that reports no document means false. Both paths are
// standardized first, so that the comparison does not hang on how a path is spelled.
bool ImageFlowTarget::stillShowsDocument() const {
    if (!currentDocument) return true;
    auto now = currentDocument();
    return now && now->standardized().path() == documentURL.standardized().path();
}

std::string imageReference(const std::string& target) {
    return "![](" + target + ")";
}

// Each way out returns a reference, so the caller has something to insert. A missing downloader
// counts as copying turned off. The store's skipCopy also leads to the address but is not logged,
// being a choice of the rules and not an error.
platform::Task<std::string> dropMarkdownForWebImage(std::string url, bool applyToOnline, platform::FileURL documentURL,
                                                    PinnedFolders pins, model::ImageSettings::Snapshot settings,
                                                    std::shared_ptr<ImageDownloader> downloader) {
    const std::string webReference = imageReference(url);
    if (!applyToOnline || !downloader) co_return webReference;
    auto fetching = downloader->fetch(url);
    auto fetched = co_await std::move(fetching);
    if (!fetched) {
        const auto& failure = fetched.error();
        if (failure.kind == ImageDownloadFailure::Kind::badStatus) {
            dropLogger().notice("drop http: bad status for {}", platform::pub(url));
        } else {
            dropLogger().error("drop http download failed for {}: {}", platform::pub(url),
                               platform::pub(failure.message));
        }
        co_return webReference;
    }
    auto storing = ImageStore::store(std::move(*fetched), webImageFileName(url), documentURL, std::move(pins),
                                     settings);
    auto stored = co_await std::move(storing);
    if (stored) {
        dropLogger().notice("drop http saved: {}", platform::pub(stored->absoluteURL.path()));
        co_return imageReference(stored->markdownPath);
    }
    if (stored.error().kind != ImageStoreError::Kind::skipCopy)
        dropLogger().error("drop http save failed: {}", platform::pub(stored.error().description()));
    co_return webReference;
}

// Web images are fetched one after another in the request's order, so a slow download holds up
// only those behind it; the local images are in by then.
platform::Task<void> handleImageDrop(ImageDropRequest request, ImageFlowTarget target,
                                     std::shared_ptr<ImageDownloader> downloader) {
    if (!target.editor) co_return;
    std::vector<std::string> texts;
    for (const auto& url : request.localURLs) {
        if (!request.settings.applyToLocal) {
            texts.push_back(imageReference(ImageStore::markdownPath(url, target.documentURL)));
            continue;
        }
        auto read = [path = url.path()] { return readImageFile(path); };
        auto reading = platform::runInBackground(std::move(read));
        auto data = co_await std::move(reading);
        // An unreadable or oversized file gets no reference at all and the others go on, unlike a
        // file the store declines to copy.
        if (!data) {
            dropLogger().notice("drop skipped: read failed {}", platform::pub(url.path()));
            continue;
        }
        auto storing = ImageStore::store(std::move(*data), url.lastPathComponent(), target.documentURL, target.pins,
                                         request.settings);
        auto stored = co_await std::move(storing);
        if (stored) {
            texts.push_back(imageReference(stored->markdownPath));
            dropLogger().notice("drop saved: {}", platform::pub(stored->absoluteURL.path()));
        } else if (stored.error().kind == ImageStoreError::Kind::skipCopy) {
            texts.push_back(imageReference(ImageStore::markdownPath(url, target.documentURL)));
            dropLogger().notice("drop kept original: {}", platform::pub(url.path()));
        } else {
            dropLogger().error("drop save failed: {}", platform::pub(stored.error().description()));
        }
    }

    std::optional<std::int64_t> position = request.position;
    bool insertedBefore = false;
    // The tasks of this lambda use its closure and the locals of this frame, so each must be
    // awaited here and not kept for later. False means that the window has moved on and the rest
    // of the drop is given up.
    auto insert = [&](std::string text) -> platform::Task<bool> {
        // The references are relative to the document the drop was made on.
        if (!target.stillShowsDocument()) {
            dropLogger().notice("drop not inserted: the window shows another document now");
            co_return false;
        }
        const auto length = platform::Utf16Text::fromUtf8(text).length();
        auto inserting = insertReferences(*target.editor, std::move(text), position, dropLogger());
        co_await std::move(inserting);
        // Moves the place behind what went in, so later references follow earlier ones. Offsets
        // are UTF-16 units, not bytes: ![](a.png) has 10, so a drop at 20 goes on at 30.
        if (position) *position += length;
        insertedBefore = true;
        co_return true;
    };

    // With no position even an empty text would replace the selection, so nothing is inserted when
    // no file gave a reference.
    if (!texts.empty()) {
        std::string joined;
        for (std::size_t i = 0; i < texts.size(); ++i) joined += (i ? "\n" : "") + texts[i];
        auto inserting = insert(std::move(joined));
        if (!co_await std::move(inserting)) co_return;
    }
    for (const auto& url : request.webURLs) {
        auto making = dropMarkdownForWebImage(url, request.settings.applyToOnline, target.documentURL, target.pins,
                                              request.settings, downloader);
        std::string text = co_await std::move(making);
        if (insertedBefore) text = "\n" + text;
        auto inserting = insert(std::move(text));
        // Leaving here also keeps further images from being fetched and stored for a document no
        // longer shown.
        if (!co_await std::move(inserting)) co_return;
    }
}

namespace {

// Quotes and Markdown's emphasis and code marks: they open a span when a space, a line's start
// or an opening bracket comes before them, and close one otherwise.
bool isSpanMark(gunichar c) {
    return c == '"' || c == '\'' || c == '*' || c == '_' || c == '~' || c == '`';
}

// Chinese and Japanese are written without spaces between words.
bool isWrittenUnspaced(gunichar c) {
    const auto script = g_unichar_get_script(c);
    return script == G_UNICODE_SCRIPT_HAN || script == G_UNICODE_SCRIPT_HIRAGANA || script == G_UNICODE_SCRIPT_KATAKANA;
}

// Zero is the text's start or end. A link between two Han characters therefore gets no spaces,
// while Hangul is not in the list and does get them.
bool separates(gunichar c) {
    return c == 0 || g_unichar_isspace(c) || isWrittenUnspaced(c);
}

// Goes by Unicode category, which covers ( and [ as well as «. Straight quotes have no direction
// and are left to isSpanMark.
bool isOpeningBracket(gunichar c) {
    const auto type = g_unichar_type(c);
    return type == G_UNICODE_OPEN_PUNCTUATION || type == G_UNICODE_INITIAL_PUNCTUATION;
}

// What lies around a UTF-16 offset of a text: the code point before it, the one before the run
// of span marks that ends there, and the one after it (0: the text's start or end).
struct DropNeighbours {
    gunichar before = 0;
    gunichar beforeMarks = 0;
    gunichar after = 0;
};

// Moves p past one code point; p must lie before end. The two values compared are GLib's marks for
// an invalid and an incomplete sequence.
gunichar decodeAt(const char*& p, const char* end) {
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
        ++p; // an invalid byte stands for one U+FFFD, as in the page's text
        return 0xFFFD;
    }
    p = g_utf8_next_char(p);
    return c;
}

DropNeighbours neighboursAt(std::string_view text, std::int64_t position) {
    DropNeighbours around;
    const char* p = text.data();
    const char* const end = p + text.size();
    std::int64_t offset = 0;
    // A code point above 0xFFFF counts as two units. An offset between the two stops behind the
    // character, and one past the end leaves after at 0.
    while (p < end && offset < position) {
        const gunichar c = decodeAt(p, end);
        // Inside a run of marks beforeMarks stays as it was at the first one: for "a **" at offset
        // 4 it is the space, while before is the second asterisk.
        if (!isSpanMark(c) || !isSpanMark(around.before)) around.beforeMarks = around.before;
        around.before = c;
        offset += c > 0xFFFF ? 2 : 1;
    }
    if (p < end) around.after = decodeAt(p, end);
    return around;
}

} // namespace

// In "foo, bar" at offset 3 the letter before calls for a space and the comma after does not: "foo
// [a](a.txt), bar". A quote that follows a space opens a span, so the link comes right after it;
// one that follows a letter closes a span and gets a space. A negative offset changes nothing.
std::string separateDroppedLinks(std::string links, std::string_view text, std::int64_t position) {
    if (links.empty() || position < 0) return links;
    const auto around = neighboursAt(text, position);
    bool spaceBefore = !separates(around.before) && !isOpeningBracket(around.before);
    if (isSpanMark(around.before) && (separates(around.beforeMarks) || isOpeningBracket(around.beforeMarks)))
        spaceBefore = false; // right after the marks that open a span: inside it
    bool spaceAfter = !separates(around.after) && !isSpanMark(around.after);
    if (spaceAfter) {
        const auto type = g_unichar_type(around.after);
        // A sentence's punctuation and closing brackets stay with what comes before them.
        spaceAfter = type != G_UNICODE_CLOSE_PUNCTUATION && type != G_UNICODE_FINAL_PUNCTUATION &&
                     type != G_UNICODE_OTHER_PUNCTUATION && type != G_UNICODE_DASH_PUNCTUATION;
    }
    if (spaceBefore) links.insert(links.begin(), ' ');
    if (spaceAfter) links.push_back(' ');
    return links;
}

// Cuts the last extension only, so notes.tar.gz shows as notes.tar, and keeps .profile whole, as
// nothing would be left. Brackets and backslashes are escaped because they could end the link's
// text early: a[1].pdf shows as a\[1\].
std::string fileLinkReference(const platform::FileURL& fileURL, const platform::FileURL& documentURL) {
    const std::string name = fileURL.lastPathComponent();
    const auto dot = name.rfind('.');
    const std::string shown = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::string text;
    for (char c : shown) {
        if (c == '[' || c == ']' || c == '\\') text += '\\';
        text += c;
    }
    return "[" + text + "](" + ImageStore::markdownPath(fileURL, documentURL) + ")";
}

platform::Task<void> handleFileLinkDrop(std::optional<std::int64_t> position, std::vector<platform::FileURL> fileURLs,
                                        ImageFlowTarget target) {
    if (!target.editor || fileURLs.empty()) co_return;
    std::string text;
    for (const auto& url : fileURLs) text += (text.empty() ? "" : "\n") + fileLinkReference(url, target.documentURL);
    if (position) {
        // Set apart from the words around the drop's place; without the page's text, as they are.
        try {
            // Suspends, so the document check has to stay behind it: the window may change while
            // the page answers.
            auto reading = target.editor->getEditorText();
            const std::string around = co_await std::move(reading);
            text = separateDroppedLinks(std::move(text), around, *position);
        } catch (const platform::CancelledError&) {
            throw;
        } catch (const std::exception& error) {
            dropLogger().error("drop: the text around the drop was not read: {}",
                               platform::pub(std::string(error.what())));
        }
    }
    // The links are relative to the document the drop was made on.
    if (!target.stillShowsDocument()) {
        dropLogger().notice("drop not inserted: the window shows another document now");
        co_return;
    }
    auto inserting = insertReferences(*target.editor, text, position, dropLogger());
    co_await std::move(inserting);
    dropLogger().notice("drop linked: {}", platform::pub(text));
}

platform::Task<void> handleImagePaste(std::optional<std::string> png, ImageFlowTarget target,
                                      std::optional<model::ImageSettings::Snapshot> settings) {
    if (!png) {
        pasteLogger().notice("paste ignored: no image on the clipboard");
        co_return;
    }
    if (target.documentURL.isEmpty()) {
        pasteLogger().notice("paste ignored: no current document URL");
        co_return;
    }
    auto storing = ImageStore::store(std::move(*png), std::nullopt, target.documentURL, target.pins, settings);
    auto stored = co_await std::move(storing);
    // Every store error ends the paste, skipCopy included: clipboard bytes have no original file
    // to refer to instead.
    if (!stored) {
        pasteLogger().error("paste save failed: {}", platform::pub(stored.error().description()));
        co_return;
    }
    // The reference is relative to the document the paste was made in.
    if (!target.editor || !target.stillShowsDocument()) {
        // The stored file is not removed; the log names it because no reference to it was
        // inserted.
        pasteLogger().notice("paste not inserted: the window shows another document now; kept {}",
                             platform::pub(stored->absoluteURL.path()));
        co_return;
    }
    auto inserting = insertReferences(*target.editor, imageReference(stored->markdownPath), std::nullopt,
                                      pasteLogger());
    co_await std::move(inserting);
    pasteLogger().notice("paste saved: {}", platform::pub(stored->absoluteURL.path()));
}

platform::Task<std::optional<std::string>> pastedPNG(std::string bytes, bool offeredAsPNG) {
    // The closure owns the bytes, and mutable lets it move them on, so a large picture is not
    // copied again.
    auto decide = [bytes = std::move(bytes), offeredAsPNG]() mutable {
        return decidePastedPicture(std::move(bytes), offeredAsPNG);
    };
    auto deciding = platform::runInBackground(std::move(decide));
    auto pasted = co_await std::move(deciding);
    if (!pasted.png)
        pasteLogger().notice("paste: the clipboard's picture was not taken: {}", platform::pub(pasted.refusal));
    co_return std::move(pasted.png);
}

} // namespace penvarro::editing
