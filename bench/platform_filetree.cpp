/*
 * Times moving files to the trash through Trash and sets one run of the gio command beside it as a
 * counter. Each round fills a new folder with the clock paused and then trashes its files by name,
 * so makeFiles and the timed loop must build the same names. Sources and both trash locations lie
 * under one scratch folder, which is removed at the end.
 */
#include "platform/Trash.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace platformFiletreeBench {

using namespace penvarro::platform;
namespace fs = std::filesystem;

namespace {

fs::path scratch(const std::string& name) {
    // Beside the benchmark binary, on the build tree's file system.
    auto dir = fs::canonical("/proc/self/exe").parent_path() / "filetree-bench" / name;
    // Clears what an interrupted run may have left, so the folder returned is empty.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void makeFiles(const fs::path& folder, int count) {
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        int fd = ::open((folder / ("file " + std::to_string(i) + ".md")).c_str(), O_CREAT | O_WRONLY, 0644);
        if (fd >= 0) {
            (void)::write(fd, "text\n", 5);
            ::close(fd);
        }
    }
}

} // namespace

// Trashing 1,000 files one by one, against `gio trash` on the same number of files (one
// process for all of them, its best case) timed in the same run.
static void BM_Trash1000Files(benchmark::State& state) {
    auto root = scratch("trash");
    Trash trash((root / "xdg-data/Trash").string());
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = root / ("round" + std::to_string(round++));
        makeFiles(folder, 1000);
        state.ResumeTiming();
        for (int i = 0; i < 1000; ++i) {
            auto result = trash.trash((folder / ("file " + std::to_string(i) + ".md")).string());
            if (!result) state.SkipWithError(result.error().description().c_str());
        }
    }
    auto gioFolder = root / "gio";
    makeFiles(gioFolder, 1000);
    // The pattern stands outside the quotes so that the shell expands it into one argument list,
    // and the cd keeps those arguments short. XDG_DATA_HOME points gio at a data folder in the
    // scratch area instead of the user's own.
    std::string command = "cd '" + gioFolder.string() + "' && XDG_DATA_HOME='" + (root / "gio-data").string() +
                          "' gio trash -- *.md";
    fs::create_directories(root / "gio-data");
    auto start = std::chrono::steady_clock::now();
    int status = std::system(command.c_str());
    double gioMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // A failed command, such as one where gio is not installed, shows as -1 rather than as a very
    // short time.
    state.counters["gio_trash_ms"] = status == 0 ? gioMs : -1;
    fs::remove_all(root);
}
BENCHMARK(BM_Trash1000Files)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace platformFiletreeBench
