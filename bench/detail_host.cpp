// The editor view host under a real display (run penvarro_bench under xvfb-run): a warm editor
// in the native scroll container switching files, from the pane's update to the page having taken the new text. Compare with
// BM_WarmAcquireToCommitted1MB (the editor's own commit) in the same run. Uses the built editor
// page (<build>/TolvEditor/, or PENVARRO_RESOURCES).
#include "detail/EditorWebViewHost.h"
#include "../tests/support/EditorWebViewHostTestAccess.h"
#include "detail/EditorWebViewHostEditor.h"
#include "detail/NativeScrollEditorContainerHost.h"
#include "documents/DocumentEditPort.h"
#include "editor/EditorPool.h"
#include "editor/EditorWebView.h"
#include "gtk_bench_support.h"

#include <benchmark/benchmark.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace detailHostBench {

using namespace penvarro;
using namespace penvarro::detail;

namespace {

using namespace penvarro::bench;

// A document that only hands out its text (the edits are not measured).
struct TextDocument : documents::DocumentEditPort {
    // The text is held by reference, so the caller's string must outlive the document.
    // contentForEditor copies the whole string on each call, and a call made during a switch is
    // part of the measured time.
    explicit TextDocument(const std::string& text) : text(text) {}
    const std::string& text;
    std::shared_ptr<const std::string> contentForEditor() override { return std::make_shared<const std::string>(text); }
    void contentDidChange(const std::string&, const model::EditorContentChange&) override {}
    void contentDidChange(const std::string&, std::string) override {}
};

// Two files with the same text are shown in turn, so each switch changes the file's identity but
// not the amount of work. One editor, container and session serve all the switches, and any step
// that does not complete skips the benchmark with an error.
void switchFiles(benchmark::State& state, std::size_t size) {
    if (!displayReady()) return state.SkipWithError("no display (run under xvfb-run)");
    g_autofree char* made = g_dir_make_tmp("penvarro-bench-host-XXXXXX", nullptr);
    if (!made) return state.SkipWithError("no temporary folder");
    const std::filesystem::path dir(made);
    // Declared ahead of the files, pool, window and host, so it is destroyed after them and
    // removes the folder on the early returns too.
    struct Cleanup {
        std::filesystem::path path;
        ~Cleanup() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } cleanup{dir};
    std::string text = markdownOf(size);
    std::vector<model::FileItem> files;
    for (const char* name : {"one.md", "two.md"}) {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the file item is made from the path.
        std::ofstream(dir / name) << text;
        files.push_back(model::FileItem::forFile(platform::FileURL(dir / name)));
    }
    editor::EditorPool pool;
    pool.warmUp();
    // The empty check must come first, because front() on an empty list is undefined.
    if (!spinUntil([&] { return !pool.warmEditors().empty() && pool.warmEditors().front()->isEditorReady(); })) {
        return state.SkipWithError("the editor page did not become ready");
    }
    // The real container, shown in a window as in the program.
    Gtk::Window window;
    window.set_default_size(1000, 800);
    std::shared_ptr<NativeScrollEditorContainerHost> container;
    EditorHostServices services;
    // These callbacks capture pool, window and container by reference; all three are declared
    // before the host and so outlive it.
    services.acquireEditor = [&] { return EditorWebViewHostEditor::create(pool.acquire()); };
    services.makeContainer = [&](const std::shared_ptr<EditorHostEditor>& editor) {
        container = std::make_shared<NativeScrollEditorContainerHost>(
            NativeScrollEditorContainerView::create(editor->webView()));
        window.set_child(*container->widget());
        window.present();
        return container;
    };
    EditorWebViewHost host(services);
    EditorWebViewHost::Inputs inputs;
    inputs.file = files[0];
    auto document = std::make_shared<TextDocument>(text);
    inputs.document = document;
    host.make(inputs);
    host.update(inputs);
    auto& session = *detail::internals(host).coordinator()->session;
    using State = editor::EditorSessionStateMachine::State;
    auto committed = [&](const model::FileItem& file) {
        // A healthy state alone is not enough, as it can still hold from the previous file. The
        // loaded ID must match the requested file and its load task must exist and have finished;
        // the null test guards the call after it.
        return spinUntil([&] {
            return session.sessionSM.state == State::healthy() && session.loadState.loadedFileID == file.id() &&
                   session.loadState.loadTask && session.loadState.loadTask->isFinished();
        });
    };
    if (!committed(files[0])) return state.SkipWithError("the first load did not commit");
    // files[0] is already loaded, so the first timed switch goes to index 1. 1 - next then gives
    // 0, 1, 0 and so on, which makes each iteration a real change of file.
    std::size_t next = 1;
    for (auto _ : state) {
        const auto& file = files[next];
        next = 1 - next;
        inputs.file = file;
        const auto start = std::chrono::steady_clock::now();
        host.update(inputs);
        if (!committed(file)) return state.SkipWithError("the switch did not commit");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // The host is dismantled while the container is still in the window, and both steps come
    // before the locals are destroyed.
    host.dismantle();
    window.unset_child();
}

void BM_EditorHost_SwitchTo1MB(benchmark::State& state) {
    switchFiles(state, 1u << 20);
}
void BM_EditorHost_SwitchTo5MB(benchmark::State& state) {
    switchFiles(state, 5u << 20);
}

// Manual time reports the seconds given to SetIterationTime, which leaves out the loop's own
// bookkeeping. The iteration count is fixed, so the library does not search for one by running the
// slow set-up again.
BENCHMARK(BM_EditorHost_SwitchTo1MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_EditorHost_SwitchTo5MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

} // namespace detailHostBench
