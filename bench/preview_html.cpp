// The HTML preview in a real window (run penvarro_bench under xvfb-run; they skip without a
// display). Each time is from the request to the page's first painted frame (the load finished
// and two animation frames of the page run):
// - preview_html/FirstPaint5MB: a new preview of a 5 MB HTML file (the rule list compiled once
//   beforehand, as the program does at start-up).
// - preview_html/Reload100KB: an edit of a 100 KB page shown in the preview, to the reloaded page.
// - preview_html/BareWebView5MB: a plain WebKitWebView loading the same 5 MB file through file://,
//   the baseline for the first (run both in one invocation).
#include "editing/FindBarState.h"
#include "gtk_bench_support.h"
#include "model/FileItem.h"
#include "platform/Async.h"
#include "platform/Log.h"
#include "preview/StaticHTMLContentRuleList.h"
#include "preview/StaticHTMLPreviewView.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <gtkmm/window.h>
#include <webkit/webkit.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace previewHtmlBench {

using namespace penvarro;
using namespace penvarro::preview;

namespace {

using Clock = std::chrono::steady_clock;

using bench::displayReady;

bool spinUntil(const std::function<bool()>& done) {
    return bench::spinUntil(done, std::chrono::seconds(120));
}

const std::filesystem::path& scratch() {
    static const std::filesystem::path folder = bench::makeScratchFolder("penvarro-bench-html");
    return folder;
}

// An HTML page of about `bytes`: paragraphs of text with some markup, as a long document has.
std::string pageOfSize(std::size_t bytes, const std::string& marker) {
    std::string page = "<!doctype html><html><head><title>" + marker + "</title></head><body>";
    std::size_t n = 0;
    while (page.size() < bytes) {
        page += "<p id='p" + std::to_string(n++) +
                "'>Lorem ipsum dolor sit amet, <b>consectetur</b> adipiscing elit, sed do eiusmod tempor "
                "incididunt ut labore et dolore magna aliqua. <a href='#top'>Ut enim</a> ad minim veniam.</p>\n";
    }
    return page + "</body></html>";
}

std::filesystem::path writePage(const std::string& name, std::size_t bytes) {
    auto path = scratch() / name;
    if (!std::filesystem::exists(path)) std::ofstream(path, std::ios::binary) << pageOfSize(bytes, name);
    return path;
}

// Waits for two animation frames of the page: the loaded page has been painted.
bool waitForPaint(WebKitWebView* view) {
    bool done = false;
    webkit_web_view_evaluate_javascript(
        view, "new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(1))))", -1, nullptr, nullptr,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value) g_object_unref(value);
            g_clear_error(&error);
            *static_cast<bool*>(data) = true;
        },
        &done);
    return spinUntil([&] { return done; });
}

struct PreviewWindow {
    PreviewWindow() {
        findBar = editing::FindBarState::create();
        StaticHTMLPreviewView::Ports ports;
        ports.findBar = findBar;
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(1000, 800);
        view = Gtk::make_managed<StaticHTMLPreviewView>(std::move(ports));
        window->set_child(*view);
        window->present();
        spinUntil([&] { return window->get_mapped(); });
    }
    // Loads that have finished, as the preview logs each.
    int loads() const {
        int count = 0;
        for (const auto& line : capture.lines(StaticHTMLPreviewView::Coordinator::logCategory))
            count += line.message.starts_with("[HTMLPreview] Loaded ") ? 1 : 0;
        return count;
    }

    platform::LogCapture capture;
    std::shared_ptr<editing::FindBarState> findBar;
    std::unique_ptr<Gtk::Window> window;
    StaticHTMLPreviewView* view = nullptr;
};

StaticHTMLPreviewView::Inputs inputsFor(const std::filesystem::path& file) {
    StaticHTMLPreviewView::Inputs inputs;
    inputs.file = model::FileItem::forFile(platform::FileURL(file));
    inputs.fileReloadToken = inputs.file.reloadToken();
    inputs.isActive = true;
    return inputs;
}

void warmRuleList() {
    static const bool warmed = [] {
        platform::runBlocking(StaticHTMLContentRuleList::sharedTask());
        return true;
    }();
    (void)warmed;
}

void BM_FirstPaint5MB(benchmark::State& state) {
    if (!displayReady()) {
        state.SkipWithError("no display");
        return;
    }
    warmRuleList();
    const auto file = writePage("big.html", 5 << 20);
    for (auto _ : state) {
        PreviewWindow preview;
        const auto start = Clock::now();
        preview.view->update(inputsFor(file));
        if (!spinUntil([&] { return preview.loads() >= 1; }) || !waitForPaint(preview.view->coordinator()->webView())) {
            state.SkipWithError("the preview did not load");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(BM_FirstPaint5MB)
    ->Name("preview_html/FirstPaint5MB")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_Reload100KB(benchmark::State& state) {
    if (!displayReady()) {
        state.SkipWithError("no display");
        return;
    }
    warmRuleList();
    const auto file = writePage("page100k.html", 100 << 10);
    PreviewWindow preview;
    auto inputs = inputsFor(file);
    const std::string base = pageOfSize(100 << 10, "page100k");
    preview.view->update(inputs);
    if (!spinUntil([&] { return preview.loads() >= 1; })) {
        state.SkipWithError("the preview did not load");
        return;
    }
    int edit = 0;
    for (auto _ : state) {
        // The user typed: the editor's text differs from what was loaded.
        inputs.mainDocumentContent = std::make_shared<const std::string>(base + "<!-- edit " + std::to_string(++edit) +
                                                                         " -->");
        preview.capture.clear();
        const int before = preview.loads();
        const auto start = Clock::now();
        preview.view->update(inputs);
        if (!spinUntil([&] { return preview.loads() > before; }) ||
            !waitForPaint(preview.view->coordinator()->webView())) {
            state.SkipWithError("the preview did not reload");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(BM_Reload100KB)
    ->Name("preview_html/Reload100KB")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

void BM_BareWebView5MB(benchmark::State& state) {
    if (!displayReady()) {
        state.SkipWithError("no display");
        return;
    }
    const auto file = writePage("big.html", 5 << 20);
    const std::string uri = "file://" + file.string();
    for (auto _ : state) {
        auto window = std::make_unique<Gtk::Window>();
        window->set_default_size(1000, 800);
        auto* web = WEBKIT_WEB_VIEW(webkit_web_view_new());
        gtk_window_set_child(window->gobj(), GTK_WIDGET(web));
        window->present();
        spinUntil([&] { return window->get_mapped(); });
        bool finished = false;
        g_signal_connect(web, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                             if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
                         }),
                         &finished);
        const auto start = Clock::now();
        webkit_web_view_load_uri(web, uri.c_str());
        if (!spinUntil([&] { return finished; }) || !waitForPaint(web)) {
            state.SkipWithError("the page did not load");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        g_signal_handlers_disconnect_by_data(web, &finished);
    }
}
BENCHMARK(BM_BareWebView5MB)
    ->Name("preview_html/BareWebView5MB")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace

} // namespace previewHtmlBench
