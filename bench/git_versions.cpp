// The version history on a 10 MB file: the save-before step when the stamp answers, when the
// content check finds the newest version equal, and when a version is added, next to the raw
// work each one cannot avoid (reading both files; copying and syncing); and listing a file
// with 1,000 versions. The store folder's size is reported after the adds.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "git/StoredVersionHistoryService.h"
#include "platform/FileRead.h"
#include "platform/VersionStore.h"

namespace gitVersionsBench {

using namespace penvarro;

namespace {

namespace fs = std::filesystem;

std::string tenMegabytes() {
    std::string line = "The quick brown fox jumps over the lazy dog, and the document grows line by line.\n";
    std::string text;
    text.reserve(10 * 1024 * 1024 + line.size());
    while (text.size() < 10 * 1024 * 1024) text += line;
    return text;
}

// Bytes in the folder's files, and the disk space they take (whole blocks).
std::pair<std::uintmax_t, std::uintmax_t> folderBytes(const fs::path& folder) {
    std::uintmax_t total = 0;
    std::uintmax_t disk = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            total += static_cast<std::uintmax_t>(st.st_size);
            disk += static_cast<std::uintmax_t>(st.st_blocks) * 512;
        }
    }
    return {total, disk};
}

void reportStoreSize(benchmark::State& state, const platform::VersionStore& store) {
    const auto [bytes, disk] = folderBytes(store.folder());
    state.counters["store_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    state.counters["store_disk_MB"] = static_cast<double>(disk) / (1024.0 * 1024.0);
    state.counters["index_KB"] = static_cast<double>(folderBytes(store.folder()).first -
                                                     folderBytes(store.contentFolder()).first) /
                                 1024.0;
}

// A fresh folder per run with a 10 MB document, a store and the service on it.
struct VersionBench {
    fs::path folder;
    fs::path document;
    std::shared_ptr<platform::VersionStore> store;
    std::shared_ptr<git::StoredVersionHistoryService> service;

    VersionBench() {
        folder = fs::temp_directory_path() / ("penvarro-bench-versions-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        document = folder / "large.md";
        std::ofstream(document, std::ios::binary) << tenMegabytes();
        store = std::make_shared<platform::VersionStore>(folder / "versions");
        service = std::make_shared<git::StoredVersionHistoryService>(store);
    }
    ~VersionBench() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    platform::FileURL url() const { return platform::FileURL(document); }
    // Moves the document's modification time, so that its stamp no longer matches.
    void touch() const {
        static long tick = 0;
        struct timespec times[2] = {{1'900'000'000 + ++tick, 0}, {1'900'000'000 + tick, 0}};
        ::utimensat(AT_FDCWD, document.c_str(), times, 0);
    }
};

VersionBench& bench() {
    static VersionBench instance;
    return instance;
}

std::string readAll(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    ::fstat(fd, &st);
    auto bytes = platform::readToEnd(fd, static_cast<std::uint64_t>(st.st_size));
    ::close(fd);
    return bytes ? std::move(*bytes) : std::string();
}

void BM_AppendVersionStampHit10MB(benchmark::State& state) {
    auto& b = bench();
    b.touch();
    b.service->appendVersion(b.url()); // kept or found equal: the stamp is stored
    for (auto _ : state) {
        auto result = b.service->appendVersion(b.url());
        if (result.bytesRead) state.SkipWithError("the stamp did not answer");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_AppendVersionStampHit10MB)->Unit(benchmark::kMicrosecond);

void BM_AppendVersionDedup10MB(benchmark::State& state) {
    auto& b = bench();
    b.touch();
    b.service->appendVersion(b.url()); // the newest version now holds the document's bytes
    for (auto _ : state) {
        b.touch();
        auto result = b.service->appendVersion(b.url());
        if (result.versionAdded || !result.bytesRead) state.SkipWithError("not a dedup hit");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_AppendVersionDedup10MB)->Unit(benchmark::kMillisecond);

// What the dedup step cannot avoid: reading the document and its newest version.
void BM_ReadBoth10MB(benchmark::State& state) {
    auto& b = bench();
    b.touch();
    b.service->appendVersion(b.url());
    const fs::path newest = b.store->otherVersions(b.url().path())->back().contentPath;
    for (auto _ : state) {
        auto current = readAll(b.document);
        auto stored = readAll(newest);
        benchmark::DoNotOptimize(current == stored);
    }
}
BENCHMARK(BM_ReadBoth10MB)->Unit(benchmark::kMillisecond);

void BM_AddVersion10MB(benchmark::State& state) {
    auto& b = bench();
    for (auto _ : state) {
        auto added = b.store->addVersion(b.url().path(), b.document);
        if (!added) state.SkipWithError("the store refused the version");
    }
    reportStoreSize(state, *b.store);
    state.counters["versions"] = static_cast<double>(b.store->otherVersions(b.url().path())->size());
}
BENCHMARK(BM_AddVersion10MB)->Unit(benchmark::kMillisecond)->Iterations(30);

// What an add cannot avoid: copying the bytes into a new file and syncing it (cp + fsync).
void BM_CopyFsync10MB(benchmark::State& state) {
    auto& b = bench();
    const fs::path target = b.folder / "copy";
    for (auto _ : state) {
        int in = ::open(b.document.c_str(), O_RDONLY | O_CLOEXEC);
        int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        while (::copy_file_range(in, nullptr, out, nullptr, std::size_t(1) << 30, 0) > 0) {}
        ::fsync(out);
        ::close(out);
        ::close(in);
        state.PauseTiming();
        ::unlink(target.c_str());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CopyFsync10MB)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_AllVersions1000(benchmark::State& state) {
    auto& b = bench();
    const platform::FileURL many(b.folder / "many.md");
    const fs::path small = b.folder / "small";
    if (b.store->otherVersions(many.path())->size() < 1000) {
        std::ofstream(small) << "a small version";
        while (b.store->otherVersions(many.path())->size() < 1000) (void)b.store->addVersion(many.path(), small);
    }
    for (auto _ : state) {
        b.service->invalidateCache(many); // measure the store, not the cache
        auto versions = b.service->allVersions(many);
        if (versions.size() != 1000) state.SkipWithError("expected 1,000 versions");
        benchmark::DoNotOptimize(versions);
    }
    reportStoreSize(state, *b.store); // after every benchmark here has added its versions
}
BENCHMARK(BM_AllVersions1000)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace gitVersionsBench
