// Keys, undo routing, the context menu with Copy as HTML and drops of an editor web view,
// against real WebKitGTK views showing the test page. (Crash recovery, which the editor view
// host's session coordinator drives, is tested with the host: tests/detail/gtk.)

#include "WebViewTestSupport.h"

#include "editor/EditorAppearance.h"
#include "editor/EditorUndoOrder.h"
#include "editor/EditorWebViewInput.h"
#include "platform/UndoManager.h"

#include <webkit/webkit.h>

namespace editorInputTests {

using namespace penvarro;
using namespace penvarro::test;
using editor::EditorWebView;
using editor::EditorWebViewInput;

namespace {

// Gives the test page an undo history of `depth` steps that behaves like the editor's: with
// nothing left, it asks the program for a file-level undo when it was told it may.
void giveUndoHistory(EditorWebView& view, int depth) {
    js(view, R"JS(
        window.__undoDepth = depth;
        webModules.core.undo = function (args) {
            window.__calls.push({name: "undo", args: args});
            if (window.__undoDepth > 0) { window.__undoDepth -= 1; return true; }
            if (args.fallbackToFileUndo) window.__post("core", "requestFileUndo", {direction: "undo"});
            return false;
        };
        webModules.core.redo = function (args) {
            window.__calls.push({name: "redo", args: args});
            if (args.fallbackToFileUndo) window.__post("core", "requestFileUndo", {direction: "redo"});
            return false;
        };
    )JS",
       {{"depth", depth}});
}

// The capture-phase key controller the input handling installed.
GtkEventController* keyController(EditorWebView& view) {
    GListModel* controllers = gtk_widget_observe_controllers(view.gtkWidget());
    GtkEventController* found = nullptr;
    for (guint i = 0; i < g_list_model_get_n_items(controllers) && !found; ++i) {
        auto* c = GTK_EVENT_CONTROLLER(g_list_model_get_item(controllers, i));
        if (GTK_IS_EVENT_CONTROLLER_KEY(c) && gtk_event_controller_get_propagation_phase(c) == GTK_PHASE_CAPTURE) {
            found = c;
        }
        g_object_unref(c);
    }
    g_object_unref(controllers);
    return found;
}

// Sends a key press through the controller, as GTK does for a real one.
bool pressKey(EditorWebView& view, guint keyval, GdkModifierType state) {
    GtkEventController* controller = keyController(view);
    EXPECT_NE(controller, nullptr);
    if (!controller) return false;
    gboolean handled = FALSE;
    g_signal_emit_by_name(controller, "key-pressed", keyval, 52u, state, &handled);
    return handled;
}

// Reads one flavour of the clipboard. Asynchronously throughout: our own clipboard content is
// written into the pipe by this same main loop.
std::string readClipboard(GdkClipboard* clipboard, const char* mimeType) {
    struct Read {
        std::optional<std::string> text;
        GOutputStream* sink = g_memory_output_stream_new_resizable();
    } read;
    const char* types[] = {mimeType, nullptr};
    gdk_clipboard_read_async(
        clipboard, types, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* r = static_cast<Read*>(data);
            GInputStream* stream = gdk_clipboard_read_finish(GDK_CLIPBOARD(source), result, nullptr, nullptr);
            if (!stream) {
                r->text = "<unreadable>";
                return;
            }
            g_output_stream_splice_async(
                r->sink, stream,
                static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                                      G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
                G_PRIORITY_DEFAULT, nullptr,
                [](GObject* sink, GAsyncResult* res, gpointer data) {
                    auto* r = static_cast<Read*>(data);
                    g_output_stream_splice_finish(G_OUTPUT_STREAM(sink), res, nullptr);
                    auto* memory = G_MEMORY_OUTPUT_STREAM(sink);
                    r->text = std::string(static_cast<const char*>(g_memory_output_stream_get_data(memory)),
                                          g_memory_output_stream_get_data_size(memory));
                },
                r);
            g_object_unref(stream);
        },
        &read);
    EXPECT_TRUE(runMainLoopUntil([&] { return read.text.has_value(); }));
    g_object_unref(read.sink);
    return read.text.value_or("");
}

