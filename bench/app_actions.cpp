// The menu commands' window refresh under a real display (run penvarro_bench under xvfb-run):
// refreshAllWindows with 20 document windows open as tabs of one top-level, each with its
// toolbar, as after a View command.
#include "app/MenuActions.h"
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

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace appActionsBench {

using namespace penvarro;

namespace {

// The probe runs once, on the first call, and the static keeps its answer for later ones.
// gtk_init_check returns false without a display, where gtk_init would end the process, so the
// benchmark can be skipped. It sets up GTK alone: gtkmm needs its own call before the first of its
// widgets is made.
bool actionsDisplayReady() {
    static const bool ok = [] {
        if (!gtk_init_check()) return false;
        Gtk::init_gtkmm_internals();
        return true;
    }();
    return ok;
}

// Passing FALSE makes an iteration return at once when nothing is ready, so this does not wait for
// a timer or event still to come. The repeated rounds pick up sources that become ready just after
// an earlier round found none.
void drainMainLoop() {
    for (int round = 0; round < 20; ++round) {
        while (g_main_context_iteration(nullptr, FALSE)) {}
    }
}

void BM_RefreshAllWindows20Tabs(benchmark::State& state) {
    if (!actionsDisplayReady()) return state.SkipWithError("no display (run under xvfb-run)");
    const auto folder = std::filesystem::temp_directory_path() / ("penvarro-bench-actions-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    {
        // The inner block makes all of this go before the folder is removed. Locals are destroyed
        // in reverse order, so defaults, which the app state's options point to, goes last.
        platform::Defaults defaults(folder / "defaults.json");
        state::AppState::Options options;
        options.defaults = &defaults;
        state::AppState appState(options);
        state::WindowRegistry registry;
        platform::gtk::TabGroupManager groups;
        auto context = windows::scriptedWindowContext(appState, registry, groups, defaults);
        // A light detail pane: the refresh touches the toolbars, not the editors.
        context.makeDetailPane = [](const std::shared_ptr<state::WindowState>&, state::AppState&) -> Gtk::Widget* {
            return Gtk::make_managed<Gtk::Label>("pane");
        };
        std::vector<std::shared_ptr<windows::PenvarroWindowController>> controllers;
        for (int i = 0; i < 20; ++i) {
            auto controller = windows::PenvarroWindowController::initPlaceholder(model::SidebarSnapshot::root(),
                                                                                 context);
            // The first window opens the group and the other 19 join through it, so the refresh
            // meets one group of 20.
            if (controllers.empty()) {
                controller->showInNewGroup();
            } else {
                controller->joinAsTab(*controllers.front());
            }
            controller->present();
            controllers.push_back(controller);
        }
        drainMainLoop();

        app::MenuActions::Ports ports;
        ports.appState = &appState;
        ports.registry = &registry;
        ports.view.refreshToolbar = [](state::WindowStateOwner& owner) {
            if (auto* window = dynamic_cast<windows::PenvarroWindowController*>(&owner)) window->refreshToolbar();
        };
        auto actions = app::MenuActions::create(std::move(ports));
        for (auto _ : state) actions->view().refreshAllWindows();
        state.counters["windows"] = double(registry.controllers().size());

        for (const auto& controller : controllers) registry.unregisterController(*controller);
        // Dropping these references and then turning the loop lets queued teardown run while the
        // registry, the groups and the app state still exist.
        controllers.clear();
        drainMainLoop();
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_RefreshAllWindows20Tabs)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace appActionsBench
