// The document toolbar under a real display (run penvarro_bench under xvfb-run): one
// refreshToolbar of a shown window (the run-time item syncs, validation of every item and the
// More menu update), and of a window that is a background tab (returns at once).
#include "documents/PenvarroDocument.h"
#include "ScriptedAlertPresenter.h"
#include "platform/Defaults.h"
#include "platform/gtk/TabGroupManager.h"
#include "state/AppState.h"
#include "state/WindowRegistry.h"
#include "windows/PenvarroWindowController.h"
#include "windows/WindowContentViewController.h"
#include "ScriptedWindowContext.h"

#include <benchmark/benchmark.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace windowsToolbarBench {

using namespace penvarro;

namespace {

bool toolbarDisplayReady() {
    static const bool ok = [] {
        if (!gtk_init_check()) return false;
        Gtk::init_gtkmm_internals();
        return true;
    }();
    return ok;
}

void settle() {
    while (g_main_context_iteration(nullptr, FALSE)) {}
}

// Two tabs of Markdown files in one top-level; the first is selected.
struct ToolbarFixture {
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("penvarro-bench-toolbar-" + std::to_string(getpid()));
    std::unique_ptr<platform::Defaults> defaults;
    std::unique_ptr<state::AppState> appState;
    state::WindowRegistry registry;
    platform::gtk::TabGroupManager groups;
    std::vector<std::shared_ptr<documents::PenvarroDocument>> documents;
    std::vector<std::shared_ptr<windows::PenvarroWindowController>> controllers;

    ToolbarFixture() {
        std::filesystem::create_directories(folder);
        defaults = std::make_unique<platform::Defaults>(folder / "defaults.json");
        state::AppState::Options options;
        options.defaults = defaults.get();
        appState = std::make_unique<state::AppState>(options);
        auto context = windows::scriptedWindowContext(*appState, registry, groups, *defaults);
        // An empty detail pane: the toolbar is measured, not the editor.
        context.makeDetailPane = [](const std::shared_ptr<state::WindowState>&, state::AppState&) -> Gtk::Widget* {
            return Gtk::make_managed<Gtk::Box>();
        };
        documents::PenvarroDocumentServices services;
        services.alerts = std::make_shared<documents::ScriptedAlertPresenter>();
        for (int i = 0; i < 2; ++i) {
            auto path = folder / ("note-" + std::to_string(i) + ".md");
            std::ofstream(path) << "# Note " << i << "\n";
            auto document = documents::PenvarroDocument::create(services);
            document->setFileURL(platform::FileURL::fromPath(path));
            auto controller = windows::PenvarroWindowController::makeWindowControllers(document, context);
            if (controllers.empty()) {
                controller->present();
            } else {
                controller->joinAsTab(*controllers.front());
            }
            documents.push_back(document);
            controllers.push_back(controller);
        }
        controllers.front()->present();
        settle();
    }

    ~ToolbarFixture() {
        controllers.clear();
        settle();
        if (defaults) defaults->flush(); // written in the background: before its folder goes
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

void BM_RefreshToolbar(benchmark::State& state) {
    if (!toolbarDisplayReady()) return state.SkipWithError("no display (run under xvfb-run)");
    ToolbarFixture fixture;
    auto& window = *fixture.controllers.front();
    for (auto _ : state) window.refreshToolbar();
}
BENCHMARK(BM_RefreshToolbar)->Unit(benchmark::kMicrosecond);

void BM_RefreshToolbar_BackgroundTab(benchmark::State& state) {
    if (!toolbarDisplayReady()) return state.SkipWithError("no display (run under xvfb-run)");
    ToolbarFixture fixture;
    auto& window = *fixture.controllers.back();
    for (auto _ : state) window.refreshToolbar();
}
BENCHMARK(BM_RefreshToolbar_BackgroundTab)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace windowsToolbarBench
