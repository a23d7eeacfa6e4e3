// The tooltip panel under a real display (run penvarro_bench under xvfb-run): a warm show,
// from the request until the frame that draws the moved tooltip, against a bare popover of the
// same label from popup() to its first drawn frame; a cold show (the 0.3 s delay plus at most a
// frame); and one cycle of the timing state machine on its own.
#include "settings/TooltipContent.h"
#include "settings/TooltipPanel.h"
#include "settings/TooltipTiming.h"

#include <benchmark/benchmark.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <chrono>
#include <memory>

namespace settingsTooltipBench {

using namespace penvarro;

namespace {

using Clock = std::chrono::steady_clock;

bool tooltipDisplayReady() {
    static const bool ok = [] {
        if (!gtk_init_check()) return false;
        Gtk::init_gtkmm_internals();
        return true;
    }();
    return ok;
}

// Turns the main loop until `done`, or gives up after `limit`.
template <class Done>
bool turnUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) return false;
        g_main_context_iteration(nullptr, TRUE);
    }
    return true;
}

// Waits for the next frame `widget`'s surface draws; returns when it was drawn.
Clock::time_point nextDrawnFrame(Gtk::Widget& widget) {
    auto clock = widget.get_frame_clock();
    if (!clock) return Clock::now();
    struct Painted {
        bool painted = false;
        Clock::time_point at;
    } state;
    // gtkmm 4.8 does not wrap "after-paint".
    const gulong handler = g_signal_connect(clock->gobj(), "after-paint",
                                            G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                                                auto* painted = static_cast<Painted*>(data);
                                                painted->painted = true;
                                                painted->at = Clock::now();
                                            }),
                                            &state);
    clock->request_phase(Gdk::FrameClock::Phase::PAINT);
    turnUntil([&] { return state.painted; });
    g_signal_handler_disconnect(clock->gobj(), handler);
    return state.painted ? state.at : Clock::now();
}

// A window with two buttons the tooltips point at.
struct TooltipFixture {
    Gtk::Window window;
    Gtk::Button* first = Gtk::make_managed<Gtk::Button>("Back");
    Gtk::Button* second = Gtk::make_managed<Gtk::Button>("Forward");
    std::chrono::nanoseconds now{std::chrono::seconds(100)};
    std::unique_ptr<settings::TooltipPanel> panel;

    TooltipFixture() {
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
        row->set_margin_top(20);
        row->set_margin_start(20);
        row->append(*first);
        row->append(*second);
        window.set_default_size(600, 300);
        window.set_child(*row);
        window.present();
        turnUntil([&] { return second->get_mapped() && second->get_width() > 0; });
        panel = std::make_unique<settings::TooltipPanel>([this] { return now; });
    }
    ~TooltipFixture() {
        panel.reset();
        window.destroy();
    }

    void show(Gtk::Button& anchor, const std::string& label) {
        const editor::EditorRect rect{0, 0, double(anchor.get_width()), double(anchor.get_height())};
        panel->show(label, {model::AppShortcut::navigateBack}, anchor, rect, &anchor);
    }
};

TooltipFixture* fixture() {
    static TooltipFixture* shared = new TooltipFixture(); // kept for the run: GTK tears down itself
    return shared;
}

void BM_WarmShow(benchmark::State& state) {
    if (!tooltipDisplayReady()) {
        state.SkipWithError("no display");
        return;
    }
    auto& f = *fixture();
    f.show(*f.first, "Back");
    if (!turnUntil([&] { return f.panel->popover()->get_mapped(); })) {
        state.SkipWithError("the tooltip did not show");
        return;
    }
    nextDrawnFrame(*f.panel->popover());
    bool toSecond = true;
    for (auto _ : state) {
        auto& anchor = toSecond ? *f.second : *f.first;
        const std::string label = toSecond ? "Forward" : "Back";
        const auto start = Clock::now();
        f.panel->hide();
        f.show(anchor, label);
        // The label is the content's first child.
        turnUntil([&] {
            auto* shown = dynamic_cast<Gtk::Label*>(f.panel->content().get_first_child());
            return shown && shown->get_text().raw() == label;
        });
        const auto drawn = nextDrawnFrame(*f.panel->popover());
        state.SetIterationTime(std::chrono::duration<double>(drawn - start).count());
        toSecond = !toSecond;
    }
    f.panel->hide();
    turnUntil([&] { return !f.panel->popover()->get_mapped(); });
}
BENCHMARK(BM_WarmShow)
    ->Name("settings_tooltip/WarmShow")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

void BM_BarePopover(benchmark::State& state) {
    if (!tooltipDisplayReady()) {
        state.SkipWithError("no display");
        return;
    }
    auto& f = *fixture();
    Gtk::Popover popover;
    Gtk::Label label("Forward");
    popover.set_child(label);
    popover.set_has_arrow(false);
    popover.set_autohide(false);
    popover.set_can_target(false);
    popover.set_parent(f.window);
    bool toSecond = true;
    for (auto _ : state) {
        auto& anchor = toSecond ? *f.second : *f.first;
        double x = 0, y = 0;
        anchor.translate_coordinates(f.window, 0, 0, x, y);
        popover.set_pointing_to(Gdk::Rectangle(int(x), int(y), anchor.get_width(), anchor.get_height()));
        label.set_text(toSecond ? "Forward" : "Back");
        const auto start = Clock::now();
        popover.popup();
        const auto drawn = nextDrawnFrame(popover);
        state.SetIterationTime(std::chrono::duration<double>(drawn - start).count());
        popover.popdown();
        turnUntil([&] { return !popover.get_mapped(); });
        toSecond = !toSecond;
    }
    popover.unparent();
}
BENCHMARK(BM_BarePopover)
    ->Name("settings_tooltip/BarePopover")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

void BM_ColdShow(benchmark::State& state) {
    if (!tooltipDisplayReady()) {
        state.SkipWithError("no display");
        return;
    }
    auto& f = *fixture();
    for (auto _ : state) {
        f.panel->hide();
        turnUntil([&] { return !f.panel->popover()->get_mapped(); });
        f.now += std::chrono::seconds(1); // long after the last dismissal: cold
        const auto start = Clock::now();
        f.show(*f.first, "Back");
        turnUntil([&] { return f.panel->popover()->get_mapped(); });
        const auto drawn = nextDrawnFrame(*f.panel->popover());
        state.SetIterationTime(std::chrono::duration<double>(drawn - start).count());
    }
    f.panel->hide();
    turnUntil([&] { return !f.panel->popover()->get_mapped(); });
}
BENCHMARK(BM_ColdShow)
    ->Name("settings_tooltip/ColdShow")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// show → present → hide → end of the fade, on a clock that does not move.
void BM_TimingStep(benchmark::State& state) {
    settings::TooltipTiming timing([] { return std::chrono::nanoseconds(0); });
    const int owner = 0;
    for (auto _ : state) {
        auto presentation = timing.show(&owner);
        benchmark::DoNotOptimize(timing.present(presentation.request));
        auto dismissal = timing.hide();
        benchmark::DoNotOptimize(timing.fadeOutEnded(dismissal.generation));
    }
}
BENCHMARK(BM_TimingStep)->Name("settings_tooltip/TimingStep");

} // namespace

} // namespace settingsTooltipBench
