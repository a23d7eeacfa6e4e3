// The editor's URL schemes inside a real WebKitGTK web process: page, images and sandbox
// frames routed per view, and the sandbox network rule list.
#include "editor/ContentRuleListSlot.h"
#include "editor/EditorImageLoader.h"
#include "editor/EditorImageResolver.h"
#include "editor/EditorSchemeClient.h"
#include "editor/EditorSchemeRouter.h"
#include "editor/SandboxFrameSchemeHandler.h"
#include "editor/URLError.h"
#include "LogLines.h"
#include "WebViewTestSupport.h"

#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace schemeRoutingTests {

using namespace penvarro;
using editor::EditorImageLoader;
using editor::EditorSchemeRouter;
using editor::SandboxFrameSchemeHandler;
using test::runMainLoopFor;
using test::runMainLoopUntil;

// How many compiles of the sandbox frames' rule list `capture` saw start.
std::size_t sandboxRuleListCompiles(const platform::LogCapture& capture) {
    // The text has to follow the wording of the log message. If the two drift apart the count is
    // 0, which satisfies both checks made with it: at most one compile, and none.
    return test::countLogLines(capture, "ContentRuleList",
                               "Compiling the rule list " +
                                   std::string(SandboxFrameSchemeHandler::contentRuleListIdentifier));
}

