#pragma once

#include <chrono>
#include <functional>
#include <unordered_set>
#include <vector>

#include "filetree/FileNodeSnapshot.h"
#include "filetree/FileTreeLoading.h"
#include "model/DiagnosticsBreadcrumbs.h"

namespace penvarro::filetree {

// Reads folders for the file tree. Keeps nothing between calls; each listing runs on one of
// the shared loader threads (FileTreeLoadPool) with its own directory handles, so loads of
// different folders, started together, are read side by side. Entries are taken as they are:
// a symbolic link is listed as a file and never followed, so the tree cannot reach outside
// its folder or loop. A loader may be destroyed while its loads run.
class LiveFileTreeLoader final : public FileTreeLoading {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Snapshots = std::vector<FileNodeSnapshot>;
    using ListingResult = platform::Result<Snapshots, FileTreeLoadError>;

    // `clock` times loads for the slow-load breadcrumbs (tests inject one).
    explicit LiveFileTreeLoader(Clock clock = nullptr);

    platform::Task<FileTreeLoadResult> loadChildren(platform::FileURL folder, model::SortPreference preference,
                                                    FileTreeLoadOptions options) override;
    platform::Task<std::optional<model::FileNode::Ptr>> refreshTree(platform::FileURL folder,
                                                                    model::FileNode::Ptr previous,
                                                                    model::SortPreference preference,
                                                                    FileTreeLoadOptions options) override;

    // Lists one folder into sorted snapshots, pre-reading a chain of sole subfolders from
    // `depth` down to depth 4. Blocking: call it on a worker.
    static ListingResult listDirectory(const platform::FileURL& folder, const model::SortPreference& preference,
                                       const FileTreeLoadOptions& options, int depth = 0);
    // Stable, in the model's order for nodes.
    static void sortSnapshots(Snapshots& snapshots, const model::SortPreference& preference);
    // Nodes for snapshots (children too), each carrying its dates. Main thread.
    static std::vector<model::FileNode::Ptr> makeNodes(Snapshots&& snapshots);
    // The folders open below `node` (only under folders whose children are loaded).
    static void collectExpandedURLs(const model::FileNode& node, std::unordered_set<platform::FileURL>& into);
    // Opens again the folders of `expanded` below `node`, reading those not loaded yet. Sibling
    // folders are read together, each one's subfolders as soon as it is read; the tree ends up
    // as if they were read one after another.
    platform::Task<void> restoreExpansion(model::FileNode::Ptr node, std::unordered_set<platform::FileURL> expanded,
                                          model::SortPreference preference, FileTreeLoadOptions options);
    // What every breadcrumb of a call says of it; never a path or a name.
    static model::BreadcrumbData breadcrumbData(const platform::FileURL& folder,
                                                const model::SortPreference& preference,
                                                const FileTreeLoadOptions& options);

    // Chains deeper than this many levels below the listed folder are not pre-read.
    static constexpr int maxChainDepth = 5;
    // Loads at least this slow leave a completion breadcrumb.
    static constexpr std::chrono::milliseconds slowLoadThreshold{250};
    static constexpr const char* breadcrumbCategory = "diagnostics.file_tree";

private:
    Clock clock_;
};

} // namespace penvarro::filetree
