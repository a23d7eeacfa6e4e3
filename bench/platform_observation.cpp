#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Observation.h"

#include <nlohmann/json.hpp>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

namespace platformObservationBench {

using namespace penvarro::platform;

// Arming a tracking over a few properties and firing it with one change: the cost of one
// turn of an observation loop, without the main-loop hop.
static void BM_ObservationArmAndFire(benchmark::State& state) {
    Observable<int> a, b, c;
    int calls = 0;
    for (auto _ : state) {
        withObservationTracking([&] { return a.get() + b.get() + c.get(); }, [&] { ++calls; });
        b.set(1);
    }
    benchmark::DoNotOptimize(calls);
}
BENCHMARK(BM_ObservationArmAndFire);

static void BM_ObservableSetWithoutObservers(benchmark::State& state) {
    Observable<int> a;
    int i = 0;
    for (auto _ : state) a.set(++i);
}
BENCHMARK(BM_ObservableSetWithoutObservers);

// What the caller of a defaults set pays: the value changes in memory and the file is
// written by the store's writer thread.
static void BM_DefaultsSet(benchmark::State& state) {
    auto dir = std::filesystem::temp_directory_path() / ("penvarro-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    {
        Defaults defaults(dir / "defaults.json");
        for (int k = 0; k < 20; ++k) defaults.set("key" + std::to_string(k), k);
        int i = 0;
        for (auto _ : state) defaults.set("counter", ++i);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DefaultsSet)->Unit(benchmark::kMicrosecond);

// One set written through: the atomic write (temporary file, fsync, rename, folder fsync) of a
// small settings file, as flush() waits for it.
static void BM_DefaultsSetAndFlush(benchmark::State& state) {
    auto dir = std::filesystem::temp_directory_path() / ("penvarro-bench-flush-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    {
        Defaults defaults(dir / "defaults.json");
        for (int k = 0; k < 20; ++k) defaults.set("key" + std::to_string(k), k);
        int i = 0;
        for (auto _ : state) {
            defaults.set("counter", ++i);
            defaults.flush();
        }
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DefaultsSetAndFlush)->Unit(benchmark::kMicrosecond);

// Formatting one log line with a private argument: what a shown message costs before GLib.
static void BM_LogFormatDebug(benchmark::State& state) {
    std::string path = "/home/user/notes.md";
    for (auto _ : state) {
        std::string text = detail::formatLogMessage("Loading {} at {}",
                                                    {detail::toLogArg(priv(path)), detail::toLogArg(42)}, false);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_LogFormatDebug);

// A debug line nobody shows (no capture, G_MESSAGES_DEBUG not naming the subsystem): the
// arguments are not formatted, so this is the cost of the enabled check alone.
static void BM_LogDebugDisabled(benchmark::State& state) {
    Logger log{"com.penvarro.benchquiet", "Bench"};
    std::string path = "/home/user/notes.md";
    for (auto _ : state) log.debug("Loading {} at {}", priv(path), 42);
}
BENCHMARK(BM_LogDebugDisabled);

} // namespace platformObservationBench
