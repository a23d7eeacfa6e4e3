// Image rules on disk: the reference scan of a 10,000-file, 100 MB Markdown tree (the delete
// flow gives it 1.5 s) and storing a 20 MB image. bench/editing_images.sh times `grep -rlE`
// with the same pattern and `cp` plus fsync beside them.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "editing/ImageReferenceScanner.h"
#include "editing/ImageStore.h"

namespace editingImagesBench {

using namespace penvarro;
using editing::ImageReferenceScanner;
using editing::ImageStore;

namespace {

// A folder named by the environment variable is used exactly as given, so it can be kept and
// shared between runs. Otherwise the process id is added to the name to keep runs apart.
std::filesystem::path benchFolder(const char* variable, const char* name) {
    if (const char* given = std::getenv(variable); given && *given) return given;
    return std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(::getpid()));
}

// 100 folders of 100 Markdown files of 10 KB, each with three image references to other
// images; the scanned image is referred to by none, so every file is read to its end.
class MarkdownTree {
public:
    // The tree is built on the first call, before the caller's timed loop, and torn down when the
    // program exits.
    static const MarkdownTree& shared() {
        static MarkdownTree tree;
        return tree;
    }
    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path image() const { return root_ / "assets" / "target.png"; }

private:
    MarkdownTree() : root_(benchFolder("PENVARRO_BENCH_IMAGE_TREE", "penvarro-bench-images-")) {
        // Only a tree that this process chose the place for is removed at exit; one given through
        // the variable stays for the next run.
        owned_ = std::getenv("PENVARRO_BENCH_IMAGE_TREE") == nullptr;
        // The marker is written after the last file, so a tree whose building was cut short is
        // built again rather than taken as complete.
        if (std::filesystem::exists(root_ / ".done")) return;
        std::filesystem::create_directories(root_ / "assets");
        std::ofstream(image()) << "PNG";
        std::string paragraph =
            "Some prose about the project with a [link](https://example.com) and `code`, long enough to be a line.\n";
        for (int a = 0; a < 100; ++a) {
            auto folder = root_ / ("notes " + std::to_string(a));
            std::filesystem::create_directories(folder);
            for (int f = 0; f < 100; ++f) {
                std::string text;
                text.reserve(10300);
                int refs = 0;
                while (text.size() < 10240) {
                    text += paragraph;
                    // References follow once the text passes 2,500, 5,000 and 7,500 bytes. A
                    // paragraph is 102 bytes, so the first one comes after 25 of them, at 2,550.
                    // The names, such as other-7-0.png, differ from target.png.
                    if (text.size() > static_cast<std::size_t>(2500 * (refs + 1)) && refs < 3) {
                        text += "![shot](../assets/other-" + std::to_string(a) + "-" + std::to_string(refs) + ".png)\n";
                        ++refs;
                    }
                }
                std::ofstream(folder / ("note " + std::to_string(f) + ".md"), std::ios::binary) << text;
            }
        }
        std::ofstream(root_ / ".done") << "";
    }
    ~MarkdownTree() {
        std::error_code ec;
        if (owned_) std::filesystem::remove_all(root_, ec);
    }
    std::filesystem::path root_;
    bool owned_ = true;
};

// One untimed scan runs before the loop, so the timed ones mostly find the files in the system's
// cache. Each scan gets a fresh deadline five minutes ahead, far beyond the expected time, so that
// it should not cut the work short.
void editing_images_Scan10kFiles(benchmark::State& state) {
    const auto& tree = MarkdownTree::shared();
    const platform::FileURL image(tree.image());
    const platform::FileURL root(tree.root());
    (void)ImageReferenceScanner::scan(image, root, std::nullopt,
                                      ImageReferenceScanner::Clock::now() + std::chrono::minutes(5));
    ImageReferenceScanner::ScanResult result;
    for (auto _ : state) {
        result = ImageReferenceScanner::scan(image, root, std::nullopt,
                                             ImageReferenceScanner::Clock::now() + std::chrono::minutes(5));
    }
    // No file refers to the image, so `none` is the one right answer; another kind would mean that
    // the scan stopped early or matched wrongly.
    if (result.kind != ImageReferenceScanner::ScanResult::Kind::none) state.SkipWithError("unexpected scan result");
    // Counts 10,240 bytes for each of the 10,000 files, 102,400,000 per scan. The files run over
    // that by less than one paragraph.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 100 * 100 * 10240);
}
BENCHMARK(editing_images_Scan10kFiles)->Name("editing_images/Scan10kFiles")->Unit(benchmark::kMillisecond);

void editing_images_Store20MB(benchmark::State& state) {
    const auto folder = benchFolder("PENVARRO_BENCH_STORE_DIR", "penvarro-bench-store-");
    std::filesystem::create_directories(folder);
    std::string data(20 * 1024 * 1024, '\0');
    // Fills the image with varied bytes instead of zeros: i = 1 gives 2654435761 >> 13 = 324,027,
    // whose low byte is 187.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
    const platform::FileURL folderURL(folder);
    for (auto _ : state) {
        auto written = ImageStore::writeImage(data, "image.png", folderURL);
        if (!written) state.SkipWithError("store failed");
        // Deleting the stored file is not part of the cost being measured.
        state.PauseTiming();
        std::filesystem::remove(written->fsPath());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
    std::error_code ec;
    // A folder given through the variable belongs to the caller and is left in place.
    if (std::getenv("PENVARRO_BENCH_STORE_DIR") == nullptr) std::filesystem::remove_all(folder, ec);
}
// Ten iterations write 200 MB in all, a fixed amount however fast the disk is.
BENCHMARK(editing_images_Store20MB)->Name("editing_images/Store20MB")->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

} // namespace editingImagesBench