std::vector<std::string> menuLabels(WebKitContextMenu* menu) {
    std::vector<std::string> labels;
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        if (webkit_context_menu_item_is_separator(item)) {
            labels.push_back("-");
        } else if (webkit_context_menu_item_get_stock_action(item) != WEBKIT_CONTEXT_MENU_ACTION_CUSTOM) {
            labels.push_back("stock:" + std::to_string(webkit_context_menu_item_get_stock_action(item)));
        } else if (GAction* action = webkit_context_menu_item_get_gaction(item)) {
            labels.push_back(g_action_get_name(action));
        } else {
            labels.push_back("stock:" + std::to_string(webkit_context_menu_item_get_stock_action(item)));
        }
    }
    return labels;
}

} // namespace

TEST(EditorInputTest, CtrlZUndoesInThePageThenFallsBackToTheWindowUndoManager) {
    auto view = makeReadyEditor();
    auto& input = EditorWebViewInput::attach(*view);
    EXPECT_EQ(&EditorWebViewInput::attach(*view), &input) << "attached once";
    platform::UndoManager windowUndo;
    int fileUndos = 0;
    // A window-level step that re-registers its inverse, as real undo actions do.
    std::function<void()> step = [&] {
        fileUndos += 1;
        windowUndo.registerUndo(&windowUndo, step);
    };
    windowUndo.registerUndo(&windowUndo, step);
    input.undoManagerProvider = [&] { return &windowUndo; };
    bool appHandlerAsked = false;
    auto hooks = ViewHooks::on(*view);
    hooks->keyEquivalent = [&](unsigned, unsigned, unsigned) { return appHandlerAsked = true; };
    giveUndoHistory(*view, 1);
    clearPageCalls(*view);

    // The page has an edit to undo: it is told when the window's step was made, and takes the
    // undo itself here; the window's manager is not touched.
    const auto stepTime = editor::EditorUndoOrder::millisecondsOf(*windowUndo.undoStepTime());
    EXPECT_TRUE(pressKey(*view, GDK_KEY_z, GDK_CONTROL_MASK));
    ASSERT_TRUE(runMainLoopUntil([&] { return pageCalls(*view, "undo").size() == 1; }));
    EXPECT_EQ(pageCalls(*view, "undo")[0], (nlohmann::json{{"fallbackToFileUndo", true}, {"fileStepTime", stepTime}}));
    runMainLoopFor(std::chrono::milliseconds(100));
    EXPECT_EQ(fileUndos, 0);
    EXPECT_FALSE(appHandlerAsked) << "undo keys are not offered to the key handler";

    // Nothing left in the page: it asks for the file-level undo, which the window performs.
    EXPECT_TRUE(pressKey(*view, GDK_KEY_z, GDK_CONTROL_MASK));
    ASSERT_TRUE(runMainLoopUntil([&] { return fileUndos == 1; })) << "the window's undo manager was not used";
    EXPECT_FALSE(windowUndo.canUndo());
    EXPECT_TRUE(windowUndo.canRedo());

    // Ctrl+Shift+Z redoes; the hint follows the manager's redo stack.
    const auto undoneTime = editor::EditorUndoOrder::millisecondsOf(*windowUndo.redoStepTime());
    EXPECT_TRUE(pressKey(*view, GDK_KEY_Z, static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
    ASSERT_TRUE(runMainLoopUntil([&] { return pageCalls(*view, "redo").size() == 1; }));
    EXPECT_EQ(pageCalls(*view, "redo")[0],
              (nlohmann::json{{"fallbackToFileUndo", true}, {"fileStepTime", undoneTime}}));
    ASSERT_TRUE(runMainLoopUntil([&] { return windowUndo.canUndo(); })) << "the file-level redo did not happen";

    // Nothing the window could undo: the page is told so and does not ask back.
    windowUndo.removeAllActions();
    clearPageCalls(*view);
    EXPECT_TRUE(pressKey(*view, GDK_KEY_z, GDK_CONTROL_MASK));
    ASSERT_TRUE(runMainLoopUntil([&] { return pageCalls(*view, "undo").size() == 1; }));
    EXPECT_EQ(pageCalls(*view, "undo")[0], (nlohmann::json{{"fallbackToFileUndo", false}, {"fileStepTime", 0}}));

    // Other modifier sets are not undo: they go to the key handler, then to the page.
    clearPageCalls(*view);
    appHandlerAsked = false;
    EXPECT_TRUE(pressKey(*view, GDK_KEY_z, static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_ALT_MASK)));
    EXPECT_TRUE(appHandlerAsked);
    hooks->keyEquivalent = [](unsigned, unsigned, unsigned) { return false; };
    EXPECT_FALSE(pressKey(*view, GDK_KEY_Z, static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_LOCK_MASK)));
    EXPECT_FALSE(pressKey(*view, GDK_KEY_a, GDK_CONTROL_MASK));
    // Tab switching is handled also by a view in no window.
    EXPECT_TRUE(pressKey(*view, GDK_KEY_Tab, GDK_CONTROL_MASK));
    EXPECT_TRUE(pressKey(*view, GDK_KEY_ISO_Left_Tab, static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
    EXPECT_TRUE(pressKey(*view, GDK_KEY_Page_Down, GDK_CONTROL_MASK));
    EXPECT_FALSE(pressKey(*view, GDK_KEY_Tab, static_cast<GdkModifierType>(0)));
    runMainLoopFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(pageCalls(*view, "undo").empty());
}

TEST(EditorInputTest, FileUndoWithoutAWindowDoesNothing) {
    auto view = makeReadyEditor();
    auto& input = EditorWebViewInput::attach(*view);
    giveUndoHistory(*view, 0);
    clearPageCalls(*view);
    // No provider and no window: the page is told the window cannot undo.
    input.routeUndo(editor::EditorUndoDirection::undo);
    ASSERT_TRUE(runMainLoopUntil([&] { return pageCalls(*view, "undo").size() == 1; }));
    EXPECT_EQ(pageCalls(*view, "undo")[0], (nlohmann::json{{"fallbackToFileUndo", false}, {"fileStepTime", 0}}));
    input.performFileUndo(editor::EditorUndoDirection::undo); // must not crash
}

TEST(EditorInputTest, ContextMenuIsTrimmedAndCopyAsHTMLPutsBothFlavoursOnTheClipboard) {
    auto view = makeReadyEditor();
    auto& input = EditorWebViewInput::attach(*view);
    js(*view, "window.__text = 'a\\u{1F600}bc ünï'; window.__selection = {from: 1, to: 4, atLineStart: false};");

    auto makeMenu = [] {
        GList* items = nullptr;
        for (auto action : {WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
                            WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_PASTE}) {
            items = g_list_append(items, webkit_context_menu_item_new_from_stock_action(action));
        }
        WebKitContextMenu* menu = webkit_context_menu_new_with_items(items);
        g_list_free(items);
        return menu;
    };
    const std::string copy = "stock:" + std::to_string(WEBKIT_CONTEXT_MENU_ACTION_COPY);
    const std::string paste = "stock:" + std::to_string(WEBKIT_CONTEXT_MENU_ACTION_PASTE);

    // No selection, no file: only the web view's own items, reload and download-image gone.
    WebKitContextMenu* plain = makeMenu();
    input.prepareContextMenu(plain);
    EXPECT_EQ(menuLabels(plain), (std::vector<std::string>{copy, paste}));
    g_object_unref(plain);

    // A selection and a file: Copy as HTML, then the holder's file actions.
    view->hasTextSelection = true;
    auto hooks = ViewHooks::on(*view);
    hooks->fileURL = [] { return std::optional(platform::FileURL::fromPath("/tmp/doc.md")); };
    GSimpleAction* reveal = g_simple_action_new("reveal", nullptr);
    hooks->appendFileActions = [reveal](WebKitContextMenu* menu) {
        webkit_context_menu_append(menu,
                                   webkit_context_menu_item_new_from_gaction(G_ACTION(reveal), "Reveal", nullptr));
    };
    WebKitContextMenu* full = makeMenu();
    input.prepareContextMenu(full);
    EXPECT_EQ(menuLabels(full), (std::vector<std::string>{copy, paste, "-", "copy-as-html", "-", "reveal"}));

    // Choosing "Copy as HTML" writes the HTML and the selected text (UTF-16 offsets 1 to 4).
    GdkClipboard* clipboard = gtk_widget_get_clipboard(view->gtkWidget());
    gdk_clipboard_set_text(clipboard, "before");
    GList* items = webkit_context_menu_get_items(full);
    GAction* copyAsHTML = webkit_context_menu_item_get_gaction(WEBKIT_CONTEXT_MENU_ITEM(g_list_nth_data(items, 3)));
    ASSERT_NE(copyAsHTML, nullptr);
    g_action_activate(copyAsHTML, nullptr);
    ASSERT_TRUE(runMainLoopUntil(
        [&] { return gdk_clipboard_is_local(clipboard) && readClipboard(clipboard, "text/html") == "<b>sel</b>"; }));
    EXPECT_EQ(readClipboard(clipboard, "text/plain;charset=utf-8"), "\xF0\x9F\x98\x80"
                                                                    "b");
    g_object_unref(full);
    g_object_unref(reveal);

    // An empty selection range: the HTML text under both flavours.
    js(*view, "window.__selection = {from: 5, to: 5, atLineStart: false};");
    std::optional<bool> written;
    input.copySelectionAsHTML([&](bool w) { written = w; });
    ASSERT_TRUE(runMainLoopUntil([&] { return written.has_value(); }));
    EXPECT_TRUE(*written);
    EXPECT_EQ(readClipboard(clipboard, "text/plain;charset=utf-8"), "<b>sel</b>");
    EXPECT_EQ(readClipboard(clipboard, "text/html"), "<b>sel</b>");

    // No HTML from the page: the clipboard is left alone.
    gdk_clipboard_set_text(clipboard, "kept");
    js(*view, "webModules.core.getSelectedHTML = () => '';");
    written.reset();
    input.copySelectionAsHTML([&](bool w) { written = w; });
    ASSERT_TRUE(runMainLoopUntil([&] { return written.has_value(); }));
    EXPECT_FALSE(*written);
    EXPECT_EQ(readClipboard(clipboard, "text/plain;charset=utf-8"), "kept");
}

TEST(EditorInputTest, DroppedImagesGoToTheHolderFilesFirst) {
    auto view = makeReadyEditor();
    auto& input = EditorWebViewInput::attach(*view);
    TempDir dir;
    auto png = dir.write("a.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(32, '\0'));
    auto txt = dir.write("b.txt", "text");
    const std::string pngURI = "file://" + png.string();
    const std::string txtURI = "file://" + txt.string();

    // Without a drop callback nothing is taken.
    EXPECT_FALSE(input.performDrop({pngURI}, 1, 2));

    std::vector<std::string> dropped;
    double dropX = 0, dropY = 0;
    auto hooks = ViewHooks::on(*view);
    hooks->urlsDropped = [&](const std::vector<std::string>& urls, double x, double y) {
        dropped = urls;
        dropX = x;
        dropY = y;
    };
    EXPECT_TRUE(input.performDrop({"https://example.com/x.JPG", txtURI, pngURI}, 10, 20));
    EXPECT_EQ(dropped, (std::vector<std::string>{pngURI, "https://example.com/x.JPG"}));
    EXPECT_EQ(dropX, 10);
    EXPECT_EQ(dropY, 20);
    dropped.clear();
    // No image: the local files are taken, to be linked to; web pages are the page's.
    EXPECT_TRUE(input.performDrop({txtURI, "https://example.com/doc.pdf"}, 1, 1));
    EXPECT_EQ(dropped, (std::vector<std::string>{txtURI}));
    dropped.clear();
    EXPECT_FALSE(input.performDrop({"https://example.com/doc.pdf", "file://" + dir.path().string()}, 1, 1))
        << "left to the page";
    EXPECT_TRUE(dropped.empty());
}

TEST(EditorInputTest, ScrollMovementsGoToTheSurroundingContainerWhenForwarded) {
    auto view = makeReadyEditor();
    EditorWebViewInput::attach(*view);
    GtkWidget* scrolled = gtk_scrolled_window_new();
    g_object_ref_sink(scrolled);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), view->gtkWidget());
    GtkAdjustment* vertical = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
    gtk_adjustment_configure(vertical, 100, 0, 10000, 10, 500, 500);

    GtkEventController* controller = nullptr;
    GListModel* controllers = gtk_widget_observe_controllers(view->gtkWidget());
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        auto* c = GTK_EVENT_CONTROLLER(g_list_model_get_item(controllers, i));
        if (GTK_IS_EVENT_CONTROLLER_SCROLL(c) && gtk_event_controller_get_propagation_phase(c) == GTK_PHASE_CAPTURE) {
            controller = c;
        }
        g_object_unref(c);
    }
    g_object_unref(controllers);
    ASSERT_NE(controller, nullptr);
    auto scroll = [&](double dx, double dy) {
        gboolean handled = FALSE;
        g_signal_emit_by_name(controller, "scroll", dx, dy, &handled);
        return static_cast<bool>(handled);
    };

    EXPECT_FALSE(scroll(0, 3)) << "no forwarding: the page scrolls";
    EXPECT_EQ(gtk_adjustment_get_value(vertical), 100);

    view->forwardsVerticalScrollWheelToParent = true;
    EXPECT_FALSE(scroll(0, 0.4));
    EXPECT_FALSE(scroll(4, 3));
    EXPECT_EQ(gtk_adjustment_get_value(vertical), 100);
    EXPECT_TRUE(scroll(0, 3));
    EXPECT_GT(gtk_adjustment_get_value(vertical), 100) << "the container did not scroll";

    // A holder with its own container takes the movement itself.
    std::vector<std::pair<double, double>> forwarded;
    EditorWebViewInput::of(*view)->onForwardScroll = [&](double dx, double dy) { forwarded.emplace_back(dx, dy); };
    view->forwardsVerticalScrollWheelToParent = false;
    view->forwardsScrollWheelToParent = true;
    EXPECT_TRUE(scroll(5, 0));
    EXPECT_EQ(forwarded, (std::vector<std::pair<double, double>>{{5, 0}}));

    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), nullptr);
    g_object_unref(scrolled);
}

