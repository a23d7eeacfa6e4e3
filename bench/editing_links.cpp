// Link taps and link menus: one tap decision for a relative link to an existing file (parsing,
// resolving and the existence test), and building the link menu of a wikilink as closure items.

#include <benchmark/benchmark.h>

#include <giomm/init.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "editing/ClosureMenuItem.h"
#include "editing/LinkTapDecision.h"

using namespace penvarro;
using platform::FileURL;

namespace {

// A folder with the current note and the linked one, removed at exit.
struct LinkFolder {
    std::filesystem::path root = std::filesystem::temp_directory_path() /
                                 ("penvarro-bench-links-" + std::to_string(::getpid()));
    FileURL current;
    FileURL linked;
    LinkFolder() {
        std::filesystem::create_directories(root / "notes");
        std::ofstream(root / "doc.md") << "# Doc\n";
        std::ofstream(root / "notes" / "guide.md") << "# Guide\n";
        current = FileURL(root / "doc.md");
        linked = FileURL(root / "notes" / "guide.md");
    }
    ~LinkFolder() {
        std::error_code error;
        std::filesystem::remove_all(root, error);
    }
    static LinkFolder& shared() {
        static LinkFolder folder;
        return folder;
    }
};

void BM_Editing_Links_TapDecision(benchmark::State& state) {
    auto& folder = LinkFolder::shared();
    const auto context = editing::LinkTapContext::onDisk(folder.current);
    for (auto _ : state) {
        auto action = editing::decideLinkTap("notes/guide.md#Set%20Up", editor::LinkOpenDisposition::current, context);
        benchmark::DoNotOptimize(action);
    }
}
BENCHMARK(BM_Editing_Links_TapDecision)->Name("editing_links/TapDecision")->Unit(benchmark::kMicrosecond);

void BM_Editing_Menus_BuildLinkMenu(benchmark::State& state) {
    Gio::init();
    auto& folder = LinkFolder::shared();
    auto context = editing::LinkTapContext::onDisk(
        folder.current, [&](std::string_view) { return std::optional<FileURL>(folder.linked); });
    const auto target = editor::EditorLinkContextMenuTarget::wikilink("guide#Setup");
    for (auto _ : state) {
        const auto rows = editing::linkMenu(target, context);
        editing::ClosureMenu menu("link");
        for (const auto& row : rows.rows) {
            if (row.command == editing::LinkMenuCommand::copyLink) menu.appendSeparator();
            menu.append(row.title, [] {});
        }
        benchmark::DoNotOptimize(menu.menu());
    }
}
BENCHMARK(BM_Editing_Menus_BuildLinkMenu)->Name("editing_menus/BuildLinkMenu")->Unit(benchmark::kMicrosecond);

} // namespace