namespace {

// A real one-pixel PNG: the image loader serves only what the capped decoder could read.
std::string onePixelPNG() {
    static const unsigned char bytes[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
        0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF,
        0x89, 0x99, 0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    // The length is passed because the table holds zero bytes; a string built from the pointer
    // alone would end at the first of them.
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// The scheme test pages, written into the page folder the tests serve.
void writeSchemePages() {
    // The subfolder is why the page addresses in the tests carry /scheme-tests/ after the host.
    auto folder = test::pageFolder() / "scheme-tests";
    std::filesystem::create_directories(folder);
    // The page holds three probes. The head script notes that it ran and which nonce it carried,
    // main.js tests loading by address, and the body script adds a script element without a nonce.
    // The file on disk names no nonce, so a value in inlineNonce has to come from the answer that
    // serves the page.
    std::ofstream(folder / "index.html", std::ios::trunc)
        << "<!doctype html><html><head><meta charset=\"utf-8\">\n"
           "<script>window.inlineRan = true; window.inlineNonce = document.currentScript.nonce;</script>\n"
           "<script src=\"main.js\"></script>\n"
           "</head><body>\n"
           "<script>\n"
           "  const s = document.createElement('script');\n"
           "  s.textContent = 'window.injectedRan = true';\n"
           "  document.body.appendChild(s);\n"
           "</script>\n"
           "</body></html>\n";
    // The temporary stream closes at the end of the statement, so the content is on disk before a
    // view can ask for it.
    std::ofstream(folder / "main.js", std::ios::trunc) << "window.mainRan = true;\n";
}

// Stands in for an editor web view.
class TestClient : public editor::EditorSchemeClient {
public:
    // One entry is added per call, in order, so the size of the list tells how many nonces the
    // view was given and a repeated value stays visible.
    void recordPageNonce(const std::string& nonce) override { nonces.push_back(nonce); }
    EditorImageLoader& imageLoader() override { return loader; }

    std::vector<std::string> nonces;
    // The loader belongs to the client, so the document, resolver and cache set up in one test do
    // not reach the next one.
    EditorImageLoader loader;
};

// A plain web view on a context that has the editor schemes.
class SchemeViewTest : public ::testing::Test {
protected:
    static WebKitWebContext* context() {
        // The context is built on the first call and then shared by the tests of this process. It
        // is never released, so views made in later tests can rely on it.
        static WebKitWebContext* c = [] {
            test::webViewResourceDir();
            writeSchemePages();
            auto* ctx = webkit_web_context_new();
            EditorSchemeRouter::registerSchemes(ctx);
            EditorSchemeRouter::registerSchemes(ctx); // a second call changes nothing
            return ctx;
        }();
        return c;
    }

    WebKitWebView* newView(WebKitUserContentManager* contentManager = nullptr) {
        // A null property name ends the argument list of g_object_new. Without a content manager
        // the list therefore stops after "web-context", and the nulls behind it are not read.
        auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context(),
                                                  contentManager ? "user-content-manager" : nullptr, contentManager,
                                                  nullptr));
        // A new widget starts with a floating reference. Sinking it makes the fixture the owner of
        // one reference, which TearDown gives back.
        g_object_ref_sink(view);
        views_.push_back(view);
        return view;
    }

    void TearDown() override {
        for (auto* view : views_) {
            // The view is unregistered while its pointer is still valid and its client still
            // exists. This also runs for views that no test registered, so unregistering an
            // unknown view has to be harmless.
            EditorSchemeRouter::unregisterView(view);
            g_object_unref(view);
        }
    }

    // Loads `uri` and waits for the load to end; gives the load error's message, or "".
    std::string load(WebKitWebView* view, const std::string& uri) {
        // The handlers write into this struct through a raw pointer to the stack, so they must be
        // disconnected before the function returns.
        struct State {
            bool finished = false;
            std::string error;
            std::string domain;
            int code = 0;
        } state;
        auto failed = g_signal_connect(view, "load-failed",
                                       G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError* e, gpointer d) {
                                           // The GError belongs to the signal's sender and is gone
                                           // after the handler, so its parts are copied out here.
                                           static_cast<State*>(d)->error = e->message;
                                           static_cast<State*>(d)->domain = g_quark_to_string(e->domain);
                                           static_cast<State*>(d)->code = e->code;
                                           // FALSE lets WebKit go on with its own handling of the
                                           // failure. The finished event still follows a failed
                                           // load, so the wait below needs no second condition.
                                           return FALSE;
                                       }),
                                       &state);
        auto changed = g_signal_connect(view, "load-changed",
                                        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent ev, gpointer d) {
                                            if (ev == WEBKIT_LOAD_FINISHED) static_cast<State*>(d)->finished = true;
                                        }),
                                        &state);
        webkit_web_view_load_uri(view, uri.c_str());
        EXPECT_TRUE(runMainLoopUntil([&] { return state.finished; })) << uri;
        // The same view is often loaded again. A handler left connected would then write into the
        // dead stack frame of this call.
        g_signal_handler_disconnect(view, failed);
        g_signal_handler_disconnect(view, changed);
        // An error has to carry the full identity, not just the message: "fileDoesNotExist" must
        // come with that code, and another message is taken to be badURL and must have its code.
        if (!state.error.empty()) {
            EXPECT_EQ(state.domain, "URLError");
            auto code = state.error == "fileDoesNotExist" ? editor::URLError::fileDoesNotExist
                                                          : editor::URLError::badURL;
            EXPECT_EQ(state.code, static_cast<int>(code)) << state.error;
        }
        return state.error;
    }

    // Runs an async function body in the page with string arguments; gives its result as text.
    std::string run(WebKitWebView* view, const std::string& body, std::map<std::string, std::string> args = {}) {
        // The arguments become a dictionary whose keys are visible as variables in the function
        // body, so {"url", "x"} lets the script say `url`. Values travel as data and need no
        // quoting. The type is given up front so that an empty map still makes a valid dictionary.
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
        for (const auto& [k, v] : args)
            g_variant_builder_add(&builder, "{sv}", k.c_str(), g_variant_new_string(v.c_str()));
        struct State {
            bool done = false;
            std::string text;
        } state;
        webkit_web_view_call_async_javascript_function(
            view, body.c_str(), -1, g_variant_builder_end(&builder), nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                // The call ends with either a value or an error, and each has to be freed on its
                // own branch.
                auto* s = static_cast<State*>(data);
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result,
                                                                                        &error);
                if (value) {
                    char* text = jsc_value_to_string(value);
                    s->text = text ? text : "";
                    g_free(text);
                    g_object_unref(value);
                } else {
                    // A script error comes back as ordinary text, so the caller's comparison fails
                    // and prints the JavaScript message.
                    s->text = std::string("JS error: ") + error->message;
                    g_error_free(error);
                }
                s->done = true;
            },
            &state);
        // EXPECT is used here since a fatal ASSERT cannot leave a function that returns a value.
        // After a timeout the text is empty.
        EXPECT_TRUE(runMainLoopUntil([&] { return state.done; }, std::chrono::seconds(15))) << body;
        return state.text;
    }

    // Clients live until their views are unregistered in TearDown.
    TestClient& newClient() { return *clients_.emplace_back(std::make_unique<TestClient>()); }

    std::vector<WebKitWebView*> views_;
    // Each client sits in its own allocation, so the reference newClient gave out stays valid when
    // the vector grows.
    std::vector<std::unique_ptr<TestClient>> clients_;
};

