#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "model/CompactOptional.h"
#include "model/FileOpenability.h"
#include "model/FileTagSet.h"
#include "model/SortPreference.h"
#include "platform/FileURL.h"

namespace penvarro::model {

// One entry of the sidebar's file tree. Shared by the tree, the sidebar's URL index and the
// tree cache; main thread only. What two trees show is compared with hasSameContent.
class FileNode {
public:
    using Ptr = std::shared_ptr<FileNode>;
    using Date = std::chrono::system_clock::time_point;
    using NameSet = std::unordered_set<std::string_view>;

    FileNode(platform::FileURL url, bool isDirectory, bool isPackage, FileOpenability openability,
             FileTagSet fileTags = {});
    static Ptr make(platform::FileURL url, bool isDirectory, bool isPackage, FileOpenability openability,
                    FileTagSet fileTags = {});

    const platform::FileURL& url() const { return url_; }
    bool isDirectory() const { return isDirectory_; }
    bool isPackage() const { return isPackage_; }
    FileOpenability openability() const { return openability_; }
    // A folder proper: packages behave as files everywhere.
    bool isFolder() const { return isDirectory_ && !isPackage_; }

    // Absent: never read. Empty: read, and there are none.
    std::optional<std::vector<Ptr>> children;
    FileTagSet fileTags;
    // Folders only; files never have one.
    BoxedOptional<std::vector<platform::FileURL>> cachedDiskCompactSignature;
    OptionalDate cachedModificationDate;
    OptionalDate cachedCreationDate;

    // The 24 names the tree never lists (compared exactly with the last path component).
    static const NameSet& excludedNames();

    // The only loaded child when it is a folder; else none.
    static Ptr singleChildDirectory(const FileNode& node);
    // The node's name and those of its compact chain, joined with "/".
    static std::string compactChainName(const FileNode& node);
    // The node's URL followed by those of its compact chain.
    static std::vector<platform::FileURL> compactChainURLs(const FileNode& node);
    // Whether two trees show the same thing. A loaded folder is compared with an unloaded one by
    // the compact chain read from the disk with the unloaded one (`cachedDiskCompactSignature`);
    // without one they count as different (nothing here reads the disk).
    static bool hasSameContent(const FileNode& node, const FileNode& other);

    // The single comparison used when inserting one new entry into a sorted list: whether
    // `node` sorts before the other entry. A node without a cached date is never before the
    // other entry ascending and always before it descending.
    static bool sortsBefore(const FileNode& node, const platform::FileURL& otherURL, bool otherIsFolder,
                            const std::optional<Date>& otherModificationDate,
                            const std::optional<Date>& otherCreationDate, const SortPreference& preference);
    // What the sort reads of one entry; the URL must outlive the call.
    struct SortEntry {
        const platform::FileURL* url;
        bool isFolder;
        OptionalDate modificationDate;
        OptionalDate creationDate;
    };
    // The sorted order of `entries` (stable), as indexes into it. Unlike sortsBefore this is a
    // strict weak ordering: among entries without a date, names decide; dateless entries go
    // after dated ones ascending and before them descending. The dates are the entries' own
    // (the folder's listing reads them); a missing one is never looked up.
    static std::vector<std::uint32_t> sortOrder(std::span<const SortEntry> entries, const SortPreference& preference);

private:
    platform::FileURL url_;
    bool isDirectory_;
    bool isPackage_;

public:
    // Beside the private flags, so that all of them share one word.
    bool isExpanded = false;
    bool needsReload = false;

private:
    FileOpenability openability_;
};

} // namespace penvarro::model
