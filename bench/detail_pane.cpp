// The detail pane's choice of view and the value arguments it hands the editor host. Headless:
// an unrelated change of window state makes the pane recompute its arguments; they must come
// out equal (so the host starts no new load) and fast.
#include "detail/DetailAppearance.h"
#include "detail/DetailViewChoice.h"
#include "detail/FindBarRules.h"
#include "model/AppearanceSettings.h"
#include "model/FileItem.h"
#include "platform/Defaults.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

using namespace penvarro;

namespace {

struct ValueArguments {
    detail::DetailViewKind view;
    editor::EditorAppearance appearance;
    detail::DocumentHeaderLayout header;
    model::DiffViewStyle diffViewStyle;
    std::optional<detail::FindBarPresentation> findBar;
    bool operator==(const ValueArguments&) const = default;
};

void BM_DetailPane_EditorArguments(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() / ("penvarro-bench-pane-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    platform::Defaults defaults(folder / "defaults.json");
    model::AppearanceSettings settings([](const model::QuickLookPreviewAppearance&) {}, defaults,
                                       std::vector<model::CodeFontChoice>{model::CodeFontChoice::sfMono});
    const auto item = model::FileItem::forFile(platform::FileURL::fromPath(folder / "notes.md"));
    auto compute = [&](editing::FindMode findMode) {
        ValueArguments arguments{
            detail::chooseDetailView(item),
            detail::makeEditorAppearance(settings, false, item.url(), false, editor::EditorRenderingMode::full),
            detail::documentHeaderLayout(item.url(), false, settings.fullWidth()),
            settings.diffViewStyle(),
            detail::editorFindBar(findMode, item.isHTML(), model::HTMLDisplayMode::code),
        };
        return arguments;
    };
    const auto first = compute(editing::FindMode::hidden);
    bool changed = false;
    int flip = 0;
    for (auto _ : state) {
        // The unrelated change: the find bar opens and closes; the editor's arguments stay.
        auto next = compute((++flip & 1) ? editing::FindMode::find : editing::FindMode::hidden);
        changed |= next.appearance != first.appearance || next.header != first.header;
        benchmark::DoNotOptimize(next);
    }
    if (changed) state.SkipWithError("an unrelated change altered the editor's arguments");
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_DetailPane_EditorArguments)->Unit(benchmark::kMicrosecond);

} // namespace
