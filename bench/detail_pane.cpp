// The detail pane: the inputs it recomputes for the editor host after an unrelated change
// (headless), and a window's pane switching to a 1 MB Markdown file until the text is editable
// (under a display: run penvarro_bench under xvfb-run; uses the built editor page).
#include "detail/DetailContentView.h"
#include "../tests/support/EditorWebViewHostTestAccess.h"
#include "../tests/support/DetailContentViewTestAccess.h"
#include "detail/DetailEditorArguments.h"
#include "detail/EditorHostApplication.h"
#include "detail/EditorWebViewHostEditor.h"
#include "documents/DocumentEditPort.h"
#include "editor/EditorPool.h"
#include "editor/EditorWebView.h"
#include "platform/gtk/SystemAppearance.h"
#include "git/CurrentFileGitTracker.h"
#include "git/GitServiceRegistry.h"
#include "model/AppearanceSettings.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"
#include "state/WindowFindState.h"
#include "state/WindowServices.h"
#include "state/WindowState.h"
#include "gtk_bench_support.h"

#include <benchmark/benchmark.h>
#include <gtkmm.h>

#include <chrono>
#include <fstream>
#include <functional>

#include <filesystem>
#include <unistd.h>

namespace detailPaneBench {

using namespace penvarro;

namespace {

using namespace penvarro::bench;

// A document that only hands out its text (the edits are not measured).
struct TextDocument : documents::DocumentEditPort {
    explicit TextDocument(const std::string& text) : text(text) {}
    const std::string& text;
    std::shared_ptr<const std::string> contentForEditor() override { return std::make_shared<const std::string>(text); }
    void contentDidChange(const std::string&, const model::EditorContentChange&) override {}
    void contentDidChange(const std::string&, std::string) override {}
};

// The pane's full set of editor inputs for the window's file, recomputed after a change of
// window state the editor does not read (the find bar opening and closing), as the pane does
// on every change. The host loads only when the file's id or reload token changed and sends
// only appearance fields that changed; both must stay equal here.
void BM_DetailPane_EditorArguments(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() / ("penvarro-bench-pane-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    {
        platform::Defaults defaults(folder / "defaults.json");
        platform::NotificationCenter center;
        git::GitServiceRegistry registry;
        state::WindowStateContext context;
        context.defaults = &defaults;
        context.notificationCenter = &center;
        context.gitRegistry = &registry;
        context.temporaryDirectories = std::vector<std::filesystem::path>{folder / "tmp"};
        auto window = state::WindowState::create(std::move(context));
        model::AppearanceSettings settings([](const model::FilePreviewAppearance&) {}, defaults);
        auto failure = std::make_shared<detail::EditorFailureState>();
        auto hostPane = std::make_shared<detail::DetailHostPane>(failure, nullptr, [](detail::EditorHostEditor&) {});
        detail::DetailPaneContext pane;
        window->setFile(state::fileItemForURL(platform::FileURL(folder / "notes.md")));
        auto compute = [&] {
            const auto& file = *window->file();
            return detail::makeEditorInputs(window, file, pane, settings, false, hostPane);
        };
        const auto first = compute();
        bool changed = false;
        int flip = 0;
        for (auto _ : state) {
            window->find().setFindMode((++flip & 1) ? editing::FindMode::find : editing::FindMode::hidden);
            auto next = compute();
            changed |= next.appearance != first.appearance || next.file.id() != first.file.id() ||
                       next.file.reloadToken() != first.file.reloadToken() ||
                       next.documentHeaderMaxWidth != first.documentHeaderMaxWidth;
            benchmark::DoNotOptimize(next);
        }
        if (changed) state.SkipWithError("an unrelated change altered the editor's inputs (a new load)");
        if (window->services().hasBuiltCurrentFileGitTracker()) window->services().currentFileGitTracker()->teardown();
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_DetailPane_EditorArguments)->Unit(benchmark::kMicrosecond);

// --- Under a real display (run penvarro_bench under xvfb-run) ---

// A window's pane switching between two 1 MB Markdown files, from the window state's new file
// to the editor holding the new text (committed and editable), with a warm editor of the pool in
// the real scroll container.
void BM_DetailPane_SwitchTo1MBMarkdown(benchmark::State& state) {
    if (!displayReady()) return state.SkipWithError("no display (run under xvfb-run)");
    g_autofree char* made = g_dir_make_tmp("penvarro-bench-pane-XXXXXX", nullptr);
    if (!made) return state.SkipWithError("no temporary folder");
    const std::filesystem::path dir(made);
    struct Cleanup {
        std::filesystem::path path;
        ~Cleanup() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } cleanup{dir};
    const std::string text = markdownOf(1u << 20);
    for (const char* name : {"one.md", "two.md"}) std::ofstream(dir / name) << text;

    platform::Defaults defaults(dir / "defaults.json");
    platform::NotificationCenter center;
    git::GitServiceRegistry registry;
    state::WindowStateContext context;
    context.defaults = &defaults;
    context.notificationCenter = &center;
    context.gitRegistry = &registry;
    context.temporaryDirectories = std::vector<std::filesystem::path>{dir / "tmp"};
    auto window = state::WindowState::create(std::move(context));
    const std::vector<model::FileItem> files{state::fileItemForURL(platform::FileURL(dir / "one.md")),
                                             state::fileItemForURL(platform::FileURL(dir / "two.md"))};
    model::AppearanceSettings settings([](const model::FilePreviewAppearance&) {}, defaults);
    platform::gtk::SystemAppearance system(nullptr);

    editor::EditorPool pool;
    pool.warmUp();
    if (!spinUntil([&] { return !pool.warmEditors().empty() && pool.warmEditors().front()->isEditorReady(); })) {
        return state.SkipWithError("the editor page did not become ready");
    }
    detail::DetailPaneContext pane;
    pane.appearance = &settings;
    pane.systemAppearance = &system;
    pane.hostServices = detail::EditorHostApplication::services();
    pane.hostServices.acquireEditor = [&] { return detail::EditorWebViewHostEditor::create(pool.acquire()); };
    auto document = std::make_shared<TextDocument>(text);
    pane.document = document;
    window->setFile(files[0]);
    auto gtkWindow = std::make_unique<Gtk::Window>();
    gtkWindow->set_default_size(1100, 800);
    auto* view = Gtk::make_managed<detail::DetailContentView>(window, pane);
    gtkWindow->set_child(*view);
    gtkWindow->present();

    using State = editor::EditorSessionStateMachine::State;
    auto editable = [&](const model::FileItem& file) {
        return spinUntil([&] {
            auto* host = detail::parts(view).editorHost();
            if (!host) return false;
            auto& session = *detail::internals(host).coordinator()->session;
            return session.sessionSM.state == State::healthy() && session.loadState.loadedFileID == file.id() &&
                   session.loadState.loadTask && session.loadState.loadTask->isFinished() &&
                   !detail::internals(host).editor()->desiredReadOnly();
        });
    };
    if (!editable(files[0])) return state.SkipWithError("the first file did not load");
    std::size_t next = 1;
    for (auto _ : state) {
        const auto& file = files[next];
        next = 1 - next;
        const auto start = std::chrono::steady_clock::now();
        window->setFile(file);
        if (!editable(file)) return state.SkipWithError("the switch did not commit");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    gtkWindow->destroy();
    if (window->services().hasBuiltCurrentFileGitTracker()) window->services().currentFileGitTracker()->teardown();
}
BENCHMARK(BM_DetailPane_SwitchTo1MBMarkdown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

} // namespace detailPaneBench
