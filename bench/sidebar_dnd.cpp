// Dragging, dropping and renaming in the sidebar's tree: building and writing out the content of
// a 1,000-item drag, reading and filtering 1,000 dropped URIs, one drag-motion decision over a
// 10,000-row tree (under a display: run penvarro_bench under xvfb-run; skips without one), and
// one inline rename commit with its undo registration and tree update.
#include "filetree/FileOperationService.h"
#include "ScriptedFileOperationWindow.h"
#include "filetree/LiveFileTreeLoader.h"
#include "filetree/SidebarController.h"
#include "gtk_bench_support.h"
#include "model/SidebarSettings.h"
#include "platform/Defaults.h"
#include "platform/UndoManager.h"
#include "sidebar/SidebarDragContent.h"
#include "sidebar/SidebarFileTreeRules.h"
#include "sidebar/SidebarInlineRename.h"
#include "sidebar/SidebarOutlineView.h"
#include "sidebar/SidebarTreeAdapter.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <gtkmm.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace sidebarDndBench {

using namespace penvarro;
using model::FileNode;
using platform::FileURL;
using Rules = sidebar::SidebarFileTreeRules;

namespace {

std::vector<FileURL> thousandFiles() {
    std::vector<FileURL> urls;
    for (int i = 0; i < 1000; ++i)
        urls.emplace_back("/bench/tree/folder " + std::to_string(i) + "/note-" + std::to_string(i) + ".md");
    return urls;
}

// Writes `mimeType` of `provider` into memory, waiting on the main loop.
std::size_t written(GdkContentProvider* provider, const char* mimeType) {
    struct Write {
        bool done = false;
        GOutputStream* memory = g_memory_output_stream_new_resizable();
    } write;
    gdk_content_provider_write_mime_type_async(
        provider, mimeType, write.memory, G_PRIORITY_DEFAULT, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            gdk_content_provider_write_mime_type_finish(GDK_CONTENT_PROVIDER(source), result, nullptr);
            static_cast<Write*>(data)->done = true;
        },
        &write);
    while (!write.done) g_main_context_iteration(nullptr, TRUE);
    const auto size = g_memory_output_stream_get_data_size(G_MEMORY_OUTPUT_STREAM(write.memory));
    g_object_unref(write.memory);
    return size;
}