// --- The same paths against the real editor page -------------------------------------------
//
// The editor schemes serve one page folder per process, and this binary's other tests use the
// stand-in page. So the real-page tests run in a child process of this binary, started by
// EditorInputTest.RealEditorPage with the real page (<build>/TolvEditor) as its resources.

namespace {

constexpr const char* realPageChildVariable = "PENVARRO_TEST_REAL_PAGE_CHILD";

// <build>/TolvEditor when the page has been built (target penvarro_editor_page).
std::optional<std::filesystem::path> builtEditorPage() {
    auto root = builtPageRoot();
    if (!root) return std::nullopt;
    return *root / "TolvEditor";
}

bool inRealPageChild() {
    return std::getenv(realPageChildVariable) != nullptr;
}

std::shared_ptr<EditorWebView> makeRealPageEditor() {
    static bool initialised = [] {
        gtk_init();
        return true;
    }();
    (void)initialised;
    auto view = EditorWebView::create();
    view->loadEditorPage();
    EXPECT_TRUE(runMainLoopUntil([&] { return view->isEditorReady(); }, std::chrono::seconds(30)))
        << "the editor page never became ready";
    return view;
}

std::string realPageText(EditorWebView& view) {
    auto text = awaitOutcome<std::string>([&](auto done) { view.bridge()->getEditorText(done); });
    return text ? *text : "<failed: " + text.error().message + ">";
}

bool commitText(EditorWebView& view, const std::string& text, std::uint64_t version) {
    view.beginContentLoad(version);
    auto committed = awaitOutcome<bool>([&](auto done) {
        view.commitContentLoad(std::make_shared<const std::string>(text), "notes.md", version,
                               editor::EditorAppearance::fallback().pageValues(), done);
    });
    return committed && *committed;
}

} // namespace

