/*
 * Carries out the editor's image gestures with GTK: paste, the context menu and drops. A gesture
 * first asks targetFor for the editor, document and pinned folders it works on, and ends without
 * effect when there is no target. Reading references, storing pictures and changing the text are
 * left to the functions in `editing`; paste, image drop and the menu's longer commands run there
 * as detached coroutines. For the menu, control passes from the page's report to the click's
 * point, then to the button's release, then to the popover. The callbacks waiting on the way test
 * a weak copy of `alive_` before they use the object.
 */
#include "detail/EditorImageActionsGtk.h"

#include <gdk/gdk.h>
#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <glibmm/main.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/window.h>

#include "editing/ClosureMenuItem.h"
#include "platform/DesktopLauncher.h"
#include "editor/EditorInputRules.h"
#include "editor/EditorWebView.h"
#include "editor/EditorWebViewInput.h"
#include "filetree/FileOperationService.h"
#include "filetree/LocationStore.h"
#include "filetree/SidebarController.h"
#include "platform/Log.h"
#include "platform/gtk/FileChooser.h"
#include "platform/gtk/MenuTracking.h"
#include "platform/gtk/NamedMainLoopSlots.h"
#include "platform/gtk/WindowKeyboardOwner.h"
#include "state/WindowServices.h"
#include "state/WindowSidebar.h"
#include "state/WindowState.h"

