// The reading chrome and window drops: one scroll event of an eligible lone window (the state
// machine and at most one change of the chrome's visibility), and the sorting of a drop of
// 1,000 files including the reads of their content types (page cache warm).
#include "documents/PenvarroDocument.h"
#include "ScriptedAlertPresenter.h"
#include "platform/Defaults.h"
#include "platform/gtk/TabGroupManager.h"
#include "state/AppState.h"
#include "state/WindowRegistry.h"
#include "windows/ChromeAutoHide.h"
#include "windows/PenvarroWindowController.h"
#include "windows/WindowContentViewController.h"
#include "windows/WindowDrop.h"
#include "ScriptedWindowContext.h"

#include <benchmark/benchmark.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace windowsChromeBench {

using namespace penvarro;

namespace {

// A lone window with a file, ready, with a toolbar of eight items.
class BenchWindow : public windows::NativeChromeHost {
public:
    std::vector<std::string> ids{"com.penvarro.ToolbarItem.toggleSidebar", "com.penvarro.ToolbarItem.htmlDisplayMode",
                                 "com.penvarro.ToolbarItem.navigateBack",  "com.penvarro.ToolbarItem.navigateForward",
                                 "com.penvarro.ToolbarItem.toggleDiff",    "com.penvarro.ToolbarItem.readingMode",
                                 "com.penvarro.ToolbarItem.newDocument",   "com.penvarro.ToolbarItem.moreMenu"};
    // One flag per entry of ids, so the 8 must follow the number of identifiers above.
    std::vector<bool> hidden = std::vector<bool>(8, false);
    bool titleHidden = false;
    // The callback last passed to scheduleReadiness. It is empty until then, and calling an empty
    // std::function throws.
    std::function<void()> ready;

    bool autoHideSettingOn() const override { return true; }
    bool isAlone() const override { return true; }
    bool showsFile() const override { return true; }
    bool isPDFInDarkAppearance() const override { return false; }
    model::PDFDarkModePreference pdfDarkModePreference() const override {
        return model::PDFDarkModePreference::appDefault;
    }
    bool hasWindowAndToolbar() const override { return true; }
    std::vector<std::string> toolbarItemIdentifiers() const override { return ids; }
    void setToolbarItemsHidden(const std::vector<bool>& flags) override { hidden = flags; }
    bool isSidebarVisible() const override { return false; }
    void setTitleChromeHidden(bool h) override { titleHidden = h; }
    void refreshToolbar() override {}
    // Reports success without attaching anything; the benchmarks feed events straight to the state
    // machine.
    bool attachEventControllers() override { return true; }
    void detachEventControllers() override {}
    // Drops the delay and keeps the callback, so a benchmark can call it at once without running a
    // main loop.
    void scheduleReadiness(std::chrono::milliseconds, std::function<void()> r) override { ready = std::move(r); }
    void cancelReadiness() override {}
};

// The static initialiser runs on the first call only, and later calls get the same answer, a
// failure included. gtk_init_check returns false where gtk_init would end the process, which lets
// a benchmark be skipped when there is no display. The C call does not set up gtkmm's own
// wrappers, hence the second initialisation.
bool chromeDisplayReady() {
    static const bool ok = [] {
        if (!gtk_init_check()) return false;
        Gtk::init_gtkmm_internals();
        return true;
    }();
    return ok;
}

// Runs the main loop until the condition holds, or returns false after the timeout. The iteration
// must not block: with no event pending, a blocking one could sleep past the deadline without
// checking it. A condition that already holds returns true without running the loop.
bool spin(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
    }
    return true;
}