TEST(EditorInputTest, RealEditorPage) {
    auto page = builtEditorPage();
    if (!page) GTEST_SKIP() << "the editor page is not built (target penvarro_editor_page)";
    g_autofree char* self = g_file_read_link("/proc/self/exe", nullptr);
    ASSERT_NE(self, nullptr);
    gchar* argv[] = {self, const_cast<gchar*>("--gtest_filter=EditorInputRealPage.*"), nullptr};
    gchar** env = g_get_environ();
    env = g_environ_setenv(env, realPageChildVariable, "1", TRUE);
    env = g_environ_setenv(env, "PENVARRO_RESOURCES", page->parent_path().c_str(), TRUE);
    gchar* out = nullptr;
    gint status = 0;
    GError* error = nullptr;
    const bool spawned = g_spawn_sync(nullptr, argv, env, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &out, nullptr,
                                      &status, &error);
    g_strfreev(env);
    ASSERT_TRUE(spawned) << (error ? error->message : "");
    const std::string output = out ? out : "";
    g_free(out);
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << output;
    EXPECT_NE(output.find("[  PASSED  ] 2 tests"), std::string::npos) << output;
}

TEST(EditorInputRealPage, CtrlZUndoesTheLaterOfTheEditAndTheWindowStepFirst) {
    if (!inRealPageChild()) GTEST_SKIP() << "runs inside EditorInputTest.RealEditorPage";
    auto view = makeRealPageEditor();
    auto& input = EditorWebViewInput::attach(*view);
    platform::UndoManager windowUndo;
    int fileUndos = 0;
    windowUndo.registerUndo(&windowUndo, [&] { fileUndos += 1; });
    input.undoManagerProvider = [&] { return &windowUndo; };

    ASSERT_TRUE(commitText(*view, "hello\n", 1));
    auto inserted = awaitOutcome<bool>([&](auto done) { view->bridge()->insertText(" world", 5, 5, done); });
    ASSERT_TRUE(inserted.hasValue()) << inserted.error().message;
    ASSERT_EQ(realPageText(*view), "hello world\n");

    EXPECT_TRUE(pressKey(*view, GDK_KEY_z, GDK_CONTROL_MASK));
    ASSERT_TRUE(runMainLoopUntil([&] { return realPageText(*view) == "hello\n"; })) << "the page did not undo";
    runMainLoopFor(std::chrono::milliseconds(200));
    EXPECT_EQ(fileUndos, 0) << "the page had its own edit to undo";

    EXPECT_TRUE(pressKey(*view, GDK_KEY_z, GDK_CONTROL_MASK));
    ASSERT_TRUE(runMainLoopUntil([&] { return fileUndos == 1; })) << "the window's undo manager was not used";
    EXPECT_EQ(realPageText(*view), "hello\n");

    // An edit, then a window step made after it (a file to the Trash): Ctrl+Z takes the later
    // one first, the window's, and the edit next.
    inserted = awaitOutcome<bool>([&](auto done) { view->bridge()->insertText(" again", 5, 5, done); });
    ASSERT_TRUE(inserted.hasValue()) << inserted.error().message;
    // A step of a later millisecond than the edit's.
    runMainLoopFor(std::chrono::milliseconds(20));
    windowUndo.registerUndo(&windowUndo, [&] { fileUndos += 1; });
    EXPECT_TRUE(pressKey(*view, GDK_KEY_z, GDK_CONTROL_MASK));
    ASSERT_TRUE(runMainLoopUntil([&] { return fileUndos == 2; })) << "the later window step was not taken first";
    EXPECT_EQ(realPageText(*view), "hello again\n");
    EXPECT_TRUE(pressKey(*view, GDK_KEY_z, GDK_CONTROL_MASK));
    ASSERT_TRUE(runMainLoopUntil([&] { return realPageText(*view) == "hello\n"; })) << "the edit was not undone next";
    EXPECT_EQ(fileUndos, 2);
}

