#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/WebModuleScript.h"
#include "filetree/WikilinkIndexing.h"
#include "platform/Async.h"
#include "platform/FileURL.h"
#include "platform/Observation.h"

namespace penvarro::editing {

// Every file under the folder a window's sidebar shows: resolves the targets of [[wikilinks]]
// to files and gives the editor page its completion list. The sidebar controller drives it
// (setRoot, rescan, clear); the detail pane follows `revision` and sends editorFileList to the
// page. The folder is walked on a worker after a short debounce; a scan applies its result
// only while no newer setRoot, rescan or clear came in. Main thread only.
class WikilinkIndex final : public filetree::WikilinkIndexing {
public:
    // One indexed file.
    struct Entry {
        // The last path component, extension included.
        std::string name;
        // The path below the root, without a leading "/" (the bare name when the file is not
        // below the root's path).
        std::string relativePath;
        // The file.
        platform::FileURL url;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // Seconds on a monotonic clock (scan durations in breadcrumbs).
    using Clock = std::function<double()>;
    // The walk of one root; runs on a worker thread.
    using Collector = std::function<std::vector<Entry>(const platform::FileURL& root)>;

    // How long rescan bursts are merged.
    static constexpr std::chrono::milliseconds debounce{80};

    // An empty index without a root. `clock` and `collector` default to the monotonic clock and
    // collectFiles (tests replace them).
    explicit WikilinkIndex(Clock clock = {}, Collector collector = {});
    // Cancels a running scan; its result is dropped.
    ~WikilinkIndex() override;
    WikilinkIndex(const WikilinkIndex&) = delete;
    WikilinkIndex& operator=(const WikilinkIndex&) = delete;

    // filetree::WikilinkIndexing
    void setRoot(std::optional<platform::FileURL> root) override;
    void rescan() override;
    void clear() override;

    // The file a wikilink target names, or nullopt. Spaces and tabs around the target are
    // ignored and letter case does not matter. A target with "/" is a path below the root,
    // with or without ".md"; any other target is a file name, with or without ".md". Among
    // several matches the first in index order wins.
    std::optional<platform::FileURL> resolve(std::string_view target) const;
    // One record per file for the page's completion: "name" without a ".md" ending (exactly
    // that case), "path" the relative path, "url" the plain file-system path.
    std::vector<editor::WikilinkFileRecord> editorFileList() const;

    // Advances (wrapping) every time the files are replaced or emptied. Observable.
    std::uint64_t revision() const { return revision_.get(); }
    // The indexed files in walk order. Observable.
    const std::vector<Entry>& files() const { return files_.get(); }
    // The folder being indexed (standardised), nullopt when none.
    const std::optional<platform::FileURL>& rootURL() const { return rootURL_; }
    // Advances with every root change, scan start and clear.
    std::uint64_t scanGeneration() const { return scanGeneration_; }

    // Applies a scan's entries when `generation` and `root` are still current; false when the
    // result is stale and dropped.
    bool applyScanResult(std::vector<Entry> entries, std::uint64_t generation, const platform::FileURL& root);

    // Walks `root` (any thread): every item that is neither a folder nor a symbolic link, in
    // name order per folder (depth first, natural order, bytes deciding ties), so the first
    // of two equal names is the same on every run. Hidden names, "node_modules" folders and
    // names ending ".icloud" are passed over; links are never followed; folders that cannot be
    // read are skipped. A root that cannot be read gives an empty list.
    static std::vector<Entry> collectFiles(const platform::FileURL& root);

    // The lookup tables behind resolve (built off the main thread with each result).
    struct Lookup;
    // Bytes the lookup tables take (for the memory figures of the benchmarks).
    std::size_t lookupBytes() const;

private:
    struct ScanOutput;

    void startScan();
    void cancelScan();
    void replaceFiles(std::vector<Entry> entries, std::shared_ptr<const Lookup> lookup);
    bool applyScanResultWithLookup(std::vector<Entry> entries, std::shared_ptr<const Lookup> lookup,
                                   std::uint64_t generation, const platform::FileURL& root);
    static platform::Task<void> runScan(std::weak_ptr<WikilinkIndex*> self, platform::FileURL root,
                                        std::uint64_t generation, Clock clock, Collector collector);

    Clock clock_;
    Collector collector_;
    platform::Observable<std::uint64_t> revision_{0};
    platform::Observable<std::vector<Entry>> files_;
    std::shared_ptr<const Lookup> lookup_;
    std::optional<platform::FileURL> rootURL_;
    std::optional<platform::DetachedTask> scanTask_;
    std::uint64_t scanGeneration_ = 0;
    // Held weakly by scans: gone once the index is.
    std::shared_ptr<WikilinkIndex*> self_;
};

} // namespace penvarro::editing