// The body for `run` with the argument `url`. The handlers are set before src so that neither
// event can be missed. A loaded image reports its width, which makes "load 1" the answer for the
// one-pixel PNG.
const char* kLoadImage = "return await new Promise(r => {"
                         "  const i = new Image();"
                         "  i.onload = () => r('load ' + i.naturalWidth);"
                         "  i.onerror = () => r('error');"
                         "  i.src = url; document.body.appendChild(i); })";

// A resolver that can hold a path back until released.
class GatedResolver {
public:
    // The returned function keeps a pointer to this gate, so the gate has to outlive the loads
    // that use it.
    EditorImageLoader::Resolver resolver(editor::EditorImageLoader::Resolver inner) {
        return [this, inner](const platform::FileURL& doc, const std::string& path) {
            {
                // The call is counted before the wait, so a count of 1 tells a test that the load
                // has arrived even though it is still held. The scope drops the lock before the
                // inner resolver runs, so file reading does not block calls() or release().
                std::unique_lock lock(mutex_);
                ++calls_;
                // This blocks the loader's thread, so it must not be the one that turns the main
                // loop. Other paths pass straight through, and the condition is tested first, so a
                // release that came earlier is not missed.
                condition_.wait(lock, [&] { return !held_ || path != heldPath_; });
            }
            return inner(doc, path);
        };
    }
    // One path is held at a time; a second call replaces the first. It has to be called before the
    // image is requested.
    void hold(std::string path) {
        std::lock_guard lock(mutex_);
        held_ = true;
        heldPath_ = std::move(path);
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        // More than one load may be waiting for the same path, so all of them are woken.
        condition_.notify_all();
    }
    int calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool held_ = false;
    std::string heldPath_;
    int calls_ = 0;
};

} // namespace

TEST_F(SchemeViewTest, ThePageRunsItsNoncedScriptsOnlyAndTheViewLearnsTheNonce) {
    TestClient& client = newClient();
    auto* view = newView();
    EditorSchemeRouter::registerView(view, &client);
    // The view must be registered before its first load, since the router looks up the client when
    // a request comes in.
    ASSERT_EQ(load(view, "chunk-loader://editor/scheme-tests/index.html"), "");
    EXPECT_EQ(run(view, "return String(window.inlineRan)"), "true");
    EXPECT_EQ(run(view, "return String(window.mainRan)"), "true") << "files of the folder load through 'self'";
    // String() turns a missing variable into the text "undefined". The script that creates the
    // element did get the nonce, so the element was really added and then refused.
    EXPECT_EQ(run(view, "return String(window.injectedRan)"), "undefined") << "an inline script without the nonce";
    // A fatal check, because the next line reads the first entry.
    ASSERT_EQ(client.nonces.size(), 1u);
    EXPECT_EQ(run(view, "return window.inlineNonce"), client.nonces[0]);

    // A reload is a new HTML answer with a new nonce.
    ASSERT_EQ(load(view, "chunk-loader://other-host/scheme-tests/index.html"), "");
    // The host of this address differs from the first one and the same file is still served, so
    // the host does not choose the page.
    ASSERT_EQ(client.nonces.size(), 2u);
    EXPECT_NE(client.nonces[0], client.nonces[1]);
    EXPECT_EQ(run(view, "return window.inlineNonce"), client.nonces[1]);
}