TEST(EditorInputRealPage, CopyAsHTMLPutsBothFlavoursOnTheClipboard) {
    if (!inRealPageChild()) GTEST_SKIP() << "runs inside EditorInputTest.RealEditorPage";
    auto view = makeRealPageEditor();
    auto& input = EditorWebViewInput::attach(*view);
    ASSERT_TRUE(commitText(*view, "Some **bold** text\n", 1));
    ASSERT_TRUE(awaitOutcome<bool>([&](auto done) { view->bridge()->selectAllContent(done); }).hasValue());

    std::optional<bool> written;
    input.copySelectionAsHTML([&](bool w) { written = w; });
    ASSERT_TRUE(runMainLoopUntil([&] { return written.has_value(); }));
    ASSERT_TRUE(*written) << "the page gave no HTML for the selection";
    GdkClipboard* clipboard = gtk_widget_get_clipboard(view->gtkWidget());
    const std::string html = readClipboard(clipboard, "text/html");
    EXPECT_NE(html.find("bold"), std::string::npos) << html;
    EXPECT_EQ(readClipboard(clipboard, "text/plain;charset=utf-8"), "Some **bold** text\n");
}

TEST(EditorInputTest, UndoKeysOnOtherLayoutsAndWithNumLock) {
    auto view = makeReadyEditor();
    auto& input = EditorWebViewInput::attach(*view);
    auto hooks = ViewHooks::on(*view);
    hooks->keyEquivalent = [](unsigned, unsigned, unsigned) { return false; };
    giveUndoHistory(*view, 5);
    clearPageCalls(*view);

    // The key that carries "z" (and "a") at level 0 in the display's keymap.
    auto keycodeOf = [&](guint keyval) -> guint {
        GdkKeymapKey* keys = nullptr;
        int count = 0;
        guint keycode = 0;
        if (gdk_display_map_keyval(gtk_widget_get_display(view->gtkWidget()), keyval, &keys, &count)) {
            for (int i = 0; i < count && !keycode; ++i) {
                if (keys[i].level == 0) keycode = keys[i].keycode;
            }
        }
        g_free(keys);
        return keycode;
    };
    const guint zKey = keycodeOf(GDK_KEY_z);
    const guint aKey = keycodeOf(GDK_KEY_a);
    if (!zKey || !aKey) GTEST_SKIP() << "the display has no keymap with z and a";
    const auto ctrl = GDK_CONTROL_MASK;
    const auto ctrlShift = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    // Num Lock (the X11 Mod2 bit, which GDK does not name) is not a modifier of a shortcut.
    const auto numLock = static_cast<GdkModifierType>(1u << 4);

    // A Cyrillic layout: Ctrl+Z gives the keyval of the letter on that key.
    EXPECT_TRUE(input.handleKeyPressed(GDK_KEY_Cyrillic_ya, zKey, ctrl));
    EXPECT_TRUE(input.handleKeyPressed(GDK_KEY_Cyrillic_YA, zKey, ctrlShift));
    EXPECT_TRUE(input.handleKeyPressed(GDK_KEY_z, zKey, static_cast<GdkModifierType>(ctrl | numLock)));
    ASSERT_TRUE(runMainLoopUntil([&] { return pageCalls(*view, "undo").size() == 2; }));
    ASSERT_TRUE(runMainLoopUntil([&] { return pageCalls(*view, "redo").size() == 1; }));

    // Another key of that layout, and a Latin letter that the layout puts on the z key (as
    // AZERTY puts "w" there), are not undo.
    clearPageCalls(*view);
    EXPECT_FALSE(input.handleKeyPressed(GDK_KEY_Cyrillic_ef, aKey, ctrl));
    EXPECT_FALSE(input.handleKeyPressed(GDK_KEY_w, zKey, ctrl));
    EXPECT_FALSE(input.handleKeyPressed(GDK_KEY_Cyrillic_ya, zKey, static_cast<GdkModifierType>(ctrl | GDK_LOCK_MASK)));
    runMainLoopFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(pageCalls(*view, "undo").empty());
    EXPECT_TRUE(pageCalls(*view, "redo").empty());
}