void Provide1000(benchmark::State& state) {
    const auto urls = thousandFiles();
    std::size_t bytes = 0;
    for (auto _ : state) {
        GdkContentProvider* provider = sidebar::SidebarDragContent::makeProvider(urls);
        bytes = written(provider, "com.penvarro.sidebar.fileMove") + written(provider, "text/uri-list") +
                written(provider, "text/plain;charset=utf-8");
        GValue files = G_VALUE_INIT;
        g_value_init(&files, GDK_TYPE_FILE_LIST);
        gdk_content_provider_get_value(provider, &files, nullptr);
        g_value_unset(&files);
        g_object_unref(provider);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(Provide1000)->Name("sidebar_dnd/Provide1000")->Unit(benchmark::kMillisecond);

void ReadDropped1000(benchmark::State& state) {
    std::string list;
    for (const auto& url : thousandFiles()) list += url.absoluteString() + "\r\n";
    GValue value = G_VALUE_INIT;
    // As the toolkit hands the drop over once it has read the drag.
    g_value_init(&value, sidebar::SidebarDragContent::fileMoveValueType());
    g_value_take_boxed(&value, g_strndup(list.data(), list.size()));
    std::size_t count = 0;
    for (auto _ : state) {
        auto urls = Rules::droppedURLs(sidebar::SidebarDragContent::read(&value, nullptr));
        count = urls.size();
        benchmark::DoNotOptimize(urls);
    }
    g_value_unset(&value);
    state.counters["urls"] = static_cast<double>(count);
}
BENCHMARK(ReadDropped1000)->Name("sidebar_dnd/ReadDropped1000")->Unit(benchmark::kMillisecond);

void ValidateMotion10k(benchmark::State& state) {
    if (!bench::displayReady()) {
        state.SkipWithError("no display");
        return;
    }
    const auto scratch = bench::makeScratchFolder("penvarro-bench-dnd");
    std::filesystem::create_directories(scratch / "tree" / "sub");
    std::ofstream(scratch / "tree" / "dragged.md") << "d";
    auto root = FileNode::make(FileURL(scratch / "tree", true), true, false, model::FileOpenability::textEditor);
    root->children.emplace();
    for (int i = 0; i < 10000; ++i)
        root->children->push_back(
            FileNode::make(FileURL(scratch / "tree" / ("note-" + std::to_string(10000 + i) + ".md")), false, false,
                           model::FileOpenability::textEditor));
    auto window = std::make_unique<Gtk::Window>();
    window->set_default_size(260, 700);
    auto* outline = Gtk::make_managed<sidebar::SidebarOutlineView>();
    sidebar::SidebarTreeAdapter adapter{nullptr, nullptr};
    adapter.outline = outline;
    adapter.rows.fileTreeRoot = root;
    adapter.reloadAll();
    outline->setContent(adapter.topLevel(), [&adapter](const Glib::RefPtr<sidebar::SidebarOutlineItem>& item) {
        return adapter.childrenOf(item);
    });
    window->set_child(*outline);
    window->present();
    bench::settle();
    Rules::DragContent content;
    content.fileMove = FileURL(scratch / "tree" / "dragged.md").absoluteString() + "\r\n";
    const auto mask = filetree::DragOperationMask::copyAndMove();
    unsigned row = 0;
    for (auto _ : state) {
        // One motion event: the row under the pointer, where a drop there lands, and what it does.
        auto item = outline->itemAt(row++ % outline->rowCount());
        auto urls = Rules::droppedURLs(content);
        auto resolved = adapter.validateDrop(item.get());
        std::optional<FileURL> destination;
        if (resolved) destination = resolved->directory;
        auto operation = Rules::dropOperation(urls, destination, false, mask);
        adapter.updateSpringLoading(item.get());
        benchmark::DoNotOptimize(operation);
    }
    adapter.cancelSpringLoading();
    state.counters["rows"] = outline->rowCount();
    adapter.outline = nullptr;
    window->destroy();
}
BENCHMARK(ValidateMotion10k)->Name("sidebar_dnd/ValidateMotion10k")->Unit(benchmark::kMillisecond);

void Commit(benchmark::State& state) {
    const auto scratch = bench::makeScratchFolder("penvarro-bench-rename");
    std::filesystem::create_directories(scratch / "tree");
    for (int i = 0; i < 200; ++i) std::ofstream(scratch / "tree" / ("note-" + std::to_string(i) + ".md")) << "n";
    platform::Defaults defaults(scratch / "defaults.json");
    model::SidebarSettings settings(defaults);
    auto controller = filetree::SidebarController::make(
        {nullptr, std::make_shared<filetree::LiveFileTreeLoader>(), nullptr, nullptr, &defaults, &settings});
    const FileURL tree(scratch / "tree", true);
    controller->setTreeRoot(tree, std::nullopt);
    bench::spinUntil([&] { return controller->fileTreeRoot() != nullptr; });
    auto service = filetree::FileOperationService::make(controller, nullptr);
    auto undo = std::make_shared<platform::UndoManager>();
    auto window = std::make_shared<test::ScriptedFileOperationWindow>();
    window->undo = undo;
    service->setDelegate(window);
    bool renamed = false;
    for (auto _ : state) {
        const auto from = tree.appending(renamed ? "renamed.md" : "note-100.md");
        auto outcome = sidebar::SidebarInlineRename::commit(service.get(), from,
                                                            renamed ? "note-100.md" : "renamed.md");
        if (outcome.result != sidebar::SidebarInlineRename::Result::renamed) {
            state.SkipWithError("rename failed");
            break;
        }
        renamed = !renamed;
    }
    state.counters["undoSteps"] = undo->canUndo() ? 1 : 0;
    service.reset();
    controller->tearDown();
}
BENCHMARK(Commit)->Name("sidebar_rename/Commit")->Unit(benchmark::kMillisecond);

} // namespace

} // namespace sidebarDndBench
