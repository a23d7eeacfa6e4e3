// The window router under a real display (run penvarro_bench under xvfb-run): the router's own
// cost per opened file (plan, document, window controller, page and tab join, up to the key
// window; the editor's readiness is not waited for), and 20 Markdown files opened in one request
// as tabs, with the memory of this process and its WebKit processes afterwards.
#include "documents/DocumentController.h"
#include "ScriptedAlertPresenter.h"
#include "ScriptedSaveDialogPresenter.h"
#include "ScriptedVersionHistoryService.h"
#include "editor/EditorWebView.h"
#include "platform/Defaults.h"
#include "platform/gtk/TabGroup.h"
#include "platform/gtk/TabGroupManager.h"
#include "state/AppState.h"
#include "state/WindowRegistry.h"
#include "windows/GtkRouterWindows.h"
#include "windows/PenvarroWindowController.h"
#include "windows/WindowRouter.h"
#include "ScriptedWindowContext.h"

#include <benchmark/benchmark.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace windowsRouterBench {

using namespace penvarro;

namespace {

// The static's initialiser runs on the first call and later calls return the stored result.
// gtk_init_check reports a missing display by returning false, where gtk_init would end the
// program, so each benchmark can skip itself.
bool routerDisplayReady() {
    static const bool ok = [] {
        if (!gtk_init_check()) return false;
        // GTK is started here through its C call and not by a Gtk::Application, so gtkmm's own
        // wrapper types have to be set up by hand before any widget is made.
        Gtk::init_gtkmm_internals();
        return true;
    }();
    return ok;
}

// Turns the main loop without blocking (FALSE), so the wait ends even when no event arrives. It
// keeps a core busy, and one long callback can overrun the deadline.
void spinFor(std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
}

// Reads the parent and VmRSS of each process first, then adds up the tree below this one. A page
// shared by several processes counts once for each, so the sum is higher than the memory really in
// use.
long routerResidentKiBOfTree() {
    std::map<int, std::vector<int>> children;
    std::map<int, long> rss;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        // Entries such as "self" or "meminfo" are not processes, and std::stoi would throw on
        // them.
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
        std::ifstream status(entry.path() / "status");
        std::string line;
        // A process may end before its status is opened. It then yields no lines and keeps parent
        // -1 and 0 KiB, where the walk from getpid() does not reach it.
        int pid = std::stoi(name), ppid = -1;
        long kib = 0;
        while (std::getline(status, line)) {
            if (line.rfind("PPid:", 0) == 0) ppid = std::stoi(line.substr(5));
            // The label is six characters long; stol skips the padding and stops at the unit, so
            // "VmRSS:   2048 kB" gives 2048.
            if (line.rfind("VmRSS:", 0) == 0) kib = std::stol(line.substr(6));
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

// One application's worth of window layer in a temporary folder.
struct RouterBench {
    std::filesystem::path folder;
    std::unique_ptr<platform::Defaults> defaults;
    std::unique_ptr<state::AppState> appState;
    // A plain member, so it outlives the router and the port, which the destructor body drops
    // while their registry still exists.
    platform::DocumentRegistry documents;
    state::WindowRegistry registry;
    std::unique_ptr<platform::gtk::TabGroupManager> groups = std::make_unique<platform::gtk::TabGroupManager>();
    std::unique_ptr<windows::GtkRouterWindows> port;
    std::unique_ptr<windows::WindowRouter> router;

    // folder is declared before documents, so it is set when the path of recent.xbel is built from
    // it. The process id keeps runs at the same time apart.
    explicit RouterBench(const std::string& name)
        : folder(std::filesystem::temp_directory_path() / (name + std::to_string(getpid()))),
          documents(platform::RecentDocuments(folder / "recent.xbel")) {
        std::filesystem::create_directories(folder);
        defaults = std::make_unique<platform::Defaults>(folder / "defaults.json");
        state::AppState::Options options;
        options.defaults = defaults.get();
        options.documentRegistry = &documents;
        appState = std::make_unique<state::AppState>(options);
        auto context = windows::scriptedWindowContext(*appState, registry, *groups, *defaults);
        // The app state, the window context and the port must share one registry, and this is set
        // before the port is built from the context.
        context.documentServices.documentRegistry = &documents;
        port = std::make_unique<windows::GtkRouterWindows>(context, &documents);
        router = std::make_unique<windows::WindowRouter>(registry, *port);
    }
    // The router goes before the port it was given, and the tab groups after the documents are
    // closed. The loop then turns for 50 ms so that work left over from closing runs while the app
    // state and defaults still exist.
    ~RouterBench() {
        router.reset();
        port.reset();
        // Walks a copy, so a close that changes the registry's list cannot invalidate the loop.
        for (const auto& doc : std::vector(documents.documents())) doc->close();
        groups.reset();
        spinFor(std::chrono::milliseconds(50));
        if (defaults) defaults->flush(); // written in the background: before its folder goes
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    platform::FileURL file(const std::string& name) {
        const auto path = folder / name;
        // The temporary stream closes at the end of this statement, so the text is written before
        // the URL is handed out.
        std::ofstream(path) << "# " << name << "\n\nA short note with *emphasis* and a [link](x.md).\n";
        return platform::FileURL::fromPath(path);
    }
    // Runs the main loop until the key window's editor page is ready (at most 30 s).
    void waitForKeyEditorReady() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            // Looked up again on each turn, since the page, its controller or its editor may not
            // exist yet and the key page can change while events run.
            auto page = groups->keyPage();
            auto controller = page ? windows::PenvarroWindowController::ofPage(*page) : nullptr;
            auto documents = controller ? controller->documentController() : nullptr;
            auto editor = documents ? controller->windowState()->editorWebView().lock() : nullptr;
            if (editor && editor->isEditorReady()) return;
            g_main_context_iteration(nullptr, FALSE);
        }
    }
    void open(std::vector<platform::FileURL> urls, model::OpenRequest::Preference preference) {
        model::OpenRequest request;
        request.urls = std::move(urls);
        request.preference = preference;
        // Returns only when the router's task has finished, so the time around a call to open is
        // the router's whole work.
        platform::runBlocking([this, request]() -> platform::Task<void> {
            auto work = router->open(request);
            co_await std::move(work);
        });
    }
};

void BM_WindowRouter_OpenItem(benchmark::State& state) {
    if (!routerDisplayReady()) return state.SkipWithError("no display (run under xvfb-run)");
    RouterBench bench("penvarro-bench-router-item-");
    // Opened before the loop, so the timed opens have a window to join as tabs and do not pay for
    // the first one.
    bench.open({bench.file("anchor.md")}, model::OpenRequest::Preference::window);
    int n = 0;
    for (auto _ : state) {
        // A new name each time, written before the clock starts, so no open finds its document
        // already there.
        auto url = bench.file("note-" + std::to_string(n++) + ".md");
        const auto start = std::chrono::steady_clock::now();
        bench.open({url}, model::OpenRequest::Preference::tab);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // Untimed: the new editor loads its page (web process start, page files served on this
        // thread) after the router is done. A fixed short pause let that work spill into the next
        // timed open, so each figure held part of the previous editor's readiness.
        bench.waitForKeyEditorReady();
        spinFor(std::chrono::milliseconds(20));
    }
}
// Tabs pile up over the run: the twentieth open joins the anchor and 19 notes. The fixed count
// keeps that load equal between runs.
BENCHMARK(BM_WindowRouter_OpenItem)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_WindowRouter_Open20Tabs(benchmark::State& state) {
    if (!routerDisplayReady()) return state.SkipWithError("no display (run under xvfb-run)");
    long rssDelta = 0;
    long rssAfter = 0;
    for (auto _ : state) {
        // Built and torn down within each iteration but outside the measured span, so each run
        // starts without windows.
        RouterBench bench("penvarro-bench-router-20-");
        std::vector<platform::FileURL> urls;
        for (int i = 0; i < 20; ++i) urls.push_back(bench.file("tab-" + std::to_string(i) + ".md"));
        spinFor(std::chrono::milliseconds(50));
        const long before = routerResidentKiBOfTree();
        const auto start = std::chrono::steady_clock::now();
        bench.open(urls, model::OpenRequest::Preference::window);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        spinFor(std::chrono::milliseconds(500)); // pages and their web processes settle
        rssAfter = routerResidentKiBOfTree();
        // Overwritten by each iteration, so the counters below describe the last run only.
        rssDelta = rssAfter - before;
        auto page = bench.groups->keyPage();
        auto last = page ? windows::PenvarroWindowController::ofPage(*page) : nullptr;
        // Files are numbered from 0, so the twentieth is tab-19.md, and its page must be the key
        // one for the run to count.
        if (!last || last->page()->title() != "tab-19.md")
            return state.SkipWithError("the last file did not end selected");
    }
    state.counters["RSS_MiB_total"] = double(rssAfter) / 1024.0;
    state.counters["RSS_MiB_added"] = double(rssDelta) / 1024.0;
}
BENCHMARK(BM_WindowRouter_Open20Tabs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

} // namespace windowsRouterBench