namespace penvarro::detail {

namespace {

const platform::Logger& menuLogger() {
    static const platform::Logger log{"com.penvarro.app", "ImageContextMenu"};
    return log;
}

// GDK takes its own copy of the text, so the string may go right after the call. Without a display
// nothing is copied.
void copyText(const std::string& text) {
    if (GdkDisplay* display = gdk_display_get_default())
        gdk_clipboard_set_text(gdk_display_get_clipboard(display), text.c_str());
}

// Puts the pixels the decoder made of the image on the clipboard; a picture it refused leaves
// the clipboard as it was (the reason is logged).
platform::Task<void> copyImageFile(platform::FileURL image) {
    auto decoding = editing::copiedImagePixels(std::move(image));
    auto decoded = co_await std::move(decoding);
    GdkDisplay* display = gdk_display_get_default();
    if (!decoded || !display) co_return;
    // Four bytes a pixel and no padding between rows: a picture 300 pixels wide has a stride of
    // 1200. The width is widened first, so the product is not computed in int.
    const auto stride = static_cast<gsize>(decoded->width) * 4;
    // The pixels move to a heap string that the GBytes owns and deletes through its free function.
    // They are not copied again, and they outlive this coroutine for as long as the texture needs
    // them.
    auto* pixels = new std::string(std::move(decoded->rgba));
    GBytes* bytes = g_bytes_new_with_free_func(
        pixels->data(), pixels->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, pixels);
    GdkTexture* texture = gdk_memory_texture_new(decoded->width, decoded->height, GDK_MEMORY_R8G8B8A8, bytes, stride);
    // The texture holds its own reference to the bytes, as the clipboard does to the texture
    // below. Dropping ours leaves the clipboard in charge of both.
    g_bytes_unref(bytes);
    gdk_clipboard_set_texture(gdk_display_get_clipboard(display), texture);
    g_object_unref(texture);
}

// A local file goes before a web address: `isWeb` counts only when there is no file URL, and with
// neither nothing opens. `isProgram` comes with the context made at the click, while isProgramFile
// asks again now, so a file that became a program while the menu was open is only shown too.
void openWithDefaultApp(const editing::ImageMenuContext& context) {
    if (context.imageFileURL) {
        // A file that could run is only shown, never handed to the desktop.
        if (context.isProgram || platform::DesktopLauncher::isProgramFile(*context.imageFileURL)) {
            platform::DesktopLauncher::showItemsInFileManager({*context.imageFileURL});
            return;
        }
        // The desktop's default application for the file's type.
        platform::DesktopLauncher::openWithDefaultApp(*context.imageFileURL);
    } else if (context.isWeb) {
        editor::EditorInputRules::openLinkExternally(context.imagePath, editor::LinkOpenDisposition::newTab);
    }
}

const platform::Logger& pasteLogger() {
    static const platform::Logger log{"com.penvarro.app", "ImagePaste"};
    return log;
}

// A clipboard picture as it was offered.
struct ClipboardImage {
    // The type the finished read reported, which pasteFromClipboard compares with "image/png".
    std::string mimeType;
    // The encoded picture, not its pixels. Null bytes may occur in it, so its length is the
    // string's size.
    std::string bytes;
};

// Carries one asynchronous answer from a GIO callback to the coroutine waiting for it. Opening
// fills `stream` and `mimeType`, a read fills `bytes`; a null pointer means that the call failed.
// There is no destructor: whoever receives the answer has to drop the reference it holds.
struct ReadAnswer {
    GInputStream* stream = nullptr;
    std::string mimeType;
    GBytes* bytes = nullptr;
};

// The clipboard's picture: PNG when offered, else TIFF; none when neither is there, it cannot
// be read or it is larger than a paste takes. Read on the main loop without blocking it.
platform::Task<std::optional<ClipboardImage>> readClipboardImage(GdkClipboard* clipboard) {
    // The caller passes a borrowed pointer and this coroutine suspends several times, so it keeps
    // its own reference. The guard below drops it on every return.
    g_object_ref(clipboard);
    struct Unref {
        GdkClipboard* c;
        ~Unref() { g_object_unref(c); }
    } keep{clipboard};
    GdkContentFormats* formats = gdk_clipboard_get_formats(clipboard);
    const char* offered = nullptr;
    for (const char* type : {"image/png", "image/tiff"}) {
        if (gdk_content_formats_contain_mime_type(formats, type)) {
            // Points at a string literal, so it stays valid across the suspensions below.
            offered = type;
            break;
        }
    }
    if (!offered) co_return std::nullopt;

    // Starts the read; its callback resumes the coroutine. Capturing by reference works because
    // the captured variables live in the coroutine's frame while it is suspended. A C callback
    // gets only a pointer, so the continuation travels as a heap copy.
    auto open = [&](platform::Continuation<ReadAnswer> cont) {
        // GDK finds the end of the list by its null pointer.
        static const char* png[] = {"image/png", nullptr};
        static const char* tiff[] = {"image/tiff", nullptr};
        const char** types = std::string(offered) == "image/png" ? png : tiff;
        gdk_clipboard_read_async(
            clipboard, types, G_PRIORITY_DEFAULT, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                // Takes back the heap copy made at the call, so it is freed once the resume
                // returns, whether the read worked or not.
                std::unique_ptr<platform::Continuation<ReadAnswer>> c(
                    static_cast<platform::Continuation<ReadAnswer>*>(data));
                const char* type = nullptr;
                ReadAnswer answer;
                answer.stream = gdk_clipboard_read_finish(GDK_CLIPBOARD(source), result, &type, nullptr);
                // A failed read leaves the type null, and a string must not be built from null.
                if (type) answer.mimeType = type;
                c->resume(std::move(answer));
            },
            new platform::Continuation<ReadAnswer>(cont));
    };
    auto opened = co_await platform::withContinuation<ReadAnswer>(open);
    if (!opened.stream) co_return std::nullopt;
    // The stream's reference came with the answer. The guard covers the early returns in the loop
    // as well, and being declared after `keep` it lets the stream go before the clipboard.
    struct Close {
        GInputStream* s;
        ~Close() { g_object_unref(s); }
    } closeStream{opened.stream};