// A key that would change a read-only text tells the holder instead of vanishing without a
// word; moving, copying and the keys of a text still on its way tell nothing.
TEST(EditorInputTest, TypingIntoAReadOnlyTextIsTold) {
    auto view = makeReadyEditor();
    auto& input = EditorWebViewInput::attach(*view);
    auto hooks = ViewHooks::on(*view);
    hooks->keyEquivalent = [](unsigned, unsigned, unsigned) { return false; };
    int refused = 0;
    hooks->typingRefused = [&] { ++refused; };
    const auto none = static_cast<GdkModifierType>(0);
    const auto ctrl = GDK_CONTROL_MASK;
    struct Press {
        guint keyval;
        GdkModifierType state;
        bool changesText;
    };
    const std::vector<Press> presses = {
        {GDK_KEY_a, none, true},         {GDK_KEY_A, GDK_SHIFT_MASK, true}, {GDK_KEY_Return, none, true},
        {GDK_KEY_BackSpace, none, true}, {GDK_KEY_v, ctrl, true},           {GDK_KEY_Left, none, false},
        {GDK_KEY_End, ctrl, false},      {GDK_KEY_c, ctrl, false},          {GDK_KEY_a, ctrl, false},
    };
    for (const bool readOnly : {false, true}) {
        view->setReadOnly(readOnly);
        for (const auto& press : presses) {
            SCOPED_TRACE(std::string(gdk_keyval_name(press.keyval)) + (readOnly ? " read-only" : " writable"));
            refused = 0;
            input.handleKeyPressed(press.keyval, 0, press.state);
            EXPECT_EQ(refused, readOnly && press.changesText ? 1 : 0);
        }
    }
    // A text on its way is read-only in the page, but its keys are kept for it, not refused.
    view->beginContentLoad(7);
    refused = 0;
    input.handleKeyPressed(GDK_KEY_a, 0, none);
    EXPECT_EQ(refused, 0);
}

