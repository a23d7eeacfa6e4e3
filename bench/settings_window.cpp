// The settings window in a real display (run penvarro_bench under xvfb-run; they skip without
// one):
// - settings_window/FirstOpen: a new settings window as the program opens it (its five pages,
//   the real pane it opens on made), from the controller's construction to the first frame of
//   the shown pane, against
//   settings_window/StandInPanes (the same window, header switcher and stack with a labelled
//   page per pane; run both in one invocation). The first open of the process (styles, icons
//   and fonts loaded for the first time) is reported apart as cold_ms.
// - settings_window/ShowGeneralSlowManager: the General pane shown with a desktop whose
//   default-application answers take 2 s: the time to show it, the longest main-loop dispatch
//   while showing it and while the answer is awaited, and when the rows show the statuses.
#include "cli/DefaultApplicationManaging.h"
#include "cli/DefaultEditorService.h"
#include "platform/Defaults.h"
#include "settings/DefaultEditorRow.h"
#include "settings/GeneralSettingsView.h"
#include "settings/PenvarroSettingsPane.h"
#include "settings/SettingsWindowController.h"
#include "gtk_bench_support.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace settingsWindowBench {

using namespace penvarro;
using namespace penvarro::settings;

namespace {

using namespace penvarro::bench;

const std::filesystem::path& scratch() {
    static const std::filesystem::path folder = makeScratchFolder("penvarro-bench-settings");
    return folder;
}

// The window as it was before the panes existed: the same header switcher over the same stack,
// a heading and a line per pane.
struct StandInWindow {
    Gtk::Window window_;
    Gtk::HeaderBar header;
    Gtk::StackSwitcher switcher;
    Gtk::Stack stack;
    StandInWindow() {
        window_.set_resizable(false);
        window_.set_hide_on_close(true);
        stack.set_hhomogeneous(false);
        stack.set_vhomogeneous(false);
        stack.set_interpolate_size(true);
        stack.set_size_request(SettingsWindowController::minimumWidth, SettingsWindowController::minimumHeight);
        stack.set_transition_type(Gtk::StackTransitionType::CROSSFADE);
        for (const auto& item : settingsPaneItems()) {
            auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
            box->set_margin(24);
            box->set_valign(Gtk::Align::START);
            auto* heading = Gtk::make_managed<Gtk::Label>(std::string(item.label));
            heading->add_css_class("title-2");
            heading->set_xalign(0);
            auto* body = Gtk::make_managed<Gtk::Label>("The " + std::string(item.label) + " settings appear here.");
            body->set_xalign(0);
            body->set_wrap(true);
            box->append(*heading);
            box->append(*body);
            auto page = stack.add(*box, std::string(item.identifier), std::string(item.label));
            page->set_icon_name(std::string(item.iconName));
        }
        switcher.set_stack(stack);
        header.set_title_widget(switcher);
        window_.set_titlebar(header);
        window_.set_child(stack);
        window_.set_title("General");
    }
    void showWindow() { window_.present(); }
    Gtk::Window& window() { return window_; }
};

// Each iteration a new window in a new defaults store, opened and painted, then destroyed.
// The first open of the process is kept apart: it loads the theme, icons and fonts.
template <class Make>
void measureOpens(benchmark::State& state, Make&& make) {
    int iteration = 0;
    double coldMs = -1;
    for (auto _ : state) {
        const auto defaultsFile = scratch() / ("defaults-" + std::to_string(iteration++) + ".json");
        platform::Defaults defaults(defaultsFile);
        const auto start = Clock::now();
        auto window = make(defaults);
        window->showWindow();
        if (!waitForFirstFrame(window->window())) return state.SkipWithError("the window never painted");
        const double elapsed = msSince(start);
        state.SetIterationTime(elapsed / 1000);
        window->window().destroy();
        window.reset();
        settle();
        if (coldMs < 0) coldMs = elapsed;
    }
    state.counters["cold_ms"] = coldMs;
}

// Whichever of the two runs first in a process pays for the theme: a throwaway window first.
void warmOnce() {
    static const bool warmed = [] {
        Gtk::Window window;
        window.present();
        waitForFirstFrame(window);
        window.destroy();
        settle();
        return true;
    }();
    (void)warmed;
}

void BM_FirstOpen(benchmark::State& state) {
    if (!displayReady()) return state.SkipWithError("no display (run under xvfb-run)");
    warmOnce();
    measureOpens(state, [](platform::Defaults& defaults) {
        SettingsWindowContext context;
        context.defaults = &defaults;
        return std::make_unique<SettingsWindowController>(context);
    });
}
BENCHMARK(BM_FirstOpen)
    ->Name("settings_window/FirstOpen")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

void BM_StandInPanes(benchmark::State& state) {
    if (!displayReady()) return state.SkipWithError("no display (run under xvfb-run)");
    warmOnce();
    measureOpens(state, [](platform::Defaults&) { return std::make_unique<StandInWindow>(); });
}
BENCHMARK(BM_StandInPanes)
    ->Name("settings_window/StandInPanes")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// A desktop whose every default-application answer takes `delay` (as GIO's first scan of every
// .desktop file can), in the background where the service asks.
class SlowDesktop final : public cli::DefaultApplicationManaging {
public:
    explicit SlowDesktop(std::chrono::milliseconds delay) : delay_(delay) {}
    bool knowsType(const std::string&) override { return true; }
    std::optional<cli::ApplicationInfo> defaultApplication(const std::string&) override {
        if (!waited_.exchange(true)) std::this_thread::sleep_for(delay_);
        return cli::ApplicationInfo{"org.example.Other", "Other Editor"};
    }
    bool hasApplication(const std::string&) override { return true; }
    std::optional<std::string> setDefaultApplication(const std::string&, const std::string&) override {
        return std::nullopt;
    }

private:
    std::chrono::milliseconds delay_;
    std::atomic<bool> waited_{false};
};

// The category rows appear once the statuses are there.
bool rowsShowStatuses(Gtk::Widget& root) {
    int rows = 0;
    std::function<void(Gtk::Widget&)> visit = [&](Gtk::Widget& widget) {
        if (dynamic_cast<DefaultEditorRow*>(&widget) && widget.get_mapped()) ++rows;
        for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) visit(*child);
    };
    visit(root);
    return rows > 0;
}