// A real lone document window (run under xvfb-run): each timed scroll event hides its toolbar
// items and title; a pointer move to the top (not timed) shows them again.
void BM_ChromeScrollEvent(benchmark::State& state) {
    if (!chromeDisplayReady()) return state.SkipWithError("no display (run under xvfb-run)");
    const auto folder = std::filesystem::temp_directory_path() / ("penvarro-bench-chrome-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    {
        // This block ends before the folder is removed, so its locals are released first. Their
        // order matters too: options keeps a pointer to defaults, and locals are destroyed in
        // reverse order, so defaults outlives appState.
        platform::Defaults defaults(folder / "defaults.json");
        state::AppState::Options options;
        options.defaults = &defaults;
        state::AppState appState(options);
        state::WindowRegistry registry;
        platform::gtk::TabGroupManager groups;
        auto context = windows::scriptedWindowContext(appState, registry, groups, defaults);
        // An empty box stands in for the detail pane, so no real pane adds to the measured time.
        context.makeDetailPane = [](const std::shared_ptr<state::WindowState>&, state::AppState&) -> Gtk::Widget* {
            return Gtk::make_managed<Gtk::Box>();
        };
        documents::PenvarroDocumentServices services;
        services.alerts = std::make_shared<documents::ScriptedAlertPresenter>();
        auto path = folder / "long.md";
        // The temporary stream closes at the end of this statement, so the text is written out
        // before the document is given the path.
        std::ofstream(path) << "# Long\n";
        auto document = documents::PenvarroDocument::create(services);
        document->setFileURL(platform::FileURL::fromPath(path));
        auto window = windows::PenvarroWindowController::makeWindowControllers(document, context);
        window->present();
        if (!spin([&] { return window->nativeChrome().state().autoHideReady; })) {
            return state.SkipWithError("the window did not become ready");
        }
        window->refreshToolbar();
        window->handleEditorScrollTop(120);
        for (auto _ : state) {
            window->nativeChrome().handleScrollEvent({0, 6, false, true});
            state.PauseTiming();
            // Without this check, a chrome that stayed visible would yield a time for an event
            // that hid nothing. SkipWithError does not leave the loop by itself, hence the break.
            if (!window->nativeChrome().state().isHidden) {
                state.SkipWithError("the chrome did not hide");
                break;
            }
            // The move to 10 reveals the chrome; the move to 400 takes the pointer away from the
            // top again before the next timed scroll.
            window->nativeChrome().handlePointerEvent({10, true});
            window->nativeChrome().handlePointerEvent({400, true});
            state.ResumeTiming();
        }
        // Reached after the break as well, while the window and everything it was built from still
        // exist.
        window->nativeChrome().tearDown();
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_ChromeScrollEvent);

// The state machine alone (no widgets): each event hides, a pointer move (not timed) reveals.
void BM_ChromeScrollEvent_StateOnly(benchmark::State& state) {
    BenchWindow window;
    windows::NativeChromeAutoHide autoHide(window);
    // reset() has to come before ready(), which can be called only once scheduleReadiness has
    // stored a callback.
    autoHide.reset();
    window.ready();
    autoHide.handleEditorScrollTop(120);
    for (auto _ : state) {
        autoHide.handleScrollEvent({0, 6, false});
        benchmark::DoNotOptimize(autoHide.state().isHidden);
        state.PauseTiming();
        autoHide.handlePointerEvent({10});
        autoHide.handlePointerEvent({400});
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ChromeScrollEvent_StateOnly);

// A scroll event that changes nothing (the chrome already hidden).
void BM_ChromeScrollEvent_WhileHidden(benchmark::State& state) {
    BenchWindow window;
    windows::NativeChromeAutoHide autoHide(window);
    autoHide.reset();
    window.ready();
    autoHide.handleEditorScrollTop(120);
    // Hides the chrome once before timing. Nothing in the loop reveals it, so the timer never
    // needs pausing.
    autoHide.handleScrollEvent({0, 6, false});
    for (auto _ : state) {
        autoHide.handleScrollEvent({0, 6, false});
        benchmark::DoNotOptimize(autoHide.state().armedByUserScroll);
    }
}
BENCHMARK(BM_ChromeScrollEvent_WhileHidden);

// 1,000 files: Markdown, plain text and PNG images, read once before timing.
struct DropFolder {
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("penvarro-bench-drop-" + std::to_string(getpid()));
    std::vector<std::string> uris;

    DropFolder() {
        std::filesystem::create_directories(folder);
        // The length is given because the bytes contain zeros: built from the pointer alone, the
        // string would end at the first of them.
        const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89", 33);
        for (int i = 0; i < 1000; ++i) {
            // Multiples of ten become PNGs, odd numbers Markdown and the other even numbers text:
            // 0 gives .png, 1 .md, 2 .txt. That makes 100, 500 and 400 files.
            const char* ext = i % 10 == 0 ? ".png" : (i % 2 ? ".md" : ".txt");
            auto path = folder / ("file-" + std::to_string(i) + ext);
            std::ofstream(path, std::ios::binary) << (i % 10 == 0 ? png : "# Heading\n\nSome text.\n");
            uris.push_back("file://" + path.string());
        }
    }
    ~DropFolder() {
        // With an error code, remove_all reports a failed deletion instead of throwing; an
        // exception leaving a destructor would end the program.
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
};

void BM_DropSort1000Files(benchmark::State& state) {
    DropFolder files;
    // file-1.md is itself among the dropped files, since number 1 gets the .md extension.
    windows::WindowDropDestination destination{
        platform::FileURL::fromPath(files.folder / "file-1.md"), true, false, {}};
    // Warm the page cache and the type database.
    benchmark::DoNotOptimize(windows::sortDroppedURLs(windows::acceptedDropURIs(files.uris), destination));
    for (auto _ : state) {
        // What the drop target keeps, then the sorting of it (each reads the types).
        auto kept = windows::acceptedDropURIs(files.uris);
        auto plan = windows::sortDroppedURLs(kept, destination);
        benchmark::DoNotOptimize(plan);
    }
    // A plain value, not a rate: the reported time covers the whole drop of 1,000 files.
    state.counters["files"] = static_cast<double>(files.uris.size());
}
BENCHMARK(BM_DropSort1000Files)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace windowsChromeBench