TEST_F(SchemeViewTest, PathsThatClimbOutOfThePageFolderAreRefused) {
    TestClient& client = newClient();
    auto* view = newView();
    EditorSchemeRouter::registerView(view, &client);
    ASSERT_EQ(load(view, "chunk-loader://editor/scheme-tests/index.html"), "");
    // The climbs are spelled with plain dots and with percent codes in both letter cases. The
    // third goes down one folder and up two, so it ends above the page folder although its first
    // step looks harmless. The last one stays inside and names a file that does not exist.
    for (const char* url :
         {"chunk-loader://editor/../secret.txt", "chunk-loader://editor/%2e%2e/secret.txt",
          "chunk-loader://editor/scheme-tests/%2E%2E/%2E%2E/secret.txt", "chunk-loader://editor/missing.js"}) {
        // fetch rejects only when the load itself fails. An answer with an error status would
        // still resolve and come back as "got ...", so the handler has to fail the request.
        EXPECT_EQ(
            run(view,
                "try { const r = await fetch(url); return 'got ' + (await r.text()); } catch (e) { return 'refused'; }",
                {{"url", url}}),
            "refused")
            << url;
    }
    // The control for the loop above: a file inside the folder can be fetched from this page, so
    // the refusals are about the paths and not about fetch. The relative address resolves against
    // the loaded page.
    EXPECT_EQ(run(view, "const r = await fetch('main.js'); return r.headers.get('content-type')"), "text/javascript");
}

TEST_F(SchemeViewTest, ARequestFromAViewThatIsNoEditorFails) {
    // Each scheme gets a fresh view that was never registered. `load` also checks the error domain
    // and code of every refusal.
    EXPECT_EQ(load(newView(), "chunk-loader://editor/scheme-tests/index.html"), "fileDoesNotExist");
    EXPECT_EQ(load(newView(), "penvarro-sandbox://frame/?html=hi"), "fileDoesNotExist");
    EXPECT_EQ(load(newView(), "image-loader://img/?path=a.png"), "fileDoesNotExist");
}

TEST_F(SchemeViewTest, DocumentImagesLoadThroughTheViewsOwnLoader) {
    test::TempDir docs;
    docs.write("notes/note.md", "![](cat.png)");
    docs.write("notes/cat.png", onePixelPNG());
    // This file really exists one folder above the note, so the refusal at the end is not due to a
    // missing file.
    docs.write("outside.png", onePixelPNG());

    TestClient& client = newClient();
    auto* view = newView();
    EditorSchemeRouter::registerView(view, &client);
    ASSERT_EQ(load(view, "chunk-loader://editor/scheme-tests/index.html"), "");

    // Nothing set yet: refused.
    EXPECT_EQ(run(view, kLoadImage, {{"url", "image-loader://img/?path=cat.png"}}), "error");

    client.loader.setCurrentDocumentURL(platform::FileURL(docs / "notes/note.md"));
    client.loader.setResolver(editor::EditorImageResolver().resolver());
    // The same address failed a moment ago, so the earlier refusal must not have been remembered.
    EXPECT_EQ(run(view, kLoadImage, {{"url", "image-loader://img/?path=cat.png"}}), "load 1");
    // One success is cached; the refused request before it left nothing behind.
    EXPECT_EQ(client.loader.cachedCount(), 1u);
    EXPECT_EQ(run(view, kLoadImage, {{"url", "image-loader://img/?path=..%2Foutside.png"}}), "error");
}

TEST_F(SchemeViewTest, AnImageLoadOvertakenByADocumentSwitchIsNotShown) {
    test::TempDir docs;
    // Both folders hold a slow.png, so the same relative path is valid before and after the
    // switch. A late answer from the first folder could therefore pass for the second one's
    // picture.
    docs.write("a/note.md", "");
    docs.write("a/slow.png", onePixelPNG());
    docs.write("b/note.md", "");
    docs.write("b/slow.png", onePixelPNG());

    TestClient& client = newClient();
    GatedResolver gate;
    client.loader.setCurrentDocumentURL(platform::FileURL(docs / "a/note.md"));
    client.loader.setResolver(gate.resolver(editor::EditorImageResolver().resolver()));
    auto* view = newView();
    EditorSchemeRouter::registerView(view, &client);
    ASSERT_EQ(load(view, "chunk-loader://editor/scheme-tests/index.html"), "");

    // The gate closes before the page asks; otherwise the read could finish first.
    gate.hold("slow.png");
    // The promise is parked in window.slow and not awaited, so this call returns while the image
    // is pending and a later call can collect the outcome.
    run(view,
        "window.slow = new Promise(r => { const i = new Image();"
        "  i.onload = () => r('load'); i.onerror = () => r('error'); i.src = url; document.body.appendChild(i); });"
        "return 'started'",
        {{"url", "image-loader://img/?path=slow.png"}});
    // At this point the resolver has been handed the address of the first document and is waiting.
    ASSERT_TRUE(runMainLoopUntil([&] { return gate.calls() == 1; }));
    // The holder switches documents while the old image is still being read.
    client.loader.clearCache();
    client.loader.setCurrentDocumentURL(platform::FileURL(docs / "b/note.md"));
    // The old read completes only now, after the switch, which fixes the order of events that this
    // test is about.
    gate.release();
    EXPECT_EQ(run(view, "return await window.slow"), "error");
    // The late bytes must not enter the cache either, where the new document could find them under
    // the same path.
    EXPECT_EQ(client.loader.cachedCount(), 0u);
    // The new document's own request is served.
    EXPECT_EQ(run(view, kLoadImage, {{"url", "image-loader://img/?path=slow.png&v=2"}}), "load 1");
}