    ClipboardImage image{opened.mimeType, {}};
    // Reads until an empty chunk marks the end. A picture of 600 KiB that arrives in full chunks
    // takes four reads: 256, 256 and 88 KiB, then the empty one. A read may also return less than
    // it asked for, so a short chunk is not the end.
    for (;;) {
        auto read = [&](platform::Continuation<ReadAnswer> cont) {
            g_input_stream_read_bytes_async(
                opened.stream, 256 * 1024, G_PRIORITY_DEFAULT, nullptr,
                [](GObject* source, GAsyncResult* result, gpointer data) {
                    std::unique_ptr<platform::Continuation<ReadAnswer>> c(
                        static_cast<platform::Continuation<ReadAnswer>*>(data));
                    ReadAnswer answer;
                    answer.bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, nullptr);
                    c->resume(std::move(answer));
                },
                new platform::Continuation<ReadAnswer>(cont));
        };
        auto chunk = co_await platform::withContinuation<ReadAnswer>(read);
        // A failed read gives up what was gathered so far, so half a picture is not pasted.
        if (!chunk.bytes) co_return std::nullopt;
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(chunk.bytes, &size));
        if (size == 0) {
            g_bytes_unref(chunk.bytes);
            break;
        }
        // Tested before the append, so the buffer does not grow past the limit; a picture of
        // exactly the limit is still taken. The limit counts encoded bytes, not pixels.
        if (image.bytes.size() + size > EditorImageActionsGtk::maximumPastedBytes) {
            g_bytes_unref(chunk.bytes);
            pasteLogger().notice("paste ignored: the clipboard image is larger than {} bytes",
                                 EditorImageActionsGtk::maximumPastedBytes);
            co_return std::nullopt;
        }
        image.bytes.append(data, size);
        g_bytes_unref(chunk.bytes);
    }
    // The result is not looked at: the empty chunk has already shown that the picture is complete.
    g_input_stream_close(opened.stream, nullptr, nullptr);
    co_return image;
}

// Reads the clipboard's picture, has the decoder process decide what of it is stored and stores
// it. The keys typed meanwhile wait in the window's hold until `keysWait` goes, once the
// reference is in the text or nothing will be.
platform::Task<void> pasteFromClipboard(GdkClipboard* clipboard, editing::ImageFlowTarget target,
                                        std::shared_ptr<void> keysWait) {
    auto reading = readClipboardImage(clipboard);
    auto image = co_await std::move(reading);
    // Stays empty when the clipboard gave no picture; the paste below is still called, with none.
    std::optional<std::string> png;
    if (image) {
        // The flag tells PNG bytes from TIFF ones. Only `bytes` is moved out, so `mimeType` can be
        // read in the same call in either order.
        auto deciding = editing::pastedPNG(std::move(image->bytes), image->mimeType == "image/png");
        png = co_await std::move(deciding);
    }
    auto pasting = editing::handleImagePaste(std::move(png), std::move(target));
    co_await std::move(pasting);
    // Must come after the paste has been awaited: released earlier, the waiting keys could reach
    // the text before the reference. The pointer is null when no hold was begun, and resetting it
    // then does nothing.
    keysWait.reset();
}

} // namespace

// Goes first, while the other members still exist: the weak copies held by waiting callbacks
// expire and those callbacks return early.
EditorImageActionsGtk::~EditorImageActionsGtk() {
    alive_.reset();
}

// Fills in the shared downloader when the caller gave none, so handleImageDrop passes it on
// without a test of its own.
EditorImageActionsGtk::EditorImageActionsGtk(Options options) : options_(std::move(options)) {
    if (!options_.downloader) options_.downloader = editing::sharedImageDownloader();
}

// Read afresh for each target, so a folder pinned now counts from the next gesture. Without a
// location store there are no pins.
editing::PinnedFolders EditorImageActionsGtk::pins() const {
    if (!options_.locationStore) return {};
    return editing::pinnedFolderPaths(options_.locationStore->pinnedLocations());
}

