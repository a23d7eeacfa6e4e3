// The preview program's yardstick: the text reader decoding a 10 MB Markdown file (the file
// named by PENVARRO_BENCH_MARKDOWN, else one made here), into fresh memory as a one-shot
// program does. bench/previewtool_perf.sh compares the
// whole program with this figure plus `cat` of the same file.
#include "documents/TextFileReader.h"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>

namespace previewtoolReadBench {

namespace {

std::filesystem::path markdownFile() {
    if (const char* given = std::getenv("PENVARRO_BENCH_MARKDOWN"); given && *given) return given;
    static std::filesystem::path made = [] {
        gchar* dir = g_dir_make_tmp("penvarro-bench-ql-XXXXXX", nullptr);
        std::filesystem::path file = std::filesystem::path(dir) / "big.md";
        g_free(dir);
        std::ofstream out(file, std::ios::binary);
        const std::string para = "## Section\n\nSome *Markdown* text with `code`, a [link](https://example.com) and "
                                 "\xc3\xa9\xc3\xa8 accents.\n\n- item one\n- item two\n\n";
        for (std::size_t written = 0; written < 10u << 20; written += para.size()) out << para;
        static const std::string* toRemove = new std::string(file.parent_path().string());
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(*toRemove, ec);
        });
        return file;
    }();
    return made;
}

void BM_ReadDecode10MB(benchmark::State& state) {
    const penvarro::platform::FileURL url(markdownFile());
    std::size_t size = 0;
    for (auto _ : state) {
        {
            auto read = penvarro::documents::readTextFile(url);
            if (!read) state.SkipWithError("not read");
            size = read ? read->content.size() : 0;
            benchmark::DoNotOptimize(read);
        }
        // A program reads the file once, into memory it touches for the first time: hand the
        // pages back so the next read pays for them again, as penvarro-preview does.
        state.PauseTiming();
        malloc_trim(0);
        state.ResumeTiming();
    }
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_ReadDecode10MB)->Name("previewtool/ReadDecode10MB")->Unit(benchmark::kMillisecond);

} // namespace

} // namespace previewtoolReadBench