TEST_F(SchemeViewTest, CancellingLoadsAnswersThePendingImages) {
    test::TempDir docs;
    docs.write("note.md", "");
    docs.write("slow.png", onePixelPNG());
    TestClient& client = newClient();
    GatedResolver gate;
    client.loader.setCurrentDocumentURL(platform::FileURL(docs / "note.md"));
    client.loader.setResolver(gate.resolver(editor::EditorImageResolver().resolver()));
    auto* view = newView();
    EditorSchemeRouter::registerView(view, &client);
    ASSERT_EQ(load(view, "chunk-loader://editor/scheme-tests/index.html"), "");
    gate.hold("slow.png");
    run(view,
        "window.slow = new Promise(r => { const i = new Image();"
        "  i.onload = () => r('load'); i.onerror = () => r('error'); i.src = url; document.body.appendChild(i); });"
        "return 'started'",
        {{"url", "image-loader://img/?path=slow.png"}});
    // The wait is for the loader's own record of the load, since that is what the cancel acts on.
    ASSERT_TRUE(runMainLoopUntil([&] { return client.loader.inFlightCount() == 1; }));
    client.loader.cancelAllLoads();
    // The gate is still closed here, so the error comes from the cancel and not from a finished
    // read.
    EXPECT_EQ(run(view, "return await window.slow"), "error");
    // The waiting thread has to leave the gate before the gate goes out of scope. The short run of
    // the main loop then gives its late result time to arrive and be dropped.
    gate.release();
    runMainLoopFor(std::chrono::milliseconds(100));
    EXPECT_EQ(client.loader.cachedCount(), 0u);
}

TEST_F(SchemeViewTest, SandboxFramesRunTheirInlineScripts) {
    TestClient& client = newClient();
    auto* view = newView();
    EditorSchemeRouter::registerView(view, &client);
    ASSERT_EQ(load(view, "chunk-loader://editor/scheme-tests/index.html"), "");
    // Without allow-same-origin the frame has an opaque origin, so a message to '*' is its way to
    // reach the page. The two-byte é checks that the text survives percent-encoding. The page's
    // own timer answers "timeout" after 5 seconds, before `run` gives up at 15.
    EXPECT_EQ(run(view,
                  "return await new Promise(r => {"
                  "  window.addEventListener('message', e => r(String(e.data)), {once: true});"
                  "  const f = document.createElement('iframe'); f.sandbox = 'allow-scripts';"
                  "  f.src = 'penvarro-sandbox://frame/?html=' + encodeURIComponent(html);"
                  "  document.body.appendChild(f);"
                  "  setTimeout(() => r('timeout'), 5000); })",
                  {{"html", "<p>h\xc3\xa9</p><script>let ev; try { eval('1'); ev = 'eval ran'; } "
                            "catch (e) { ev = 'eval blocked'; }"
                            "parent.postMessage('frame ran ' + document.querySelector('p').textContent + ' ' + ev, "
                            "'*')</script>"}}),
              "frame ran h\xc3\xa9 eval blocked")
        << "the frame's own policy (no 'unsafe-eval') applies";
}

