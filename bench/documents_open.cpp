// Opening a 10 MB Markdown file in a window's document controller: the main thread's CPU time
// from the open until the text has arrived in the document. The file is read and decoded on the
// background pool; the main thread only installs the text. BM_DocumentController_Open10MBReadOnMain
// does on the main thread what the open did before the read moved off it (the read and decode,
// then the same installing), for comparison on the same machine and run.

#include <benchmark/benchmark.h>

#include <glib.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "documents/DocumentController.h"
#include "ScriptedAlertPresenter.h"
#include "ScriptedSaveDialogPresenter.h"
#include "ScriptedVersionHistoryService.h"
#include "documents/TextFileReader.h"

namespace documentsOpenBench {

using namespace penvarro;
using namespace penvarro::documents;

namespace {

// Reads the calling thread's own CPU clock, so time spent blocked or used by pool threads is left
// out. Only the difference of two readings taken on the same thread means anything; 2 s and
// 500000000 ns come back as 2.5.
double mainThreadCPUSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Keeps the file item, history and undo manager in plain members and answers the remaining window
// calls with nothing, so no widget work enters the figures.
struct BenchWindow : DocumentWindowPort {
    std::optional<model::FileItem> current;
    model::NavigationHistory history{[](const platform::FileURL&) { return true; }};
    platform::UndoManager undo;
    std::optional<model::FileItem> file() const override { return current; }
    void setFile(std::optional<model::FileItem> item) override { current = std::move(item); }
    void setForceEditable(bool) override {}
    void hideFindBar() override {}
    void resetFindBar() override {}
    model::NavigationHistory& navigationHistory() override { return history; }
    bool removeNewFileUndoToken(const platform::FileURL&) override { return false; }
    platform::UndoManager* undoManager() override { return &undo; }
    void setDocumentEdited(bool) override {}
    void setSubtitle(const std::string&) override {}
    std::shared_ptr<platform::DocumentWindowController> windowController() const override { return nullptr; }
};

// Scratch folder, input file and services for one benchmark run. Controllers made from it must be
// gone before it is, because the services hold only a raw pointer to the registry owned here.
struct OpenBench {
    // The process id keeps parallel runs apart, but two instances alive in one process would share
    // the folder, and the first destroyed would delete it for both.
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("penvarro-bench-open-" + std::to_string(::getpid()));
    std::filesystem::path path = folder / "large.md";
    std::shared_ptr<BenchWindow> window = std::make_shared<BenchWindow>();
    std::unique_ptr<platform::DocumentRegistry> registry;
    DocumentControllerServices services;

    OpenBench() {
        std::filesystem::create_directories(folder);
        const std::string line = "The quick brown fox jumps over the lazy dog, and the document grows line by line.\n";
        std::string text;
        // The loop stops at the first size not below 10 MiB, so it overshoots by less than one
        // line: 127876 lines of 82 bytes give 10485832 bytes, within the reserve.
        text.reserve(10 * 1024 * 1024 + line.size());
        while (text.size() < 10 * 1024 * 1024) text += line;
        // The temporary stream closes at the end of this statement, so the whole file is written
        // before a benchmark opens it.
        std::ofstream(path, std::ios::binary) << text;
        registry = std::make_unique<platform::DocumentRegistry>(
            platform::RecentDocuments(folder / "recently-used.xbel"));
        auto versions = std::make_shared<ScriptedVersionHistoryService>();
        versions->answerAlways(VersionStoragePolicy::unknown());
        services.document.versionHistory = versions;
        services.document.alerts = std::make_shared<ScriptedAlertPresenter>();
        services.document.captureTelemetry = nullptr;
        services.saveDialog = std::make_shared<ScriptedSaveDialogPresenter>();
        services.documentRegistry = registry.get();
    }
    // Runs the main loop's ready callbacks while the folder still exists, then deletes it; the
    // error code overload keeps a failed removal from throwing out of the destructor.
    ~OpenBench() {
        while (g_main_context_iteration(nullptr, FALSE)) {}
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

void BM_DocumentController_Open10MB(benchmark::State& state) {
    OpenBench bench;
    for (auto _ : state) {
        auto controller = DocumentController::create(bench.window, bench.services, std::chrono::hours(1));
        // The window is shared by all iterations and would otherwise still show the file of the
        // previous one.
        bench.window->current.reset();
        const double start = mainThreadCPUSeconds();
        // Finishing the open does not mean the text is there, so the content is awaited separately
        // inside the measured stretch.
        platform::runBlocking(controller->openFile(platform::FileURL(bench.path)));
        platform::runBlocking(controller->reading()->waitForContent());
        const double end = mainThreadCPUSeconds();
        // CPU seconds go in as manual time, so the reported figure excludes the wait for the
        // background read.
        state.SetIterationTime(end - start);
        if (!controller->currentDocument()) state.SkipWithError("the text did not arrive");
        controller->detachDocument();
    }
}

void BM_DocumentController_Open10MBReadOnMain(benchmark::State& state) {
    OpenBench bench;
    for (auto _ : state) {
        auto document = PenvarroDocument::create(bench.services.document);
        const platform::FileURL url(bench.path);
        document->setFileURL(url);
        const double start = mainThreadCPUSeconds();
        // Called directly on this thread, so reading and decoding are charged to the measured
        // clock.
        auto read = readTextFileAndState(url);
        document->contentBuffer().setContent(read->read.content);
        document->applyLoadedContent(*read);
        EditorTelemetryActivity activity(model::FileItem::forFile(url), *document->contentBuffer().sharedContent(),
                                         nullptr, {});
        activity.noteCurrentText(document->contentBuffer().sharedContent());
        const double end = mainThreadCPUSeconds();
        state.SetIterationTime(end - start);
        document->close();
    }
}

} // namespace

// The fixed count makes each repetition one call of the function, with a new fixture and 20 opens.
BENCHMARK(BM_DocumentController_Open10MB)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
// Settings match the registration above so that the two aggregates compare directly.
BENCHMARK(BM_DocumentController_Open10MBReadOnMain)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

} // namespace documentsOpenBench
