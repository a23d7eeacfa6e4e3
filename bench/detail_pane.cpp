// The detail pane's choice of view and the value arguments it hands the editor host. Headless:
// an unrelated change of window state makes the pane recompute its arguments; they must come
// out equal (so the host starts no new load) and fast.
#include "detail/DetailEditorArguments.h"
#include "git/CurrentFileGitTracker.h"
#include "git/GitServiceRegistry.h"
#include "model/AppearanceSettings.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"
#include "state/WindowState.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

using namespace penvarro;

namespace {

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
        model::AppearanceSettings settings([](const model::QuickLookPreviewAppearance&) {}, defaults,
                                           std::vector<model::CodeFontChoice>{model::CodeFontChoice::sfMono});
        auto failure = std::make_shared<detail::EditorFailureState>();
        detail::DetailPaneContext pane;
        window->setFile(state::WindowState::fileItemForURL(platform::FileURL(folder / "notes.md")));
        auto compute = [&] {
            const auto& file = *window->file();
            return detail::makeEditorInputs(window, file, pane, settings, false, failure, [](detail::EditorHostEditor&) {});
        };
        const auto first = compute();
        bool changed = false;
        int flip = 0;
        for (auto _ : state) {
            window->setFindMode((++flip & 1) ? editing::FindMode::find : editing::FindMode::hidden);
            auto next = compute();
            changed |= next.appearance != first.appearance || next.file.id() != first.file.id() ||
                       next.file.reloadToken() != first.file.reloadToken() ||
                       next.documentHeaderMaxWidth != first.documentHeaderMaxWidth;
            benchmark::DoNotOptimize(next);
        }
        if (changed) state.SkipWithError("an unrelated change altered the editor's inputs (a new load)");
        if (window->hasBuiltCurrentFileGitTracker()) window->currentFileGitTracker()->teardown();
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_DetailPane_EditorArguments)->Unit(benchmark::kMicrosecond);

} // namespace