// What a fragment's script can make its frame hold is bounded before it runs: a canvas of more
// pixels than a picture may have has none (also sized through its attributes), the frame's
// canvases together have no more than the frame's share, picture data past the bound is
// refused, no frame opens inside the frame, and the title is clipped. A fragment within the
// bounds is left alone.
TEST_F(SchemeViewTest, SandboxFramesAreBoundInWhatTheirScriptsMake) {
    TestClient& client = newClient();
    auto* view = newView();
    EditorSchemeRouter::registerView(view, &client);
    ASSERT_EQ(load(view, "chunk-loader://editor/scheme-tests/index.html"), "");
    // The sizes are picked against the shared total of 33,554,432 pixels. The first canvas ends
    // with no pixels and uses none of it. The chart takes 480,000 and one 4096 x 4096 canvas
    // 16,777,216, together 17,257,216. A second would bring 34,034,432, so it and the rest are
    // refused. The chart must be made before the five, or this sum changes.
    const std::string fragment =
        "<p>probe</p><script>"
        "const report = {};"
        "const sized = (w, h) => { const c = document.createElement('canvas'); c.width = w; c.height = h; return c; };"
        "const big = sized(16384, 16384); report.big = [big.width, big.height];"
        "const chart = sized(800, 600); report.chart = [chart.width, chart.height, !!chart.getContext('2d')];"
        "const kept = []; for (let i = 0; i < 5; i++) kept.push(sized(4096, 4096));"
        "report.kept = kept.map(c => c.width * c.height);"
        "const byAttribute = document.createElement('canvas'); byAttribute.getContext('2d');"
        "byAttribute.setAttribute('width', '16384'); byAttribute.setAttribute('height', '16384');"
        "report.byAttribute = byAttribute.width * byAttribute.height;"
        "const tries = { imageData: () => new ImageData(16384, 16384),"
        "  offscreen: () => new OffscreenCanvas(16384, 16384),"
        "  pixels: () => chart.getContext('2d').getImageData(0, 0, 16384, 16384),"
        "  frame: () => document.createElement('iframe') };"
        "for (const [name, make] of Object.entries(tries)) { try { make(); report[name] = 'made'; }"
        "  catch (e) { report[name] = e.name; } }"
        "document.body.insertAdjacentHTML('beforeend', '<iframe srcdoc=\"x\"></iframe>');"
        "report.frameByMarkup = document.querySelector('iframe') ? document.querySelector('iframe').contentWindow : "
        "'none';"
        "document.title = 'x'.repeat(5000000); report.title = document.title.length;"
        "report.scripts = document.scripts.length;"
        "parent.postMessage(JSON.stringify(report), '*');"
        "</script>";
    const auto answer = run(view,
                            "return await new Promise(r => {"
                            "  window.addEventListener('message', e => r(String(e.data)), {once: true});"
                            "  const f = document.createElement('iframe'); f.sandbox = 'allow-scripts';"
                            "  f.src = 'penvarro-sandbox://frame/?html=' + encodeURIComponent(html);"
                            "  document.body.appendChild(f);"
                            "  setTimeout(() => r('timeout'), 20000); })",
                            {{"html", fragment}});
    // Parsing does not throw here. A "timeout" or a JavaScript error is not JSON, so the result is
    // no object and the next check prints the raw answer.
    const auto report = nlohmann::json::parse(answer, nullptr, false);
    ASSERT_TRUE(report.is_object()) << answer;
    // The dimension set last stays; the other gives way.
    EXPECT_EQ(report["big"], nlohmann::json::array({0, 16384}));
    EXPECT_EQ(report["chart"], nlohmann::json::array({800, 600, true}));
    // 32 Mi pixels in all: one of 16 Mi beside the chart, then none.
    EXPECT_EQ(report["kept"], nlohmann::json::array({16777216, 0, 0, 0, 0}));
    // This canvas got its context before it was resized, so the bound also holds for a canvas
    // already in use.
    EXPECT_EQ(report["byAttribute"], 0);
    // Each attempt leaves either "made" or the name of the exception it threw.
    EXPECT_EQ(report["imageData"], "RangeError");
    EXPECT_EQ(report["offscreen"], "RangeError");
    EXPECT_EQ(report["pixels"], "RangeError");
    EXPECT_EQ(report["frame"], "NotSupportedError");
    // Markup can still put the element into the document, but it has no window. If the element
    // were missing the report would say 'none', so null tells the two apart.
    EXPECT_EQ(report["frameByMarkup"], nullptr);
    EXPECT_EQ(report["title"], 1024);
    // The bounds' own script is gone from the document; the fragment's is there.
    EXPECT_EQ(report["scripts"], 1);
}

