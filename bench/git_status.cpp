/*
 * Measures a status refresh at three depths on one large repository: git alone, the service's
 * whole refresh, and just the handing over of a finished result. Comparing the first two shows
 * what the service adds to git's own time. The repository is built by the first benchmark that
 * asks for it, before its timed loop, and reused by the others.
 */
#include "git/GitStatusComputation.h"
#include "git/GitStatusService.h"
#include "git_bench_support.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace gitStatusBench {

using namespace penvarro::git;
using penvarro::platform::FileURL;
namespace fs = std::filesystem;

namespace {

// 10,000 committed files in 100 folders; 500 of them modified and 500 untracked files added.
const fs::path& statusRepository() {
    static const fs::path path = [] {
        std::string templ = (fs::temp_directory_path() / "penvarro-bench-status-XXXXXX").string();
        if (!mkdtemp(templ.data())) std::abort();
        fs::path root(templ);
        for (int d = 0; d < 100; ++d) {
            fs::path dir = root / ("folder" + std::to_string(d));
            fs::create_directories(dir);
            for (int f = 0; f < 100; ++f)
                std::ofstream(dir / ("note" + std::to_string(f) + ".md")) << "line " << f << "\n";
        }
        // The name and address are passed on the command line so that the commit works on a
        // machine with no Git identity set.
        std::string git = "git -C '" + templ + "' -c user.name=Bench -c user.email=bench@example.com ";
        if (std::system((git + "init -q -b main && " + git + "add -A && " + git + "commit -q -m base").c_str()) != 0) {
            std::abort();
        }
        // This must follow the commit, or the edits would become part of it. Each i picks a
        // different committed file: 250 gives folder50/note2.md. The new text is one byte longer
        // than the old, so the change shows in the file size too. The untracked files spread over
        // ten new folders, 50 in each.
        for (int i = 0; i < 500; ++i) {
            std::ofstream(root / ("folder" + std::to_string(i % 100)) / ("note" + std::to_string(i / 100) + ".md"))
                << "changed\n";
            fs::path fresh = root / ("new" + std::to_string(i % 10)) / ("fresh" + std::to_string(i) + ".md");
            fs::create_directories(fresh.parent_path());
            std::ofstream(fresh) << "new\n";
        }
        std::atexit([] { fs::remove_all(statusRepository()); });
        return root;
    }();
    return path;
}

} // namespace

static void BM_RawGitStatus10k(benchmark::State& state) {
    const std::string root = statusRepository().string();
    for (auto _ : state) {
        auto out = bareGitRun(root, gitStatusArguments());
        if (!out || out->empty()) state.SkipWithError("git failed");
        benchmark::DoNotOptimize(out);
    }
}
// Most of the work happens in the git process, which this thread's CPU time would miss, so wall
// time is used.
BENCHMARK(BM_RawGitStatus10k)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

static void BM_GitStatusRefresh10k(benchmark::State& state) {
    auto service = GitStatusService::create(FileURL(statusRepository(), true));
    // Detection is done once, outside the timing, so the loop measures refreshes alone.
    penvarro::platform::runBlocking(service->detectRepository());
    if (!service->hasRepository()) state.SkipWithError("no repository");
    for (auto _ : state) {
        // refresh only starts the work; the wait on the next line brings its whole length into the
        // measurement.
        service->refresh(GitStatusRefreshReason::manual);
        penvarro::platform::runBlocking(service->waitForRefreshTask());
    }
    // 500 modified and 500 untracked files make 1,000. Had the untracked ones been reported by
    // folder, there would be 510.
    if (service->fileStatuses().size() != 1000) state.SkipWithError("unexpected status count");
    service->stop();
}
BENCHMARK(BM_GitStatusRefresh10k)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Main-thread time of swapping in a finished result: two results that differ in one file
// take turns, so every apply compares, stores and notifies.
static void BM_GitStatusApply10k(benchmark::State& state) {
    FileURL root(statusRepository(), true);
    auto computed = computeGitStatus(root, root, currentProcessEnvironment());
    if (!computed) {
        state.SkipWithError("git failed");
        return;
    }
    GitStatusResult other = *computed;
    // begin() needs at least one entry, which the repository's changed files provide. other is a
    // full copy, so computed keeps its own status for this file.
    other.fileStatuses.begin()->second = GitFileStatus::conflict;
    // Folder statuses derive from the file statuses, so they are rolled up again to agree with the
    // altered file.
    other.directoryStatusesByPath = rollUpDirectoryStatuses(other.fileStatuses, root.path());
    auto service = GitStatusService::create(root);
    bool flip = false;
    for (auto _ : state) {
        // The result is moved into the service, so each round needs a fresh copy. Copying a
        // thousand entries is kept out of the timing.
        state.PauseTiming();
        GitStatusResult next = flip ? *computed : other;
        flip = !flip;
        state.ResumeTiming();
        service->applyRefreshResult(std::move(next), GitStatusRefreshReason::manual);
    }
}
BENCHMARK(BM_GitStatusApply10k)->Unit(benchmark::kMillisecond);

} // namespace gitStatusBench
