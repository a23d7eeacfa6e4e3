/*
 * Measures how long a tracker takes to deliver the committed text of a 1 MB file after a switch,
 * next to a bare git show of the same size. The tracker's results arrive through the GLib main
 * loop, so the benchmark turns that loop itself until the state it waits for appears. Set-up is
 * finished on a small file first, which leaves only the switches in the timed loop.
 */
#include "git/CurrentFileGitTracker.h"
#include "git/GitServiceRegistry.h"
#include "git_bench_support.h"

#include <glib.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace gitTrackerBench {

using namespace penvarro::git;
using penvarro::platform::FileURL;
namespace fs = std::filesystem;

namespace {

// 10,000 committed files in 100 folders plus two committed 1 MB files, big1.md and big2.md.
const fs::path& trackerRepository() {
    static const fs::path path = [] {
        std::string templ = (fs::temp_directory_path() / "penvarro-bench-tracker-XXXXXX").string();
        if (!mkdtemp(templ.data())) std::abort();
        fs::path root(templ);
        for (int d = 0; d < 100; ++d) {
            fs::path dir = root / ("folder" + std::to_string(d));
            fs::create_directories(dir);
            for (int f = 0; f < 100; ++f)
                std::ofstream(dir / ("note" + std::to_string(f) + ".md")) << "line " << f << "\n";
        }
        // Both files get the same bytes, so it makes no difference to the amount of text which one
        // is read.
        for (const char* name : {"big1.md", "big2.md"}) {
            std::ofstream out(root / "folder0" / name);
            std::string line(63, 'x');
            line += '\n';
            // Each line is 63 letters and a newline: 64 × 16,384 = 1,048,576 bytes, exactly the 1
            // << 20 that both benchmarks check for.
            for (int i = 0; i < 16384; ++i) out << line; // 1 MiB
        }
        std::string git = "git -C '" + templ + "' -c user.name=Bench -c user.email=bench@example.com ";
        if (std::system((git + "init -q -b main && " + git + "add -A && " + git + "commit -q -m base").c_str()) != 0) {
            std::abort();
        }
        std::atexit([] { fs::remove_all(trackerRepository()); });
        return root;
    }();
    return path;
}

// The condition is tested before the first turn, so one that already holds returns at once. Each
// turn sleeps until a main loop source is ready, and the deadline is looked at between turns.
template <class Done>
bool spinUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        g_main_context_iteration(nullptr, TRUE);
    }
    return true;
}

} // namespace

// From the switch of the current file until the 1 MB file's committed text is published,
// inside a repository whose service is already set up (as when the user moves between files).
static void BM_TrackerSwitchCommittedText1MB(benchmark::State& state) {
    const fs::path root = trackerRepository();
    GitServiceRegistry registry;
    CurrentFileGitTracker::Options options;
    // The options take a plain pointer, so registry is declared before tracker and still exists
    // when the tracker is torn down.
    options.registry = &registry;
    options.temporaryDirectories = std::vector<fs::path>{}; // the repository lies in /tmp
    auto tracker = CurrentFileGitTracker::create(std::move(options));
    const FileURL files[2] = {FileURL(root / "folder0" / "big1.md"), FileURL(root / "folder0" / "big2.md")};
    tracker->update(FileURL(root / "folder0" / "note0.md"));
    // state() can be null at first, hence the check before revision().
    if (!spinUntil([&] { return tracker->state() && tracker->state()->revision() >= 1; })) {
        state.SkipWithError("no state");
        return;
    }
    // Launches made during set-up are left out of the counter by taking the starting value here.
    // With 40 launches over 40 switches it would show 1.
    const auto launches = gitLaunchCount();
    int i = 0;
    for (auto _ : state) {
        // Alternating between two files makes every update a real switch: big1.md, big2.md, then
        // big1.md again.
        const FileURL& file = files[i++ % 2];
        tracker->update(file);
        // The file is compared as well as the revision, because the previous file's state may
        // still be in place and would pass the revision test alone.
        bool ok = spinUntil([&] {
            const auto& s = tracker->state();
            return s && s->fileURL() == file && s->revision() >= 1;
        });
        if (!ok || !tracker->state()->headContent() || tracker->state()->headContent()->size() != (1u << 20)) {
            state.SkipWithError("committed text missing");
            break;
        }
    }
    // One git run per switch: no status, no detection.
    state.counters["gitRunsPerSwitch"] = static_cast<double>(gitLaunchCount() - launches) /
                                         static_cast<double>(state.iterations());
    tracker->teardown();
}
BENCHMARK(BM_TrackerSwitchCommittedText1MB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The lower bound for the switch above: one git process and the transfer of the text through a
// pipe. The output is not trimmed, so its size must match the committed file to the byte.
static void BM_GitShow1MB(benchmark::State& state) {
    const std::string root = trackerRepository().string();
    for (auto _ : state) {
        auto out = bareGitRun(root, {"show", "HEAD:folder0/big1.md"});
        if (!out || out->size() != (1u << 20)) state.SkipWithError("git show failed");
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_GitShow1MB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace gitTrackerBench
