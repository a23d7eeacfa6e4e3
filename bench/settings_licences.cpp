// The open-source licences window with a 2 MB licence file (under a display: run penvarro_bench
// under xvfb-run). FirstPiece2MB: from showing the window until the first piece is in the text
// view, and the longest main-thread stretch (a 1 ms heartbeat) while the rest is appended.
// BareTextViewInsert2MB: the same text put into a text view in one set_text, for comparison.
#include "settings/OpenSourceLicensesWindowController.h"

#include <benchmark/benchmark.h>
#include <gtkmm.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <unistd.h>

namespace settingsLicencesBench {

using namespace penvarro;
using Clock = std::chrono::steady_clock;

namespace {

std::string licenceText() {
    std::string text;
    const std::string
        paragraph = "Permission is hereby granted, free of charge, to any person obtaining a copy of this software and "
                    "associated documentation files (the \"Software\"), to deal in the Software without restriction.\n";
    while (text.size() < (2u << 20)) text += paragraph;
    return text;
}

std::filesystem::path licenceFile() {
    static const auto file = [] {
        auto path = std::filesystem::temp_directory_path() / ("penvarro-bench-licences-" + std::to_string(::getpid()));
        std::ofstream(path, std::ios::binary) << licenceText();
        return path;
    }();
    return file;
}

// Counts the longest gap between 1 ms heartbeats while it lives.
struct Heartbeat {
    Clock::time_point last = Clock::now();
    Clock::duration longest{};
    sigc::connection timer;
    Heartbeat() {
        timer = Glib::signal_timeout().connect(
            [this] {
                const auto now = Clock::now();
                longest = std::max(longest, now - last);
                last = now;
                return true;
            },
            1);
    }
    ~Heartbeat() { timer.disconnect(); }
};

bool runUntil(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (Clock::now() > deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
    }
    return true;
}

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void BM_Settings_Licences_FirstPiece2MB(benchmark::State& state) {
    if (!gdk_display_get_default()) {
        state.SkipWithError("needs a display");
        return;
    }
    const auto file = licenceFile();
    double longest = 0;
    for (auto _ : state) {
        settings::OpenSourceLicensesWindowController controller(file);
        // The first piece is the first text put into the view.
        bool firstPiece = false;
        controller.textView().get_buffer()->signal_insert().connect(
            [&](const Gtk::TextBuffer::iterator&, const Glib::ustring&, int) { firstPiece = true; });
        const auto start = Clock::now();
        controller.showWindow();
        if (!runUntil([&] { return firstPiece; })) {
            state.SkipWithError("the first piece never came");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        Heartbeat heartbeat;
        // All of the (ASCII) text in, and the cursor put back at the top, which ends the appending.
        auto buffer = controller.textView().get_buffer();
        const int characters = static_cast<int>(licenceText().size());
        runUntil([&] {
            return buffer->get_char_count() == characters && buffer->get_insert()->get_iter().get_offset() == 0;
        });
        longest = std::max(longest, ms(heartbeat.longest));
        controller.window().close();
        runUntil([&] { return !controller.window().get_visible(); });
    }
    state.counters["longest_stretch_ms"] = longest;
}
BENCHMARK(BM_Settings_Licences_FirstPiece2MB)
    ->Name("settings_licences/FirstPiece2MB")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_Settings_Licences_BareTextViewInsert2MB(benchmark::State& state) {
    if (!gdk_display_get_default()) {
        state.SkipWithError("needs a display");
        return;
    }
    const auto text = licenceText();
    double longest = 0;
    for (auto _ : state) {
        Gtk::Window window;
        Gtk::ScrolledWindow scroller;
        Gtk::TextView view;
        view.set_monospace(true);
        view.set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
        scroller.set_child(view);
        window.set_child(scroller);
        window.set_default_size(720, 560);
        window.present();
        runUntil([&] { return window.get_mapped(); });
        Heartbeat heartbeat;
        const auto start = Clock::now();
        gtk_text_buffer_set_text(view.get_buffer()->gobj(), text.data(), static_cast<int>(text.size()));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // Let the layout that follows run too.
        const auto until = Clock::now() + std::chrono::milliseconds(300);
        runUntil([&] { return Clock::now() > until; });
        longest = std::max(longest, ms(heartbeat.longest));
        window.close();
    }
    state.counters["longest_stretch_ms"] = longest;
}
BENCHMARK(BM_Settings_Licences_BareTextViewInsert2MB)
    ->Name("settings_licences/BareTextViewInsert2MB")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace

} // namespace settingsLicencesBench
