// Sorting one folder of 100,000 file-tree nodes by each criterion.
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "model/FileNode.h"

namespace modelSortingBench {

namespace {

using penvarro::model::FileNode;
using penvarro::model::FileOpenability;
using penvarro::model::SortCriterion;
using penvarro::model::SortDirection;
using penvarro::model::SortPreference;
using penvarro::platform::FileURL;

constexpr int nodeCount = 100'000;

// Built on the first call and then shared by each criterion's run, so the cost of making the nodes
// stays out of the timed loop. Callers get a const reference and must copy the list before
// reordering it.
const std::vector<FileNode::Ptr>& sampleNodes() {
    static const std::vector<FileNode::Ptr> nodes = [] {
        const char* words[] = {"Notes", "draft",   "Chapter", "image", "report",
                               "todo",  "Meeting", "IMG_",    "scan",  "zeta"};
        const char* extensions[] = {".md", ".txt", ".png", ".pdf", ".swift", ".json", ""};
        // The fixed seed makes repeated runs of the same binary sort the same names and dates, so
        // their times can be compared.
        std::mt19937 random(7);
        std::vector<FileNode::Ptr> result;
        result.reserve(nodeCount);
        for (int i = 0; i < nodeCount; ++i) {
            bool folder = random() % 10 == 0;
            // The loop index at the end keeps names unique even when the word and the number
            // repeat, as in "draft 512-7.md" and "draft 512-90.md". Folders get no extension.
            std::string name = std::string(words[random() % std::size(words)]) + " " +
                               std::to_string(random() % 100000) + "-" + std::to_string(i) +
                               (folder ? "" : extensions[random() % std::size(extensions)]);
            auto node = FileNode::make(FileURL(std::filesystem::path("/nonexistent-bench-root/" + name)), folder, false,
                                       FileOpenability::textEditor);
            // Most entries carry their dates from the listing; a few do not (and the file is gone).
            if (random() % 50 != 0) {
                node->cachedModificationDate = FileNode::Date(
                    std::chrono::seconds(1'600'000'000 + random() % 100'000'000));
                // Creation seconds end at 1,599,999,999, one below the lowest modification second,
                // so a dated node is never modified before it was created.
                node->cachedCreationDate = FileNode::Date(std::chrono::seconds(1'500'000'000 + random() % 100'000'000));
            }
            result.push_back(std::move(node));
        }
        return result;
    }();
    return nodes;
}

// Puts nodes in the order sortOrder gives for their entries, as the tree loader does with its snapshots.
void sortNodes(std::vector<FileNode::Ptr>& nodes, const SortPreference& preference) {
    std::vector<FileNode::SortEntry> entries;
    entries.reserve(nodes.size());
    // Each entry points at its node's own URL, so the nodes must stay alive and in place until
    // sortOrder has returned.
    for (const auto& node : nodes)
        entries.push_back({&node->url(), node->isFolder(), node->cachedModificationDate, node->cachedCreationDate});
    std::vector<FileNode::Ptr> sorted;
    sorted.reserve(nodes.size());
    // sortOrder is called once, before the first move. Its indices count positions in entries,
    // which match those in nodes: an order of 2, 0, 1 puts nodes[2] first. Each index must occur
    // once, since a repeat would push a pointer that was already moved from.
    for (auto index : FileNode::sortOrder(entries, preference)) sorted.push_back(std::move(nodes[index]));
    nodes = std::move(sorted);
}

void BM_SortNodes(benchmark::State& state) {
    auto criterion = static_cast<SortCriterion>(state.range(0));
    SortPreference preference{criterion, penvarro::model::defaultDirection(criterion), true};
    const auto& nodes = sampleNodes();
    std::vector<FileNode::Ptr> copy;
    for (auto _ : state) {
        state.PauseTiming();
        // sortNodes leaves its argument sorted, so without a fresh copy later rounds would time
        // input that is already in order.
        copy = nodes; // the previous round's list is released here, outside the timing
        state.ResumeTiming();
        sortNodes(copy, preference);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetLabel(std::string(penvarro::model::rawValue(criterion)));
    state.SetItemsProcessed(state.iterations() * nodeCount);
}
// DenseRange includes both ends, giving four runs with the arguments 0, 1, 2 and 3, each cast to a
// SortCriterion.
BENCHMARK(BM_SortNodes)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace modelSortingBench
