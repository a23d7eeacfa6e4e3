// Document windows under a real display (run penvarro_bench under xvfb-run): a new tab for a
// small file, from the window controller's creation to an editor page that holds the file's
// text, with a warm editor pool. Also reports the memory each tab adds (this process and its
// WebKit processes, proportional set size).
#include "documents/PenvarroDocument.h"
#include "ScriptedAlertPresenter.h"
#include "editor/EditorPool.h"
#include "editor/EditorWebView.h"
#include "platform/Defaults.h"
#include "platform/gtk/TabGroup.h"
#include "platform/gtk/TabGroupManager.h"
#include "state/AppState.h"
#include "state/WindowRegistry.h"
#include "windows/PenvarroWindowController.h"
#include "windows/WindowContentViewController.h"
#include "ScriptedWindowContext.h"
#include "gtk_bench_support.h"

#include <benchmark/benchmark.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>

namespace windowsTabBench {

using namespace penvarro;

namespace {

using namespace penvarro::bench;

// Proportional resident memory (shared pages split between their users) of this process and
// every process below it, in KiB.
long residentKiBOfTree() {
    std::map<int, std::vector<int>> children;
    std::map<int, long> rss;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
        std::ifstream status(entry.path() / "status");
        std::string line;
        int pid = std::stoi(name), ppid = -1;
        long kib = 0;
        while (std::getline(status, line)) {
            if (line.rfind("PPid:", 0) == 0) ppid = std::stoi(line.substr(5));
        }
        std::ifstream rollup(entry.path() / "smaps_rollup");
        while (std::getline(rollup, line)) {
            if (line.rfind("Pss:", 0) == 0) kib = std::stol(line.substr(4));
        }
        children[ppid].push_back(pid);
        rss[pid] = kib;
    }
    long total = 0;
    std::vector<int> todo{getpid()};
    while (!todo.empty()) {
        int pid = todo.back();
        todo.pop_back();
        total += rss[pid];
        for (int child : children[pid]) todo.push_back(child);
    }
    return total;
}

void BM_DocumentWindow_NewTabToEditable(benchmark::State& state) {
    if (!displayReady()) return state.SkipWithError("no display (run under xvfb-run)");
    const auto folder = std::filesystem::temp_directory_path() / ("penvarro-bench-tabs-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    platform::Defaults defaults(folder / "defaults.json");
    state::AppState::Options options;
    options.defaults = &defaults;
    state::AppState appState(options);
    state::WindowRegistry registry;
    platform::gtk::TabGroupManager groups;
    editor::EditorPool pool;
    pool.warmUp();

    // The detail pane: a pooled editor given the file's text (what the pane does for text).
    std::optional<bool> committed;
    std::uint64_t version = 0;
    std::vector<std::shared_ptr<editor::EditorWebView>> editors;
    auto context = windows::scriptedWindowContext(appState, registry, groups, defaults);
    context.makeDetailPane = [&](const std::shared_ptr<state::WindowState>& windowState,
                                 state::AppState&) -> Gtk::Widget* {
        auto editor = pool.acquire();
        editors.push_back(editor);
        std::string text;
        if (const auto& file = windowState->file(); file && file->url()) {
            std::ifstream in(file->url()->path());
            std::stringstream buffer;
            buffer << in.rdbuf();
            text = buffer.str();
        }
        editor->beginContentLoad(++version);
        editor->commitContentLoad(std::make_shared<const std::string>(text), "note.md", version, {},
                                  [&](editor::WebModuleBridge::Outcome<bool> o) { committed = o && *o; });
        return editor->widget();
    };
    std::vector<std::shared_ptr<documents::PenvarroDocument>> documents;
    std::vector<std::shared_ptr<windows::PenvarroWindowController>> controllers;
    documents::PenvarroDocumentServices services;
    services.alerts = std::make_shared<documents::ScriptedAlertPresenter>();

    long before = 0;
    int tabs = 0;
    for (auto _ : state) {
        // Untimed: a small file and a full pool of ready editors.
        auto path = folder / ("note-" + std::to_string(tabs) + ".md");
        std::ofstream(path) << "# Note " << tabs << "\n\nA short note with *emphasis* and a [link](x.md).\n";
        if (!spinUntil([&] {
                return static_cast<long>(pool.warmEditors().size()) == editor::EditorPool::targetSize &&
                       pool.warmEditors().front()->isEditorReady();
            })) {
            return state.SkipWithError("the editor page did not become ready");
        }
        if (tabs == 0) before = residentKiBOfTree();
        auto document = documents::PenvarroDocument::create(services);
        document->setFileURL(platform::FileURL::fromPath(path));
        committed.reset();

        const auto start = std::chrono::steady_clock::now();
        auto controller = windows::PenvarroWindowController::makeWindowControllers(document, context);
        if (controllers.empty()) {
            controller->present();
        } else {
            controller->joinAsTab(*controllers.front());
            controller->present();
        }
        if (!spinUntil([&] { return committed.has_value(); }) || !*committed) {
            return state.SkipWithError("the text did not reach the editor");
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        documents.push_back(document);
        controllers.push_back(controller);
        ++tabs;
    }
    spinUntil([] { return false; }, std::chrono::seconds(1)); // let the last pages settle
    if (tabs > 0) state.counters["PSS_MiB_per_tab"] = double(residentKiBOfTree() - before) / 1024.0 / tabs;
    controllers.clear();
    defaults.flush(); // the defaults file is written in the background: before its folder goes
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_DocumentWindow_NewTabToEditable)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

} // namespace windowsTabBench
