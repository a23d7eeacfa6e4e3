// One typed character in a large document through the window's document controller.
//
// documents/Keystroke10MB and documents/Keystroke10KB: the main thread's CPU time per
// one-character change, from the page's change set as the bridge hands it to the editor's
// copy of the text (EditorModuleCore) to the document's edited state: the copy applies the
// set, its listener hands the change to the document controller, whose buffer applies the same
// set, and the edited state, the editing activity and the idle autosave follow. Target: at
// most 0.5 ms at 10 MB and within 3x of the 10 KB figure (the cost does not grow with the
// document).
//
// documents/Keystroke40MB: the same in a 40 MB document, with the unsaved-text journal on as in
// the program; compare with documents/Keystroke10KBJournaled of the same run (target: within 3x).
//
// BM_DocumentController_TypeOneCharacter10MB: the whole-text path (a resynchronisation takes the
// editor's whole text); the editor's text is handed over by move and not measured.

#include <benchmark/benchmark.h>

#include <glib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "documents/DocumentController.h"
#include "editor/EditorEvents.h"
#include "editor/EditorModuleCore.h"
#include "ScriptedAlertPresenter.h"
#include "ScriptedSaveDialogPresenter.h"
#include "ScriptedVersionHistoryService.h"
#include "documents/UnsavedTextJournal.h"

namespace documentsControllerBench {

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

// Markdown of about `bytes` bytes: sections with headings, paragraphs, lists and code.
std::string markdownOfSize(std::size_t bytes) {
    const std::string section = "## A section heading\n\n"
                                "Some *emphasised* text with a [link](https://example.com/page) and `code`, "
                                "and a sentence that runs on for a while to fill the line.\n\n"
                                "- a list item\n- another item with **bold** words\n\n"
                                "```cpp\nint main() { return 0; }\n```\n\n";
    std::string text = "# A large document\n\n";
    text.reserve(bytes + section.size());
    while (text.size() < bytes) text += section;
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
    platform::runBlocking(controller->reading()->waitForContent());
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

// Follows the editor's copy as the editor view host does: each change goes to the document.
struct HostListener : editor::EditorEventListener {
    std::shared_ptr<DocumentController> controller;
    std::string fileID;
    void onContentChanged(const model::EditorContentChange& change) override {
        controller->contentDidChange(fileID, change);
    }
};

void keystroke(benchmark::State& state, std::size_t bytes, bool journaled = false) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("penvarro-bench-keystroke-" + std::to_string(::getpid()) + "-" + std::to_string(bytes));
    std::filesystem::create_directories(folder);
    const auto path = folder / "large.md";
    const std::string text = markdownOfSize(bytes);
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
    // As the program runs: every burst of changes is kept in the unsaved-text journal.
    if (journaled) services.document.journal = std::make_shared<UnsavedTextJournal>(folder / "unsaved");
    // The idle autosave never fires while measuring.
    auto controller = DocumentController::create(window, services, std::chrono::hours(1));
    platform::runBlocking(controller->openFile(platform::FileURL(path)));
    platform::runBlocking(controller->reading()->waitForContent());

    // The editor's copy holds the document's text, as after a load.
    auto core = std::make_shared<editor::EditorModuleCore>();
    core->setCurrentContent(controller->currentDocument()->contentBuffer().contentForEditing());
    core->beginSyncEpoch(1);
    auto listener = std::make_shared<HostListener>();
    listener->controller = controller;
    listener->fileID = window->current->id();
    auto subscription = core->events.subscribe(listener);

    std::int64_t position = core->currentContent().length() / 2;
    std::int64_t seq = 0;
    std::vector<model::TextChange> changes(1);
    for (auto _ : state) {
        changes[0] = model::TextChange{position, position, "x"};
        core->applyIncrementalChanges(changes, core->currentContent().length() + 1, 1, seq++);
        ++position;
        drainMainLoop();
    }
    if (!window->current || controller->currentDocument()->contentMatchesSavedContent()) {
        state.SkipWithError("the document did not take the changes");
    }
    subscription.unsubscribe();
    controller->detachDocument();
    drainMainLoop();
    // The entry the close wrote is on disk before its folder goes.
    if (services.document.journal) services.document.journal->flush();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

void BM_Keystroke10MB(benchmark::State& state) {
    keystroke(state, 10 * 1024 * 1024);
}

void BM_Keystroke10KB(benchmark::State& state) {
    keystroke(state, 10 * 1024);
}

void BM_Keystroke40MB(benchmark::State& state) {
    keystroke(state, 40 * 1024 * 1024, true);
}

void BM_Keystroke10KBJournaled(benchmark::State& state) {
    keystroke(state, 10 * 1024, true);
}

// documents/JournalWrite10MB: one unsaved-text entry of a 10 MB document. The main thread's
// part (taking a snapshot of the text and queueing it, as the document does when its text has
// rested; target 0.2 ms) is the manual time; the journal's thread then converts, hashes, writes
// and syncs it (counted as "thread_ms", not on the main thread).
void BM_JournalWrite10MB(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("penvarro-bench-journal-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    UnsavedTextJournal journal(folder / "unsaved");
    DocumentContentBuffer buffer;
    buffer.setContent(tenMegabytesOfText());
    (void)buffer.contentForEditing();
    auto saved = std::make_shared<const std::string>(tenMegabytesOfText());
    double threadSeconds = 0;
    std::int64_t position = 100;
    for (auto _ : state) {
        // A change, so that the text is made afresh as after typing.
        buffer.applyChanges({model::TextChange{position, position, "x"}}, static_cast<std::int64_t>(buffer.size()));
        ++position;
        const auto start = std::chrono::steady_clock::now();
        UnsavedTextEntry entry;
        entry.file = platform::FileURL(folder / "large.md");
        entry.pendingText = buffer.snapshot();
        entry.savedText = saved;
        journal.record(std::move(entry));
        const auto queued = std::chrono::steady_clock::now();
        journal.flush();
        const auto written = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(queued - start).count());
        threadSeconds += std::chrono::duration<double>(written - queued).count();
    }
    state.counters["thread_ms"] = benchmark::Counter(threadSeconds * 1000.0 / static_cast<double>(state.iterations()));
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

} // namespace

BENCHMARK(BM_Keystroke10MB)
    ->Name("documents/Keystroke10MB")
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Keystroke10KB)
    ->Name("documents/Keystroke10KB")
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

BENCHMARK(BM_Keystroke40MB)
    ->Name("documents/Keystroke40MB")
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Keystroke10KBJournaled)
    ->Name("documents/Keystroke10KBJournaled")
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_JournalWrite10MB)
    ->Name("documents/JournalWrite10MB")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

BENCHMARK(BM_DocumentController_TypeOneCharacter10MB)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace documentsControllerBench
