// The title editor's commit: from Return to the file renamed on disk, with the relocation
// delivered to the window (no editor reload) and the undo step registered, on the build
// tree's file system.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "detail/DocumentTitleRules.h"
#include "filetree/FileOperationService.h"
#include "platform/UndoManager.h"

using namespace penvarro;
using platform::FileURL;
namespace fs = std::filesystem;

namespace {

void BM_TitleRenameCommit(benchmark::State& state) {
    const auto folder =
        fs::read_symlink("/proc/self/exe").parent_path() / ("penvarro-bench-title-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "Untitled.md") << "# Plan\n";
    for (int i = 0; i < 200; ++i) std::ofstream(folder / ("note " + std::to_string(i) + ".md"));

    auto service = filetree::FileOperationService::make(nullptr, nullptr);
    auto window = std::make_shared<filetree::FileOperationWindow>();
    window->undoManager = std::make_shared<platform::UndoManager>();
    service->window = window;
    int relocations = 0;
    service->onFileRelocated = [&](const FileURL&, const FileURL&) { ++relocations; };
    const detail::TitleRenameFunction rename = [&](const FileURL& from, const FileURL& to) {
        return service->rename(from, to);
    };

    FileURL current(folder / "Untitled.md");
    bool forward = true;
    for (auto _ : state) {
        auto result = detail::commitTitle(current, forward ? "  My: notes/plan " : "Untitled", rename);
        if (result.outcome != detail::TitleCommitResult::Outcome::renamed) {
            state.SkipWithError("rename failed");
            break;
        }
        current = result.to;
        forward = !forward;
    }
    state.counters["relocations"] = relocations;
    std::error_code ec;
    fs::remove_all(folder, ec);
}
BENCHMARK(BM_TitleRenameCommit)->Name("detail_title/TitleRenameCommit")->Unit(benchmark::kMicrosecond);

} // namespace
