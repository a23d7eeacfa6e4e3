// The HTML preview's resources: a large file through the scheme handler's answer (against `cat`
// of the same file) and many small files through the reply handler's logic.
#include "preview/StaticHTMLResourceMessageHandler.h"
#include "preview/StaticHTMLResourceProvider.h"
#include "preview/StaticHTMLResourceSchemeHandler.h"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Measures resource loading on one scratch site, which the first benchmark to ask for it builds on
// disk and which is removed at process exit. Two benchmarks move the same 50 MB file and report
// bytes per second, so their throughput can be compared directly; the third reports only time.
// Each benchmark asks for the site before its timed loop, so building the files is not measured.
extern char** environ;

namespace previewResourcesBench {

using namespace penvarro;
using namespace penvarro::preview;

namespace {

// A scratch site: index.html, a 50 MB file and 1,000 small style sheets.
const std::filesystem::path& siteFolder() {
    static std::filesystem::path folder = [] {
        gchar* dir = g_dir_make_tmp("penvarro-bench-preview-XXXXXX", nullptr);
        std::filesystem::path root(dir);
        g_free(dir);
        std::ofstream(root / "index.html") << "<!doctype html><p>bench</p>";
        {
            // The inner block closes this stream, which flushes it before anything reads the file.
            // Its size is 50 blocks of 1,048,576 bytes, 52,428,800 in all, the total BM_Serve50MB
            // checks for.
            std::ofstream big(root / "big.bin", std::ios::binary);
            std::string block(1 << 20, 'b');
            for (int i = 0; i < 50; ++i) big << block;
        }
        std::filesystem::create_directories(root / "css");
        for (int i = 0; i < 1000; ++i) {
            std::ofstream(root / "css" / ("s" + std::to_string(i) + ".css")) << ".c" << i << " { color: red; }\n";
        }
        // atexit takes a plain function pointer, so the lambda cannot capture and reaches the path
        // through this static. The handler is registered while folder is still being initialised,
        // so folder is already destroyed when it runs.
        static const std::string* toRemove = new std::string(root.string()); // outlives static destructors
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(*toRemove, ec);
        });
        return root;
    }();
    return folder;
}

std::shared_ptr<StaticHTMLResourceProvider> provider() {
    return std::make_shared<StaticHTMLResourceProvider>(
        StaticHTMLResourceMapper::forFile(platform::FileURL(siteFolder() / "index.html")));
}

void BM_Serve50MB(benchmark::State& state) {
    StaticHTMLResourceSchemeHandler handler(provider());
    for (auto _ : state) {
        auto response = handler.respond("penvarro-local://preview/big.bin", "GET");
        // Read the body as WebKit does: the whole stream, in pieces.
        std::size_t total = 0;
        if (response.bodyFile) {
            static char buffer[128 << 10];
            // read gives 0 at end of file and -1 on error, and both end the loop. An error part
            // way leaves total short, which the size check below catches.
            ssize_t n;
            while ((n = ::read(*response.bodyFile, buffer, sizeof buffer)) > 0) total += static_cast<std::size_t>(n);
        }
        if (response.failed() || total != 50u << 20) state.SkipWithError("not served");
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (50 << 20));
}
BENCHMARK(BM_Serve50MB)->Name("preview_resources/Serve50MB")->Unit(benchmark::kMillisecond);

// The yardstick: `cat` of the same file to /dev/null, process start included.
void BM_Cat50MB(benchmark::State& state) {
    const std::string path = (siteFolder() / "big.bin").string();
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>("cat"), const_cast<char*>(path.c_str()), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ) != 0) state.SkipWithError("no cat");
        int status = 0;
        // Reaps the child and keeps cat's whole run inside the timed iteration.
        waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (50 << 20));
}
BENCHMARK(BM_Cat50MB)->Name("preview_resources/Cat50MB")->Unit(benchmark::kMillisecond);

void BM_Reply1000Small(benchmark::State& state) {
    StaticHTMLResourceMessageHandler handler(provider());
    std::vector<std::string> urls;
    // Built ahead of the timed loop, so string building is not measured. The names match s0.css to
    // s999.css from siteFolder().
    for (int i = 0; i < 1000; ++i) urls.push_back("penvarro-local://preview/css/s" + std::to_string(i) + ".css");
    for (auto _ : state) {
        // One iteration covers all 1,000 replies: a reported 5 ms means 5 µs per file.
        for (const auto& url : urls) {
            auto reply = handler.reply(url, std::nullopt);
            if (!reply) state.SkipWithError("not served");
            benchmark::DoNotOptimize(reply);
        }
    }
}
BENCHMARK(BM_Reply1000Small)->Name("preview_resources/Reply1000Small")->Unit(benchmark::kMillisecond);

} // namespace

} // namespace previewResourcesBench