// Gathers what an image flow needs, or none when a part is missing. A drop brings its document's
// URL, which is used as given; paste and menu bring none and get the window's current file. With a
// container its window must exist even if the URL is given; without one the URL is required. A
// scripted editor has no web view and so gets no target.
std::optional<editing::ImageFlowTarget> EditorImageActionsGtk::targetFor(
    EditorHostEditor& editor, EditorHostContainer* container, std::optional<platform::FileURL> documentURL) const {
    auto webView = editor.webView();
    if (!webView) return std::nullopt;
    std::weak_ptr<EditorHostWindow> window;
    if (container) {
        auto controller = container->windowController();
        if (!controller) return std::nullopt;
        // Held weakly, because the target lives on in coroutines that should not keep a closed
        // window alive.
        window = controller;
        if (!documentURL) {
            auto file = controller->currentFile();
            if (!file || !file->url()) return std::nullopt;
            documentURL = *file->url();
        }
    }
    if (!documentURL) return std::nullopt;
    editing::ImageFlowTarget target;
    target.editor = editing::makeWebViewImageFlowEditor(webView);
    target.documentURL = *documentURL;
    target.pins = pins();
    if (container) {
        // Asks the window each time it is called, whereas `documentURL` stays as it was at the
        // gesture. If a paste starts in a.md and the user then opens b.md, `documentURL` is still
        // a.md and this answers b.md. A closed window, or one without a file, answers none.
        target.currentDocument = [window]() -> std::optional<platform::FileURL> {
            auto strong = window.lock();
            if (!strong) return std::nullopt;
            auto file = strong->currentFile();
            if (!file || !file->url()) return std::nullopt;
            return *file->url();
        };
    }
    return target;
}

void EditorImageActionsGtk::handleImagePaste(EditorHostEditor& editor, EditorHostContainer& container) {
    auto target = targetFor(editor, &container, std::nullopt);
    if (!target) {
        pasteLogger().notice("paste ignored: no current document URL");
        return;
    }
    GdkDisplay* display = gdk_display_get_default();
    if (!display) {
        pasteLogger().notice("paste ignored: no image on the clipboard");
        return;
    }
    // Keys typed right after the paste follow the picture's reference.
    auto webView = editor.webView();
    // Begun before the clipboard is read, since the main loop delivers keys while that read waits.
    // Without a widget there is no hold.
    auto keysWait = webView && webView->gtkWidget()
                        ? platform::gtk::beginKeyboardHold(webView->gtkWidget(), platform::KeyHold::picturePaste)
                        : nullptr;
    // The coroutine gets the target and the hold as its own; the editor and container references
    // stay behind, as they are only good for this call.
    platform::detach(pasteFromClipboard(gdk_display_get_clipboard(display), std::move(*target), std::move(keysWait)));
}