void BM_ShowGeneralSlowManager(benchmark::State& state) {
    if (!displayReady()) return state.SkipWithError("no display (run under xvfb-run)");
    warmOnce();
    double longestMs = 0;
    double waitingMs = 0;
    double statusesMs = 0;
    int iteration = 0;
    for (auto _ : state) {
        platform::Defaults defaults(scratch() / ("general-" + std::to_string(iteration++) + ".json"));
        auto desktop = std::make_shared<SlowDesktop>(std::chrono::milliseconds(2000));
        GeneralSettingsView::Services services;
        services.defaultEditor = std::make_shared<cli::DefaultEditorService>(desktop);
        Gtk::Window window;
        const auto start = Clock::now();
        auto* view = Gtk::make_managed<GeneralSettingsView>(defaults, std::move(services));
        window.set_child(*view);
        window.present();
        double longest = 0;
        if (!spinUntilTimed([&] { return view->get_mapped(); }, std::chrono::seconds(30), &longest))
            return state.SkipWithError("the pane never showed");
        // Shown: its first frame painted.
        GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
        bool painted = false;
        const gulong handler = g_signal_connect_after(
            clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, bool* done) { *done = true; }), &painted);
        const bool shown = spinUntilTimed([&] { return painted; }, std::chrono::seconds(30), &longest);
        g_signal_handler_disconnect(clock, handler);
        if (!shown) return state.SkipWithError("the pane never painted");
        const double shownMs = msSince(start);
        // While the desktop takes its 2 s: the loop must answer all along.
        double waiting = 0;
        if (!spinUntilTimed([&] { return rowsShowStatuses(*view); }, std::chrono::seconds(30), &waiting))
            return state.SkipWithError("the statuses never showed");
        statusesMs = msSince(start);
        longestMs = std::max(longestMs, longest);
        waitingMs = std::max(waitingMs, waiting);
        state.SetIterationTime(shownMs / 1000);
        window.unset_child();
        window.destroy();
        settle();
    }
    // Showing (building the pane, the window's first frame) and then waiting for the answer.
    state.counters["longest_dispatch_showing_ms"] = longestMs;
    state.counters["longest_dispatch_waiting_ms"] = waitingMs;
    state.counters["statuses_shown_ms"] = statusesMs;
}
BENCHMARK(BM_ShowGeneralSlowManager)
    ->Name("settings_window/ShowGeneralSlowManager")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace

} // namespace settingsWindowBench
