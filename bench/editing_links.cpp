// Link taps and link menus: one tap decision for a relative link to an existing file (parsing,
// resolving and the existence test), and building the link menu of a wikilink as closure items.
// Tags: a colour picked for 1,000 files, and building a file row's menu with its dot row.

#include <benchmark/benchmark.h>

#include <giomm/init.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "editing/ClosureMenuItem.h"
#include "editing/FileTagColorMenuView.h"
#include "editing/FileTagPick.h"
#include "editing/LinkTapDecision.h"
#include "gtk_bench_support.h"
#include "sidebar/SidebarMenuTable.h"
#include "sidebar/SidebarMenuView.h"

#include <sys/xattr.h>

#include <vector>

namespace editingLinksBench {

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

// A colour picked for 1,000 files: written on a worker while the main loop keeps a 1 ms
// heartbeat; the longest main-loop dispatch is reported with the whole pick's time.
void BM_Editing_Tags_Pick1000Files(benchmark::State& state) {
    const auto folder = bench::makeScratchFolder("penvarro-bench-tags");
    std::vector<FileURL> urls;
    for (int i = 0; i < 1000; ++i) {
        const auto path = folder / ("note-" + std::to_string(i) + ".md");
        std::ofstream(path) << "# Note\n";
        urls.emplace_back(path);
    }
    if (setxattr(urls.front().path().c_str(), "user.xdg.tags", "Project", 7, 0) != 0) {
        state.SkipWithError("no user extended attributes in the temporary folder");
        return;
    }
    const guint heartbeat = g_timeout_add(
        1, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    double longest = 0;
    bool remove = false;
    for (auto _ : state) {
        bool done = false;
        const auto start = bench::Clock::now();
        std::set<int> selected;
        if (remove) selected.insert(2);
        editing::pickFileTagColorInBackground(2, selected, urls, [&](const std::vector<FileURL>&) { done = true; });
        if (!bench::spinUntilTimed([&] { return done; }, std::chrono::seconds(120), &longest)) {
            state.SkipWithError("the pick never completed");
            break;
        }
        state.SetIterationTime(bench::msSince(start) / 1000.0);
        remove = !remove;
    }
    g_source_remove(heartbeat);
    state.counters["longest_dispatch_ms"] = longest;
}
BENCHMARK(BM_Editing_Tags_Pick1000Files)
    ->Name("editing_tags/Pick1000Files")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

// The file menu of a sidebar row as the program builds it on a right-click: the rows as data,
// the menu model and actions, the colours the file carries, and the dot row.
void BM_Editing_Menus_BuildFileMenu(benchmark::State& state) {
    if (!bench::displayReady()) {
        state.SkipWithError("needs a display");
        return;
    }
    auto& folder = LinkFolder::shared();
    for (auto _ : state) {
        const auto entries = sidebar::SidebarMenuTable::nodeMenu(folder.linked, false, false, false, folder.current);
        auto menu = sidebar::makeSidebarContextMenu(
            entries, [](const sidebar::SidebarMenuEntry&) {},
            [](int, const std::set<int>&, const std::vector<FileURL>&) {});
        auto* dots = new editing::FileTagColorMenuView(menu.tagRow ? menu.tagRow->selectedLabelNumbers
                                                                   : std::set<int>{});
        benchmark::DoNotOptimize(dots);
        delete dots;
    }
}
BENCHMARK(BM_Editing_Menus_BuildFileMenu)->Name("editing_menus/BuildFileMenu")->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace editingLinksBench
