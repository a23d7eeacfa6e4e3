/*
 * Measures building a FileURL from an untidy path, turning one into a URL string and back, and
 * hashing one. The last two build their URL before the loop, so construction is not counted.
 */
#include "platform/FileURL.h"

#include <benchmark/benchmark.h>

namespace platformFileurlBench {

using penvarro::platform::FileURL;

static void BM_FileURLStandardise(benchmark::State& state) {
    for (auto _ : state) {
        FileURL url("/home/user/Documents/notes/./drafts/../2024//journal/entry with space.md");
        benchmark::DoNotOptimize(url);
    }
}
BENCHMARK(BM_FileURLStandardise);

static void BM_FileURLAbsoluteStringRoundTrip(benchmark::State& state) {
    // The spaces and the é cannot stand unescaped in a URI, so the path exercises escaping as well
    // as parsing.
    FileURL url("/home/user/Documents/notes/entry with space é.md");
    for (auto _ : state) {
        auto parsed = FileURL::fromURLString(url.absoluteString());
        benchmark::DoNotOptimize(parsed);
    }
}
BENCHMARK(BM_FileURLAbsoluteStringRoundTrip);

static void BM_FileURLHash(benchmark::State& state) {
    FileURL url("/home/user/Documents/notes/2024/journal/entry.md");
    std::hash<FileURL> hash;
    for (auto _ : state) benchmark::DoNotOptimize(hash(url));
}
BENCHMARK(BM_FileURLHash);

} // namespace platformFileurlBench