// A local HTTP server that counts the requests of each path.
class CountingServer {
public:
    CountingServer() {
        server_ = soup_server_new(nullptr, nullptr);
        // A null path makes this the handler for every address. It gets a raw pointer to the
        // server object, which must not be copied or moved. Requests are handled while the main
        // loop turns, on the same thread as the tests, so the counts need no lock.
        soup_server_add_handler(
            server_, nullptr,
            [](SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
                auto* self = static_cast<CountingServer*>(data);
                self->hits[path]++;
                // The main page brings one child frame. Other paths get the child page, each
                // counted under its own name.
                std::string body = std::string(path) == "/main.html"
                                       ? "<html><body><iframe src=\"/child.html\"></iframe></body></html>"
                                       : "<html><body>child</body></html>";
                soup_server_message_set_status(msg, 200, nullptr);
                // The body is a local string, so libsoup has to take a copy.
                soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_COPY, body.data(), body.size());
            },
            this, nullptr);
        GError* error = nullptr;
        // Port 0 asks the system for a free port, so runs side by side do not collide. The number
        // chosen is read back from the server's address.
        soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
        EXPECT_EQ(error, nullptr);
        GSList* uris = soup_server_get_uris(server_);
        port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
    ~CountingServer() {
        soup_server_disconnect(server_);
        g_object_unref(server_);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // Reading a path that was never requested adds it with a count of 0, which is what the
    // comparisons expect.
    std::map<std::string, int> hits;

private:
    SoupServer* server_;
    int port_ = 0;
};

TEST_F(SchemeViewTest, TheRuleListIsCompiledOnceAndKeepsChildFramesOffTheNetwork) {
    platform::LogCapture capture;
    std::vector<WebKitUserContentFilter*> lists;
    int answers = 0;
    // Both requests are made before the main loop turns again, so the second can arrive while the
    // first is unanswered.
    for (int i = 0; i < 2; ++i) {
        SandboxFrameSchemeHandler::contentRuleListTask([&](WebKitUserContentFilter* filter, const GError* error) {
            ++answers;
            EXPECT_EQ(error, nullptr) << (error ? error->message : "");
            // The list is needed after the callback has returned, so a reference is taken here and
            // given back at the end of the test.
            if (filter) lists.push_back(webkit_user_content_filter_ref(filter));
        });
    }
    ASSERT_TRUE(runMainLoopUntil([&] { return answers == 2; }, std::chrono::seconds(20)));
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0], lists[1]) << "every caller gets the same list";
    // At most one, not exactly one: an earlier test in the same process may have had the list
    // compiled already.
    EXPECT_LE(sandboxRuleListCompiles(capture), 1u);
    EXPECT_STREQ(webkit_user_content_filter_get_identifier(lists[0]),
                 std::string(SandboxFrameSchemeHandler::contentRuleListIdentifier).c_str());
    EXPECT_TRUE(std::filesystem::exists(editor::ContentRuleListSlot::storageFolder()));

    CountingServer server;
    auto* filtered = webkit_user_content_manager_new();
    webkit_user_content_manager_add_filter(filtered, lists[0]);
    auto* blocked = newView(filtered);
    // The view holds its own reference to the manager, so this one can go.
    g_object_unref(filtered);
    auto* open = newView();

    // The open view goes first to prove that the child page is fetched when nothing stops it. Its
    // hit stays in the count, so the blocked view has to leave it at 1.
    load(open, server.url("/main.html"));
    ASSERT_TRUE(runMainLoopUntil([&] { return server.hits["/child.html"] == 1; }))
        << "without the list a child frame loads over http";
    load(blocked, server.url("/main.html"));
    // A request that never comes gives no signal, so the test waits a fixed time for it.
    runMainLoopFor(std::chrono::milliseconds(500));
    EXPECT_EQ(server.hits["/main.html"], 2) << "the main frame is not affected";
    EXPECT_EQ(server.hits["/child.html"], 1) << "the list blocks the child frame's http load";

    for (auto* list : lists) webkit_user_content_filter_unref(list);
}

