// The title editor's commit: from Return to the file renamed on disk, with the relocation
// delivered to a real window state (the window's file and document controller follow the file
// under the same item, so the editor is not reloaded) and the undo step registered, on the
// build tree's file system.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "detail/DocumentTitleRules.h"
#include "ScriptedFileOperationWindow.h"
#include "filetree/FileOperationService.h"
#include "platform/Defaults.h"
#include "platform/DocumentFramework.h"
#include "platform/UndoManager.h"
#include "state/WindowServices.h"
#include "state/WindowState.h"

namespace detailTitleBench {

using namespace penvarro;
using platform::FileURL;
namespace fs = std::filesystem;

namespace {

void BM_TitleRenameCommit(benchmark::State& state) {
    const auto folder = fs::weakly_canonical(fs::read_symlink("/proc/self/exe").parent_path() /
                                             ("penvarro-bench-title-" + std::to_string(::getpid())));
    fs::create_directories(folder);
    std::ofstream(folder / "Untitled.md") << "# Plan\n";
    for (int i = 0; i < 200; ++i) std::ofstream(folder / ("note " + std::to_string(i) + ".md"));

    {
        // A window of its own: its defaults and recent list stay in the bench's folder.
        platform::Defaults defaults(folder / "defaults.json");
        platform::DocumentRegistry documents{platform::RecentDocuments(folder / "recent.xbel")};
        state::WindowStateContext context;
        context.defaults = &defaults;
        context.documentControllerServices.documentRegistry = &documents;
        context.temporaryDirectories = std::vector<fs::path>{folder / "scratch-tmp"};
        auto window = state::WindowState::create(std::move(context));
        FileURL current(folder / "Untitled.md");
        window->setFile(state::fileItemForURL(current));
        const std::string shownID = window->file()->id();

        const auto& service = window->services().fileOperationService();
        auto operations = std::make_shared<test::ScriptedFileOperationWindow>();
        operations->undo = std::make_shared<platform::UndoManager>();
        service->setDelegate(operations);
        const detail::TitleRenameFunction rename = [&](const FileURL& from, const FileURL& to) {
            return service->rename(from, to);
        };

        bool forward = true;
        for (auto _ : state) {
            auto result = detail::commitTitle(current, forward ? "  My: notes/plan " : "Untitled", rename);
            if (result.outcome != detail::TitleCommitResult::Outcome::renamed) {
                state.SkipWithError("rename failed");
                break;
            }
            const auto& shown = window->file();
            if (!shown || shown->url() != result.to.standardized() || shown->id() != shownID) {
                state.SkipWithError("the window did not follow the file under the same item");
                break;
            }
            current = result.to;
            forward = !forward;
        }
        state.counters["undoSteps"] = operations->undo->canUndo() ? 1 : 0;
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
}
BENCHMARK(BM_TitleRenameCommit)->Name("detail_title/TitleRenameCommit")->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace detailTitleBench
