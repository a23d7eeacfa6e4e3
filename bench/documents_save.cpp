// The document save routine on a 10 MB text: the path where nothing changed (only the checks
// run) and the path that writes, next to the raw atomic writer it ends in; a 50 MB save beside
// `dd conv=fsync` of the same bytes (target: within 2×); and how long the main loop is held at
// most while a 50 MB document saves (target: under one 16 ms frame).

#include <benchmark/benchmark.h>

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>

#include "documents/DefaultAtomicDocumentFileReplacer.h"
#include "documents/PenvarroDocument.h"
#include "ScriptedAlertPresenter.h"
#include "ScriptedVersionHistoryService.h"
#include "documents/TextFileReader.h"

namespace documentsSaveBench {

using namespace penvarro;
using namespace penvarro::documents;

namespace {

std::string megabytesOfText(std::size_t megabytes) {
    std::string line = "The quick brown fox jumps over the lazy dog, and the document grows line by line.\n";
    std::string text;
    text.reserve(megabytes * 1024 * 1024 + line.size());
    while (text.size() < megabytes * 1024 * 1024) text += line;
    return text;
}

std::string tenMegabytes() {
    return megabytesOfText(10);
}

struct BenchFile {
    std::filesystem::path folder;
    std::filesystem::path path;
    explicit BenchFile(std::size_t megabytes = 10) {
        folder = std::filesystem::temp_directory_path() / ("penvarro-bench-save-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        path = folder / "large.md";
        std::ofstream(path, std::ios::binary) << megabytesOfText(megabytes);
    }
    ~BenchFile() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

std::shared_ptr<PenvarroDocument> openDocument(const std::filesystem::path& path) {
    PenvarroDocumentServices services;
    auto versions = std::make_shared<ScriptedVersionHistoryService>();
    // The version store is measured with its own subsystem; here it answers at once.
    versions->answerAlways(VersionStoragePolicy::unknown());
    services.versionHistory = versions;
    services.alerts = std::make_shared<ScriptedAlertPresenter>();
    services.captureTelemetry = nullptr;
    auto document = PenvarroDocument::create(services);
    platform::FileURL url(path);
    document->setFileURL(url);
    document->setFileType("text/markdown");
    auto read = readTextFileAndState(url);
    document->contentBuffer().setContent(read->read.content);
    document->applyLoadedContent(*read);
    return document;
}

void BM_DocumentSave_NothingChanged(benchmark::State& state) {
    BenchFile file;
    auto document = openDocument(file.path);
    for (auto _ : state) {
        auto result = platform::runBlocking(document->save(SaveReason::idleAutosave));
        if (!result || result->kind() != DocumentSaveOutcome::Kind::saved) state.SkipWithError("save did not succeed");
    }
    document->close();
}
BENCHMARK(BM_DocumentSave_NothingChanged)->Unit(benchmark::kMillisecond);

// Saves a `megabytes` document that changed before each save (the change is not timed).
void saveChangedDocument(benchmark::State& state, std::size_t megabytes) {
    BenchFile file(megabytes);
    auto document = openDocument(file.path);
    std::string text = *document->contentBuffer().sharedContent();
    bool flip = false;
    for (auto _ : state) {
        state.PauseTiming();
        text[0] = flip ? 'T' : 't';
        flip = !flip;
        document->contentBuffer().setContent(text);
        document->updateChangeCount(platform::DocumentChange::done);
        state.ResumeTiming();
        auto result = platform::runBlocking(document->save(SaveReason::manualSave));
        if (!result || result->kind() != DocumentSaveOutcome::Kind::saved) state.SkipWithError("save did not succeed");
    }
    document->close();
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_DocumentSave_Writes(benchmark::State& state) {
    saveChangedDocument(state, 10);
}
BENCHMARK(BM_DocumentSave_Writes)->Unit(benchmark::kMillisecond);

void BM_RawAtomicWriter(benchmark::State& state) {
    BenchFile file;
    const std::string bytes = tenMegabytes();
    DefaultAtomicDocumentFileReplacer replacer;
    platform::FileURL url(file.path);
    for (auto _ : state) {
        auto result = replacer.replace(bytes, url, nullptr);
        if (!result) state.SkipWithError("replace failed");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_RawAtomicWriter)->Unit(benchmark::kMillisecond);

// A 50 MB document's save, all of it (checks, encoding, the atomic replacement and its syncs),
// beside `dd conv=fsync` writing the same bytes to a new file in the same folder: the save's
// own cost over the disk's.
void BM_DocumentSave_Atomic50MB(benchmark::State& state) {
    saveChangedDocument(state, 50);
}
BENCHMARK(BM_DocumentSave_Atomic50MB)->Unit(benchmark::kMillisecond);

void BM_DdConvFsync50MB(benchmark::State& state) {
    BenchFile file(50);
    const auto copy = file.folder / "dd-copy.md";
    const std::string input = "if=" + file.path.string();
    const std::string output = "of=" + copy.string();
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(copy);
        state.ResumeTiming();
        const char* argv[] = {"dd", input.c_str(), output.c_str(), "bs=1M", "conv=fsync", "status=none", nullptr};
        gint status = 0;
        if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                          nullptr, &status, nullptr) ||
            !g_spawn_check_wait_status(status, nullptr)) {
            state.SkipWithError("dd failed");
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(file.path)));
}
BENCHMARK(BM_DdConvFsync50MB)->Unit(benchmark::kMillisecond);

// The encoding step alone (validation and conversion of the text into the file's bytes),
// which the save does and the raw writer does not.
void BM_EncodeForSave(benchmark::State& state) {
    const std::string text = tenMegabytes();
    for (auto _ : state) {
        auto bytes = encodeTextForSave(text, FileEncoding::utf8(), LineEnding::lf);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_EncodeForSave)->Unit(benchmark::kMillisecond);

// The main loop's longest single turn while a 50 MB document saves (encoding, writing and
// syncing run on the thread pool): the window stays responsive when it is under one frame.
void BM_MainLoopStallDuring50MBSave(benchmark::State& state) {
    BenchFile file(50);
    auto document = openDocument(file.path);
    std::string text = *document->contentBuffer().sharedContent();
    bool flip = false;
    double worstMs = 0;
    double sumOfWorstMs = 0;
    GMainContext* context = g_main_context_default();
    for (auto _ : state) {
        state.PauseTiming();
        text[0] = flip ? 'T' : 't';
        flip = !flip;
        document->contentBuffer().setContent(text);
        document->updateChangeCount(platform::DocumentChange::done);
        state.ResumeTiming();
        std::optional<DocumentSaveResult> result;
        platform::detach([&]() -> platform::Task<void> { result = co_await document->save(SaveReason::manualSave); });
        // A 1 ms heartbeat, as a window's frame clock would tick.
        guint heartbeat = g_timeout_add(
            1, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
        double longest = 0;
        auto last = std::chrono::steady_clock::now();
        while (!result) {
            g_main_context_iteration(context, TRUE);
            auto now = std::chrono::steady_clock::now();
            longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        }
        g_source_remove(heartbeat);
        if (!*result || (*result)->kind() != DocumentSaveOutcome::Kind::saved)
            state.SkipWithError("save did not succeed");
        worstMs = std::max(worstMs, longest);
        sumOfWorstMs += longest;
    }
    document->close();
    state.counters["max_stall_ms"] = worstMs;
    state.counters["mean_max_stall_ms"] = sumOfWorstMs / static_cast<double>(std::max<benchmark::IterationCount>(
                                                             1, state.iterations()));
}
BENCHMARK(BM_MainLoopStallDuring50MBSave)->Unit(benchmark::kMillisecond)->Iterations(8);

} // namespace

} // namespace documentsSaveBench