TEST_F(SchemeViewTest, AFinalizedViewIsNoLongerRouted) {
    TestClient& client = newClient();
    // The view is made without newView, because the fixture would hold a reference and the view
    // could not go away inside the test.
    auto* view = WEBKIT_WEB_VIEW(
        g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context(), nullptr)));
    EditorSchemeRouter::registerView(view, &client);
    EXPECT_TRUE(EditorSchemeRouter::isRegistered(view));
    bool finalized = false;
    g_object_weak_ref(
        G_OBJECT(view), [](gpointer data, GObject*) { *static_cast<bool*>(data) = true; }, &finalized);
    // This drops the test's reference. WebKit may hold others for a while, hence the wait.
    g_object_unref(view);
    ASSERT_TRUE(runMainLoopUntil([&] { return finalized; }));
    EXPECT_FALSE(EditorSchemeRouter::isRegistered(view)); // the address only, never dereferenced
}

TEST_F(SchemeViewTest, ACompileErrorIsHandedOnAndASuccessIsKeptThroughForget) {
    // No view is made in this test, so the context is asked for directly.
    context();
    bool done = false;
    // The rule has an empty trigger and no action, so it cannot compile. It goes by the identifier
    // of the real list, and the request below must still succeed after the failure.
    editor::ContentRuleListSlot::compile(std::string(SandboxFrameSchemeHandler::contentRuleListIdentifier),
                                         "[{\"trigger\": {}}]",
                                         [&](WebKitUserContentFilter* filter, const GError* error) {
                                             EXPECT_EQ(filter, nullptr);
                                             EXPECT_NE(error, nullptr);
                                             done = true;
                                         });
    ASSERT_TRUE(runMainLoopUntil([&] { return done; }, std::chrono::seconds(20)));

    // After a success, forgetting does nothing: the next caller gets the same list without compiling.
    WebKitUserContentFilter* first = nullptr;
    SandboxFrameSchemeHandler::contentRuleListTask([&](WebKitUserContentFilter* f, const GError*) {
        first = f ? webkit_user_content_filter_ref(f) : nullptr;
        // `done` is still true from the failed compile, so this stage uses it the other way round
        // and waits for false.
        done = false;
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return !done; }, std::chrono::seconds(20)));
    ASSERT_NE(first, nullptr);
    // The capture starts after the first success, so a compile needed for that one is not counted.
    platform::LogCapture capture;
    SandboxFrameSchemeHandler::forgetContentRuleListTask();
    WebKitUserContentFilter* second = nullptr;
    // The main loop is not run after this call. `second` can be set only if the callback runs
    // before the call returns.
    SandboxFrameSchemeHandler::contentRuleListTask([&](WebKitUserContentFilter* f, const GError*) { second = f; });
    EXPECT_EQ(second, first) << "answered at once from the slot";
    EXPECT_EQ(sandboxRuleListCompiles(capture), 0u);
    // Only `first` took a reference; `second` is the same pointer, borrowed.
    webkit_user_content_filter_unref(first);
}

TEST_F(SchemeViewTest, ASandboxFrameThatNavigatesToThePageDoesNotReplaceTheViewsNonce) {
    TestClient& client = newClient();
    auto* view = newView();
    EditorSchemeRouter::registerView(view, &client);
    ASSERT_EQ(load(view, "chunk-loader://editor/scheme-tests/index.html"), "");
    ASSERT_EQ(client.nonces.size(), 1u);
    // A document's fragment runs in the frame. The page's policy (frame-src) keeps it from
    // loading the page scheme, so it cannot make the view trust another page's nonce.
    EXPECT_EQ(run(view,
                  "return await new Promise(r => {"
                  "  window.addEventListener('message', e => r(String(e.data)), {once: true});"
                  "  const f = document.createElement('iframe'); f.sandbox = 'allow-scripts';"
                  "  f.src = 'penvarro-sandbox://frame/?html=' + encodeURIComponent(html);"
                  "  document.body.appendChild(f);"
                  "  setTimeout(() => r('timeout'), 5000); })",
                  {{"html", "<script>parent.postMessage('leaving', '*');"
                            "location.href = 'chunk-loader://editor/scheme-tests/index.html';</script>"}}),
              "leaving");
    // Time for the navigation to reach the router if it could. A served page would have added a
    // second nonce, as a reload does.
    runMainLoopFor(std::chrono::milliseconds(1000));
    EXPECT_EQ(client.nonces.size(), 1u);
}

} // namespace schemeRoutingTests