TEST(EditorInputTest, UndoKeysOnRealKeyboardLayouts) {
    auto view = makeReadyEditor();
    auto& input = EditorWebViewInput::attach(*view);
    auto hooks = ViewHooks::on(*view);
    hooks->keyEquivalent = [](unsigned, unsigned, unsigned) { return false; };
    giveUndoHistory(*view, 5);
    GdkDisplay* display = gtk_widget_get_display(view->gtkWidget());

    // The key of `keyval` at `level` in the display's keymap (0 when there is none).
    auto keycodeOf = [&](guint keyval, int level) -> guint {
        GdkKeymapKey* keys = nullptr;
        int count = 0;
        guint keycode = 0;
        if (gdk_display_map_keyval(display, keyval, &keys, &count)) {
            for (int i = 0; i < count && !keycode; ++i) {
                if (keys[i].level == level) keycode = keys[i].keycode;
            }
        }
        g_free(keys);
        return keycode;
    };
    // Runs an X keyboard tool against the test display; true when it succeeded.
    auto run = [](std::vector<std::string> args) {
        std::vector<gchar*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        gint status = 0;
        return g_spawn_sync(nullptr, argv.data(), nullptr,
                            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                     G_SPAWN_STDERR_TO_DEV_NULL),
                            nullptr, nullptr, nullptr, nullptr, &status, nullptr) &&
               g_spawn_check_wait_status(status, nullptr);
    };
    const char* displayName = std::getenv("DISPLAY");
    TempDir dir;
    const std::string saved = (dir.path() / "keymap.xkb").string();
    // The display's own keymap is kept and put back exactly, whichever display this is.
    if (!displayName || !run({"xkbcomp", "-xkb", displayName, saved})) {
        GTEST_SKIP() << "the display's keymap cannot be read (X11 with xkbcomp needed)";
    }
    struct Restore {
        std::function<bool(std::vector<std::string>)> run;
        std::string saved, display;
        ~Restore() { run({"xkbcomp", saved, display}); }
    } restore{run, saved, displayName};
    auto setLayouts = [&](const char* layouts) { return run({"setxkbmap", "-layout", layouts}); };
    const auto ctrl = GDK_CONTROL_MASK;

    // English and Russian: the Russian "я" sits on the z key.
    if (!setLayouts("us,ru") || !runMainLoopUntil([&] { return keycodeOf(GDK_KEY_Cyrillic_ya, 0) != 0; })) {
        GTEST_SKIP() << "the display's keyboard layouts cannot be changed here";
    }
    clearPageCalls(*view);
    EXPECT_TRUE(input.handleKeyPressed(GDK_KEY_Cyrillic_ya, keycodeOf(GDK_KEY_Cyrillic_ya, 0), ctrl));
    EXPECT_FALSE(input.handleKeyPressed(GDK_KEY_Cyrillic_ef, keycodeOf(GDK_KEY_Cyrillic_ef, 0), ctrl));
    ASSERT_TRUE(runMainLoopUntil([&] { return pageCalls(*view, "undo").size() == 1; }));

    // Polish: AltGr+Z types "ż"; Ctrl with it is that letter, not undo.
    ASSERT_TRUE(setLayouts("pl"));
    ASSERT_TRUE(runMainLoopUntil([&] { return keycodeOf(GDK_KEY_zabovedot, 2) != 0; }));
    clearPageCalls(*view);
    EXPECT_FALSE(input.handleKeyPressed(GDK_KEY_zabovedot, keycodeOf(GDK_KEY_zabovedot, 2), ctrl));
    EXPECT_TRUE(input.handleKeyPressed(GDK_KEY_z, keycodeOf(GDK_KEY_zabovedot, 2), ctrl));
    ASSERT_TRUE(runMainLoopUntil([&] { return pageCalls(*view, "undo").size() == 1; }));
    runMainLoopFor(std::chrono::milliseconds(100));
    EXPECT_EQ(pageCalls(*view, "undo").size(), 1u);
}

} // namespace editorInputTests
