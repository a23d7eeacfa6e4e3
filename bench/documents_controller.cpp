// One typed character in a 10 MB document through the window's document controller: the
// buffer takes the editor's text, the text is compared with the saved text, the editing
// activity records the change and the idle autosave restarts (target: median under 3 ms).
// The editor's text is handed over by move, as the editor host does; the controller copies
// none of it.

#include <benchmark/benchmark.h>

#include <glib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "documents/DocumentController.h"
#include "documents/ScriptedAlertPresenter.h"
#include "documents/ScriptedSaveDialogPresenter.h"
#include "documents/ScriptedVersionHistoryService.h"

using namespace penvarro;
using namespace penvarro::documents;

namespace {

std::string tenMegabytesOfText() {
    const std::string line = "The quick brown fox jumps over the lazy dog, and the document grows line by line.\n";
    std::string text;
    text.reserve(10 * 1024 * 1024 + line.size());
    while (text.size() < 10 * 1024 * 1024) text += line;
    return text;
}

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

void drainMainLoop() {
    while (g_main_context_iteration(nullptr, FALSE)) {}
}

void BM_DocumentController_TypeOneCharacter10MB(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("penvarro-bench-controller-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto path = folder / "large.md";
    std::string text = tenMegabytesOfText();
    std::ofstream(path, std::ios::binary) << text;

    auto window = std::make_shared<BenchWindow>();
    platform::DocumentRegistry registry{platform::RecentDocuments(folder / "recently-used.xbel")};
    DocumentControllerServices services;
    auto versions = std::make_shared<ScriptedVersionHistoryService>();
    versions->answerAlways(VersionStoragePolicy::unknown());
    services.document.versionHistory = versions;
    services.document.alerts = std::make_shared<ScriptedAlertPresenter>();
    services.document.captureTelemetry = nullptr;
    services.saveDialog = std::make_shared<ScriptedSaveDialogPresenter>();
    services.documentRegistry = &registry;
    // The idle autosave never fires while measuring.
    auto controller = DocumentController::create(window, services, std::chrono::hours(1));
    platform::runBlocking(controller->openFile(platform::FileURL(path)));
    const std::string fileID = window->current->id();

    std::size_t position = text.size() / 2;
    for (auto _ : state) {
        // The editor's new text (its one copy, made by the editor host) is not measured.
        text.insert(position, 1, 'x');
        std::string next = text;
        ++position;
        const auto start = std::chrono::steady_clock::now();
        controller->contentDidChange(fileID, std::move(next));
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        drainMainLoop();
    }
    controller->detachDocument();
    drainMainLoop();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

} // namespace

BENCHMARK(BM_DocumentController_TypeOneCharacter10MB)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
