// Reading, detecting and normalising large text files, and saving them atomically.
//
// Targets: UTF-8 read at 500 MB/s or more excluding the disk; an encode + atomic save of a
// 50 MB document in under 250 ms. Files live beside the executable (the build tree's disk).

#include "documents/DefaultAtomicDocumentFileReplacer.h"
#include "documents/TextFileReader.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace documentsTextfilesBench {

using namespace penvarro;
using namespace penvarro::documents;

namespace {

constexpr std::size_t kFileSize = 50 * 1000 * 1000;

std::filesystem::path benchFolder() {
    auto folder = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "bench-scratch";
    std::filesystem::create_directories(folder);
    return folder;
}

// Prose-like lines; `accent` is the encoding's bytes for "é".
std::string makeText(const std::string& accent, const std::string& lineBreak) {
    const std::string line = "The caf" + accent + " on the corner serves r" + accent + "sum" + accent +
                             "s and source code alike; int main() { return 0; }" + lineBreak;
    std::string text;
    text.reserve(kFileSize + line.size());
    while (text.size() < kFileSize) {
        text += line;
    }
    return text;
}

std::filesystem::path writeFixture(const std::string& name, const std::string& bytes) {
    auto path = benchFolder() / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

void readFile(benchmark::State& state, const std::string& name, const std::string& bytes) {
    auto path = writeFixture(name, bytes);
    platform::FileURL url(path);
    for (auto _ : state) {
        auto result = readTextFile(url);
        if (!result) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(result->content.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    std::filesystem::remove(path);
}

// Decode + detect + normalise from memory: the reader's own cost without the disk.
void decodeInMemory(benchmark::State& state, const std::string& bytes) {
    for (auto _ : state) {
        // The reader hands its buffer over without a copy; copying the fixture is not its cost.
        state.PauseTiming();
        std::string input = bytes;
        state.ResumeTiming();
        auto decoded = decodeTextData(std::move(input), "bench.txt", std::nullopt, std::nullopt);
        auto ending = detectLineEnding(decoded.text);
        normalizeLineBreaks(decoded.text);
        benchmark::DoNotOptimize(ending);
        benchmark::DoNotOptimize(decoded.text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

void BM_ReadUTF8File50MB(benchmark::State& state) {
    readFile(state, "utf8.txt", makeText("\xC3\xA9", "\n"));
}
void BM_ReadUTF8CRLFFile50MB(benchmark::State& state) {
    readFile(state, "utf8-crlf.txt", makeText("\xC3\xA9", "\r\n"));
}
void BM_ReadWindows1252File50MB(benchmark::State& state) {
    readFile(state, "cp1252.txt", makeText("\xE9", "\n"));
}
void BM_DecodeUTF8InMemory50MB(benchmark::State& state) {
    decodeInMemory(state, makeText("\xC3\xA9", "\n"));
}
void BM_DecodeWindows1252InMemory50MB(benchmark::State& state) {
    decodeInMemory(state, makeText("\xE9", "\n"));
}

void BM_EncodeAndAtomicSave50MB(benchmark::State& state) {
    const std::string text = makeText("\xC3\xA9", "\n");
    auto path = writeFixture("save.md", "original");
    platform::FileURL url(path);
    DefaultAtomicDocumentFileReplacer replacer;
    for (auto _ : state) {
        auto bytes = encodeTextForSave(text, FileEncoding::utf8(), LineEnding::lf);
        if (!bytes || !replacer.replace(*bytes, url, nullptr)) {
            state.SkipWithError("save failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    std::filesystem::remove(path);
}

} // namespace

BENCHMARK(BM_ReadUTF8File50MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadUTF8CRLFFile50MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadWindows1252File50MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeUTF8InMemory50MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeWindows1252InMemory50MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeAndAtomicSave50MB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace documentsTextfilesBench
