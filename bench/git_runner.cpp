/*
 * Times a thousand short git runs through the project's runner and the same thousand through the
 * bare spawn, so that the difference is what the runner adds. Both use the same arguments and the
 * same empty repository, which is created on first use, ahead of the timed loop.
 */
#include "git/GitCommandRunner.h"
#include "git_bench_support.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace gitRunnerBench {

using namespace penvarro::git;
using penvarro::platform::FileURL;

namespace {

// A small repository under the temp folder, made once per process.
const std::filesystem::path& benchRepository() {
    static const std::filesystem::path path = [] {
        std::string templ = (std::filesystem::temp_directory_path() / "penvarro-bench-git-XXXXXX").string();
        // mkdtemp replaces the X characters inside templ itself, so from here on templ holds the
        // real folder name.
        if (!mkdtemp(templ.data())) std::abort();
        std::string cmd = "git -C '" + templ + "' init -q -b main";
        if (std::system(cmd.c_str()) != 0) std::abort();
        std::atexit([] { std::filesystem::remove_all(benchRepository()); });
        return std::filesystem::path(templ);
    }();
    return path;
}

const std::vector<std::string> kRevParse{"rev-parse", "--show-toplevel"};

} // namespace

static void BM_GitRunnerRevParse1000(benchmark::State& state) {
    FileURL root(benchRepository(), true);
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            auto out = runGitCommand(kRevParse, root, currentProcessEnvironment());
            if (!out) state.SkipWithError("git failed");
            benchmark::DoNotOptimize(out);
        }
    }
}
// The single iteration already holds 1,000 runs, so the milliseconds shown equal the microseconds
// per run: 1,500 ms means 1.5 ms for each git.
BENCHMARK(BM_GitRunnerRevParse1000)->Unit(benchmark::kMillisecond)->Iterations(1);

static void BM_PosixSpawnRevParse1000(benchmark::State& state) {
    std::string root = benchRepository().string();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            // The environment is built per run here too, as the runner does.
            auto out = bareGitRun(root, kRevParse);
            // The command prints the top folder's path, so empty output also counts as a failure.
            if (!out || out->empty()) state.SkipWithError("git failed");
        }
    }
}
BENCHMARK(BM_PosixSpawnRevParse1000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace gitRunnerBench