void EditorImageActionsGtk::showImageContextMenu(const std::string& imagePath, std::int64_t sourceStart,
                                                 std::int64_t sourceEnd, EditorHostEditor& editor,
                                                 EditorHostContainer& container) {
    auto target = targetFor(editor, &container, std::nullopt);
    auto webView = editor.webView();
    if (!target || !webView) {
        menuLogger().notice("context menu ignored: no current document URL");
        return;
    }
    // Worked out once at the click, the read-only state included: a change while the menu waits to
    // open does not alter the context.
    auto context = editing::classifyImageReference(imagePath, sourceStart, sourceEnd, target->documentURL, target->pins,
                                                   editor.desiredReadOnly());
    auto* input = editor::EditorWebViewInput::of(*webView);
    if (!input) return;
    // The web view reports the same click as the page, sometimes after it: the menu opens at
    // the click's point as soon as it is known (and the button is up).
    if (auto point = input->takeImageMenuPoint()) {
        openImageMenuWhenUp(std::move(context), webView, std::move(*target), point->first, point->second);
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    // The callback is stored in the input object reached through this view, so a strong pointer
    // there could make the view keep itself alive.
    std::weak_ptr<editor::EditorWebView> weakView = webView;
    // Assigning replaces a callback still waiting from an earlier click. It is mutable so that the
    // context and target can be moved out when the menu opens.
    input->onImageMenuPoint = [this, alive, weakView, context, target = *target]() mutable {
        auto view = weakView.lock();
        if (alive.expired() || !view) return;
        auto* input = editor::EditorWebViewInput::of(*view);
        auto point = input ? input->takeImageMenuPoint() : std::nullopt;
        if (!point) return;
        openImageMenuWhenUp(std::move(context), view, std::move(target), point->first, point->second);
    };
}

// Both ways of learning the click's point meet here. The point is kept by value, so the menu opens
// where the click was even if the pointer has moved on before the button is up.
void EditorImageActionsGtk::openImageMenuWhenUp(editing::ImageMenuContext context,
                                                std::shared_ptr<editor::EditorWebView> webView,
                                                editing::ImageFlowTarget target, double x, double y) {
    auto* input = editor::EditorWebViewInput::of(*webView);
    if (!input) return;
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<editor::EditorWebView> weakView = webView;
    input->whenSecondaryButtonIsUp(
        [this, alive, weakView, context = std::move(context), target = std::move(target), x, y]() mutable {
            auto view = weakView.lock();
            if (alive.expired() || !view) return;
            openImageMenu(std::move(context), view, std::move(target), x, y);
        });
}

void EditorImageActionsGtk::openImageMenu(editing::ImageMenuContext context,
                                          std::shared_ptr<editor::EditorWebView> webView,
                                          editing::ImageFlowTarget target, double x, double y) {
    Gtk::Widget* anchor = webView->widget();
    if (!anchor) return;
    // Only one image menu is open at a time.
    if (openMenu_) openMenu_->popdown();

    std::weak_ptr<editor::EditorWebView> weakView = webView;
    std::weak_ptr<bool> alive = alive_;
    // One closure serves all items and is copied into each. It captures by value because the items
    // are chosen long after this method has returned.
    auto run = [this, alive, context, target, weakView](editing::ImageMenuCommand command) {
        using C = editing::ImageMenuCommand;
        switch (command) {
        case C::copyImage:
            // Needs a local file; for an image known only by its web address the command does
            // nothing.
            if (context.imageFileURL) platform::detach(copyImageFile(*context.imageFileURL));
            break;
        case C::copyAbsolutePath: copyText(editing::imageAbsolutePathText(context)); break;
        case C::copyRelativePath: copyText(editing::imageRelativePathText(context)); break;
        case C::openWithDefaultApp: openWithDefaultApp(context); break;
        case C::showInFileManager:
            if (context.imageFileURL) platform::DesktopLauncher::showItemsInFileManager({*context.imageFileURL});
            break;
        case C::revealInSidebar: {
            auto window = options_.window.lock();
            if (alive.expired() || !context.imageFileURL || !window) break;
            // Read when the item is chosen rather than taken from the target, so folders pinned
            // while the menu was open are included.
            std::vector<model::PinnedLocation> pins;
            if (options_.locationStore) pins = options_.locationStore->pinnedLocations();
            if (auto& sidebar = window->sidebar().sidebarController())
                sidebar->revealInSidebar(*context.imageFileURL, pins);
            break;
        }
        case C::replace: {
            auto view = weakView.lock();
            if (!view || !view->widget()) break;
            platform::gtk::OpenChooserRequest request;
            request.title = "Choose a replacement image";
            request.acceptLabel = "Replace";
            request.allowsMultipleSelection = false;
            request.fileTypes = {{"Images", {"image/*"}}};
            // A view that is in no window gives null here, and the chooser is then run without a
            // parent.
            auto* root = dynamic_cast<Gtk::Window*>(view->widget()->get_root());
            platform::detach([root, request, context, target]() -> platform::Task<void> {
                auto choosing = platform::gtk::runOpenChooser(root, request);
                auto chosen = co_await std::move(choosing);
                // Nothing was chosen, so the reference stays as it is. Multiple selection is off,
                // so the first entry is the whole choice.
                if (chosen.empty()) co_return;
                auto replacing = editing::replaceImage(context, target, platform::FileURL(chosen.front()));
                co_await std::move(replacing);
            });
            break;
        }
        case C::deleteImage: {
            if (alive.expired()) break;
            auto trash = options_.trash;
            if (!trash) {
                std::weak_ptr<state::WindowState> weakWindow = options_.window;
                // The answer is the error: a text says why the file was not recycled, none means
                // success. The window, once locked, is held in the coroutine until the file
                // service has answered.
                trash = [weakWindow](platform::FileURL url) -> platform::Task<std::optional<std::string>> {
                    auto window = weakWindow.lock();
                    if (!window) co_return std::string("the window is closed");
                    auto recycling = window->services().fileOperationService()->recycleFile(url);
                    auto recycled = co_await std::move(recycling);
                    if (!recycled) co_return recycled.error().description();
                    co_return std::nullopt;
                };
            }
            platform::detach(editing::deleteImage(context, target, std::move(trash)));
            break;
        }
        }
    };
    // Each item runs its own closure; the menu's actions live as long as the popover holds them.
    auto menu = std::make_shared<editing::ClosureMenu>("image");
    // The kinds are told apart in this order because separators and submenus leave the loop early:
    // only what remains has its `command` read, and such an item must have one.
    for (const auto& item : editing::imageMenuItems(context)) {
        if (item.isSeparator()) {
            menu->appendSeparator();
            continue;
        }
        if (!item.submenu.empty()) {
            auto& submenu = menu->appendSubmenu(item.title);
            for (const auto& sub : item.submenu) {
                submenu.append(sub.title, [run, c = *sub.command] { run(c); }).setEnabled(sub.enabled);
            }
            continue;
        }
        menu->append(item.title, [run, c = *item.command] { run(c); }).setEnabled(item.enabled);
    }

    auto* popover = Gtk::make_managed<Gtk::PopoverMenu>(menu->menu(), Gtk::PopoverMenu::Flags::NESTED);
    // The items name their actions with the menu's prefix; without the group under that same
    // prefix they would find no action.
    popover->insert_action_group(menu->prefix(), menu->actions());
    // A popover attached this way has to be unparented by hand, which the closed handler does;
    // otherwise each closed menu would stay a child of the view.
    popover->set_parent(*anchor);
    popover->set_has_arrow(false);
    popover->set_position(Gtk::PositionType::BOTTOM);
    popover->set_halign(Gtk::Align::START);
    // Fractions are cut off: a click at 120.7, 48.2 gives a rectangle of one pixel at 120, 48,
    // below which the menu opens.
    Gdk::Rectangle at(static_cast<int>(x), static_cast<int>(y), 1, 1);
    popover->set_pointing_to(at);
    openMenu_ = popover;
    popover->signal_closed().connect([this, alive, popover, menu] {
        // When a newer menu has already taken the place, the late signal of the older one must not
        // clear it.
        if (!alive.expired() && openMenu_ == popover) openMenu_ = nullptr;
        // After the chosen item's action has run.
        platform::gtk::connectIdleOnce("EditorImageActions popover release", [popover] { popover->unparent(); });
    });
    platform::gtk::noteMenuTracking(*popover);
    popover->popup();
    menuLogger().info("Image menu opened at {}, {}", at.get_x(), at.get_y());
}

void EditorImageActionsGtk::handleImageDrop(std::optional<std::int64_t> position,
                                            const std::vector<platform::FileURL>& fileURLs,
                                            const model::ImageSettings::Snapshot& settings,
                                            const platform::FileURL& documentURL, EditorHostEditor& editor,
                                            EditorHostContainer& container, const std::vector<std::string>& webURLs) {
    auto target = targetFor(editor, &container, documentURL);
    if (!target) return;
    // Copies the lists and settings, since the detached flow outlives the caller's references.
    editing::ImageDropRequest request;
    request.position = position;
    request.localURLs = fileURLs;
    request.webURLs = webURLs;
    request.settings = settings;
    platform::detach(editing::handleImageDrop(std::move(request), std::move(*target), options_.downloader));
}

// Unlike an image drop this is not detached: the caller awaits it to know when the links are in
// the text. The reference parameters are not copied into the coroutine, so what they refer to must
// live until the task is done. Without a target it completes with nothing changed.
platform::Task<void> EditorImageActionsGtk::handleFileLinkDrop(std::optional<std::int64_t> position,
                                                               const std::vector<platform::FileURL>& fileURLs,
                                                               const platform::FileURL& documentURL,
                                                               EditorHostEditor& editor,
                                                               EditorHostContainer& container) {
    auto target = targetFor(editor, &container, documentURL);
    if (!target) co_return;
    auto linking = editing::handleFileLinkDrop(position, fileURLs, std::move(*target));
    co_await std::move(linking);
}

} // namespace penvarro::detail
