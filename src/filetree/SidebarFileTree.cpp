/*
 * Keeps a sidebar's tree of file nodes, and the URL index over it, in step with file operations
 * without reading whole folders again. A handler edits a folder's children and the index together
 * through the remove, insert or reinsert step; commitTreeChange then caches the tree, names the
 * changed URLs and moves the counters. Those steps do not commit by themselves, so whoever calls
 * them directly must. A created or moved item first gets a row made from its name; lookAtFile
 * reads the disk without touching the tree, and applyLook merges the answer.
 */
#include "filetree/SidebarFileTree.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string_view>

#include "filetree/FileTagStore.h"
#include "model/FileOpenability.h"
#include "model/FileTagSet.h"

namespace penvarro::filetree {

using model::FileNode;
using platform::FileURL;

namespace {

FileURL parentOf(const FileURL& url) {
    return FileURL(url.deletingLastPathComponent().path(), true);
}

// Whether `path` is `folder` or lies inside it (paths standardized).
bool pathIsWithin(const std::string& path, const std::string& folder) {
    if (path == folder) return true;
    if (folder == "/") return path.starts_with("/");
    // The slash test keeps out a sibling with a longer name: "/a/bc" starts with "/a/b", but its
    // character at index 4 is 'c'. The size test comes first so that this index exists. "/" has
    // its own case above because "/a" has no slash at index 1.
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// A folder itself, not a link to one (the listing never enters links below the root).
bool isFolderOnDisk(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

// Only a reference to the sort order is kept, so the observable must outlive this object.
SidebarFileTree::SidebarFileTree(const platform::Observable<model::SortPreference>& order) : order_(order) {}

// --- Observed state ---

const SidebarFileTree::NodePtr& SidebarFileTree::fileTreeRoot() const {
    fileTreeRootPoint_.access();
    return fileTreeRoot_;
}

void SidebarFileTree::setFileTreeRoot(NodePtr root) {
    // Another node for the same folder is stored silently.
    bool changed = static_cast<bool>(fileTreeRoot_) != static_cast<bool>(root) ||
                   (root && fileTreeRoot_->url() != root->url());
    // `changed` has to be worked out before this line, which empties `root` and replaces the node
    // it was compared with. The notice follows the store, so an observer that reads at once gets
    // the new root.
    fileTreeRoot_ = std::move(root);
    if (changed) fileTreeRootPoint_.didChange();
}

// --- Node index ---

void SidebarFileTree::indexSubtree(const NodePtr& node) {
    if (!node) return;
    urlNodeIndex.insert_or_assign(node->url(), node);
    if (node->children) {
        for (const auto& child : *node->children) indexSubtree(child);
    }
}

void SidebarFileTree::removeFromIndex(const NodePtr& node) {
    if (!node) return;
    // Erases by URL, whichever node is stored there. When one node replaces another at the same
    // URL, the old one must therefore be removed before the new one is indexed.
    urlNodeIndex.erase(node->url());
    if (node->children) {
        for (const auto& child : *node->children) removeFromIndex(child);
    }
}

void SidebarFileTree::rebuildNodeIndex() {
    urlNodeIndex.clear();
    if (fileTreeRoot_) indexSubtree(fileTreeRoot_);
}

// --- Whole trees ---

void SidebarFileTree::installTree(const NodePtr& root) {
    // The root is stored first because the index is rebuilt from the stored one. The changed URLs
    // are cleared before the counters move, so that a reader of the counters finds a full reload
    // and not the folders of an earlier change.
    setFileTreeRoot(root);
    rebuildNodeIndex();
    lastChangedNodeURLs.reset();
    bumpContent();
    bumpTree();
}

// --- Queries for the refresh after file-system reports ---

std::vector<FileURL> SidebarFileTree::directoriesToRefresh(const URLSet& urls, const NodePtr& root) {
    if (!root) return {};
    const std::string rootPath = root->url().path();
    std::unordered_map<const FileNode*, std::string> pathCache;
    // A report names many entries of few folders: the deepest loaded folder of each parent
    // folder is found once (from its own parent's), then the path itself is at most one of
    // that folder's loaded subfolders.
    std::unordered_map<std::string, NodePtr> deepestByFolder;
    std::unordered_map<const FileNode*, std::unordered_map<std::string_view, NodePtr>> loadedSubfolders;
    auto parentPath = [](const std::string& path) {
        const auto slash = path.rfind('/');
        return slash == 0 ? std::string("/") : path.substr(0, slash);
    };
    // Steps from a loaded folder to its loaded subfolder at `path`, or stays put when `path` is a
    // file or an unread folder. The subfolder table is built when a folder is first asked about,
    // so later paths there need a lookup and no scan.
    auto within = [&](const NodePtr& above, const std::string& path) -> NodePtr {
        auto [subfolders, built] = loadedSubfolders.try_emplace(above.get());
        if (built && above->children) {
            for (const auto& child : *above->children) {
                if (child && child->isFolder() && child->children)
                    subfolders->second.emplace(child->url().path(), child);
            }
        }
        auto found = subfolders->second.find(path);
        return found != subfolders->second.end() ? found->second : above;
    };
    std::function<NodePtr(const std::string&)> deepestFor = [&](const std::string& path) -> NodePtr {
        // Paths outside the root are filtered out beforehand, so cutting off last components
        // arrives here and ends the recursion. An unread root gives null, which the loop below
        // turns into the root itself.
        if (path == rootPath) return root->isFolder() && root->children ? root : nullptr;
        const std::string parent = parentPath(path);
        NodePtr above;
        if (auto memo = deepestByFolder.find(parent); memo != deepestByFolder.end()) {
            above = memo->second;
        } else {
            above = deepestFor(parent);
            deepestByFolder.emplace(parent, above);
        }
        // With /r loaded and /r/a unread, /r/a/b/c climbs to /r, finds no loaded /r/a there and
        // gets /r. The deeper levels see that /r is not their direct parent and pass it on
        // unchanged.
        if (!above || above->url().path() != parent)
            return above; // the parent folder is not loaded, so neither is anything in it
        return within(above, path);
    };

    // `present` maps a chosen folder to the one still on disk, so the disk check is not repeated
    // for every path in it. `recorded` is keyed by path, which folds many changed files of one
    // folder into one entry.
    std::unordered_map<const FileNode*, NodePtr> present;
    std::unordered_map<std::string, FileURL> recorded;
    for (const auto& url : urls) {
        const std::string& path = url.path();
        if (!pathIsWithin(path, rootPath)) continue;
        NodePtr chosen = deepestFor(path);
        if (!chosen) chosen = root;
        // A loaded folder that is gone (or became a file) cannot be listed: its nearest
        // loaded ancestor still on disk is read instead, which drops it from the tree.
        auto [checked, first] = present.try_emplace(chosen.get());
        if (first) {
            NodePtr folder = chosen;
            // The root is not checked on disk, which bounds the climb: each pass searches from the
            // parent's path and so ends higher up or at the root.
            while (folder != root && !isFolderOnDisk(folder->url().path())) {
                NodePtr above = deepestLoadedDirectory(parentOf(folder->url()).path(), root, pathCache);
                folder = above ? above : root;
            }
            checked->second = folder;
        }
        const NodePtr& folder = checked->second;
        recorded.try_emplace(folder->url().path(), folder->url());
    }

    // Top-most folders only: one whose ancestor is recorded is read with it.
    std::vector<std::pair<std::string, FileURL>> kept;
    for (const auto& [path, url] : recorded) {
        bool covered = false;
        // Climbs one component at a time: /r/a/b is covered if /r/a, /r or "/" is recorded. The
        // path itself is not tested, since it would match its own entry.
        for (std::string_view above = path; !covered && above.size() > 1;) {
            const auto slash = above.rfind('/');
            if (slash == std::string_view::npos) break;
            above = slash == 0 ? std::string_view("/") : above.substr(0, slash);
            covered = recorded.contains(std::string(above));
        }
        if (!covered) kept.emplace_back(path, url);
    }
    // The map has no fixed order, so equal lengths fall back to the text: /r/b comes before /r/aa,
    // and /r/a before /r/b.
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        if (a.first.size() != b.first.size()) return a.first.size() < b.first.size();
        return a.first < b.first;
    });
    std::vector<FileURL> result;
    result.reserve(kept.size());
    for (auto& entry : kept) result.push_back(std::move(entry.second));
    return result;
}

void SidebarFileTree::storeInCache() {
    if (fileTreeRoot_) fileTreeCache.store(fileTreeRoot_, model::FileTreeCache::key(fileTreeRoot_->url()));
}

// --- Mutations ---

void SidebarFileTree::commitTreeChange(const URLSet& changed) {
    // An empty set means that nothing was edited, so neither the cache nor the counters move.
    // Otherwise the changed URLs are stored before the counters, whose readers then find the
    // folders of this change.
    if (changed.empty()) return;
    storeInCache();
    lastChangedNodeURLs = changed;
    bumpContent();
    bumpTree();
}

std::optional<SidebarFileTree::RemovedFileNode> SidebarFileTree::removeNodeFromTree(const FileURL& url) {
    const FileURL parentURL = parentOf(url);
    auto found = urlNodeIndex.find(parentURL);
    if (found == urlNodeIndex.end() || !found->second->children) return std::nullopt;
    auto& children = *found->second->children;
    auto position = std::find_if(children.begin(), children.end(),
                                 [&](const NodePtr& child) { return child && child->url() == url; });
    if (position == children.end()) return std::nullopt;
    // The record is filled before the erase, which invalidates `position`. It holds on to the node
    // and its children, so the index can still be cleared from it and reinsertNode can put the
    // whole subtree back.
    RemovedFileNode record{*position, parentURL, static_cast<std::size_t>(position - children.begin())};
    children.erase(position);
    removeFromIndex(record.node);
    return record;
}

std::optional<SidebarFileTree::RemovedFileNode> SidebarFileTree::handleFileRemoved(const FileURL& url) {
    auto record = removeNodeFromTree(url);
    if (record) commitTreeChange({record->parentURL});
    return record;
}

std::optional<FileURL> SidebarFileTree::reinsertNode(const RemovedFileNode& record) {
    if (!record.node) return std::nullopt;
    auto found = urlNodeIndex.find(record.parentURL);
    if (found == urlNodeIndex.end()) return std::nullopt;
    const NodePtr& parent = found->second;
    if (!parent->children) {
        // Unread folder: read it when next expanded rather than show the one restored entry.
        parent->isExpanded = true;
        parent->needsReload = true;
        return parent->url();
    }
    auto& children = *parent->children;
    if (std::any_of(children.begin(), children.end(),
                    [&](const NodePtr& child) { return child && child->url() == record.node->url(); }))
        return std::nullopt;
    // The folder may have shrunk since the removal: an original index of 5 with 3 children left
    // becomes 3, the end. The old place is used as it is, without consulting the sort order.
    std::size_t index = std::min(record.originalIndex, children.size());
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(index), record.node);
    indexSubtree(record.node);
    return parent->url();
}

bool SidebarFileTree::restoreRemovedNode(const RemovedFileNode& record) {
    auto parent = reinsertNode(record);
    if (!parent) return false;
    // This also runs when the parent was unread and only marked for reload, so true does not
    // promise that the row is back yet.
    commitTreeChange({*parent});
    return true;
}

SidebarFileTree::NodePtr SidebarFileTree::nodeByName(const FileURL& url, bool isDirectory, const NodePtr& previous) {
    const FileURL nodeURL(url.path(), isDirectory);
    // Tags, dates and the way of opening carry over only from file to file or folder to folder. A
    // former package hands on nothing, as the node made here is not one.
    const bool sameKind = previous && previous->isDirectory() == isDirectory && !previous->isPackage();
    model::FileOpenability openability = model::FileOpenability::textEditor;
    if (!isDirectory) {
        // Until the disk is looked at, a name that decides nothing opens as the item did, or as text.
        openability = model::FileOpenability::fromFileName(nodeURL).value_or(
            sameKind ? previous->openability() : model::FileOpenability(model::FileOpenability::textEditor));
    }
    auto node = FileNode::make(nodeURL, isDirectory, false, openability,
                               sameKind ? previous->fileTags : model::FileTagSet{});
    if (sameKind) {
        node->cachedModificationDate = previous->cachedModificationDate;
        node->cachedCreationDate = previous->cachedCreationDate;
    }
    return node;
}

FileNodeSnapshot SidebarFileTree::lookAtFile(const FileURL& url, bool isDirectory) {
    struct statx info {};
    // Links are not followed, so a link to a folder does not become a folder row. If the call
    // fails, the caller's `isDirectory` decides the kind, and no tags or dates are filled in.
    bool haveValues = ::statx(AT_FDCWD, url.path().c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                              STATX_TYPE | STATX_MTIME | STATX_BTIME, &info) == 0;
    const mode_t type = haveValues ? (info.stx_mode & S_IFMT) : 0;
    bool directory = haveValues ? type == S_IFDIR : isDirectory;
    FileNodeSnapshot looked;
    looked.url = FileURL(url.path(), directory);
    looked.isDirectory = directory;
    looked.openability = model::FileOpenability::external;
    if (!haveValues) {
        looked.openability = model::FileOpenability::classify(looked.url, directory, false);
    } else if (type == S_IFDIR || type == S_IFREG) {
        model::FileOpenability::ResourceValues values;
        values.isDirectory = directory;
        values.isPackage = false;
        looked.openability = model::FileOpenability::classifyWithResourceValues(looked.url, values).openability;
    } else {
        // Links and special files go by name, as the listing takes them.
        looked.openability = model::FileOpenability::fromFileName(looked.url)
                                 .value_or(model::FileOpenability::external);
    }
    if (haveValues && (type == S_IFDIR || type == S_IFREG)) looked.fileTags = FileTagStore::read(looked.url.path());
    if (haveValues) {
        auto toDate = [](const struct statx_timestamp& stamp) {
            return FileNode::Date(std::chrono::duration_cast<FileNode::Date::duration>(
                std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec)));
        };
        // The call can succeed without supplying every field, for instance where a file system
        // keeps no birth time. The mask tells which were filled in, and a date without its bit is
        // not set.
        if (info.stx_mask & STATX_MTIME) looked.contentModificationDate = toDate(info.stx_mtime);
        if (info.stx_mask & STATX_BTIME) looked.creationDate = toDate(info.stx_btime);
    }
    return looked;
}

bool SidebarFileTree::applyLook(const NodePtr& placed, FileNodeSnapshot looked) {
    if (!placed) return false;
    auto found = urlNodeIndex.find(placed->url());
    // Gone, or another node listed there since (a reload, a later operation): that one holds.
    if (found == urlNodeIndex.end() || found->second != placed) return false;
    const FileURL parentURL = parentOf(placed->url());
    // Moves the tags out of `looked`, so it can be called just once; each branch that uses it
    // returns before another could.
    auto made = [&] {
        auto node = FileNode::make(looked.url, looked.isDirectory, looked.isPackage, looked.openability,
                                   std::move(looked.fileTags));
        node->cachedModificationDate = looked.contentModificationDate;
        node->cachedCreationDate = looked.creationDate;
        return node;
    };
    if (placed->isDirectory() != looked.isDirectory || placed->isPackage() != looked.isPackage) {
        // Another kind of row, which may sort elsewhere among its siblings.
        auto removed = removeNodeFromTree(placed->url());
        // The old row had to go first, because insertNode refuses a URL already listed among the
        // siblings.
        auto mutation = insertNode(made());
        URLSet changed;
        if (removed) changed.insert(removed->parentURL);
        if (mutation) changed.insert(mutation->parentURL);
        commitTreeChange(changed);
        return !changed.empty();
    }
    if (placed->openability() != looked.openability) {
        auto parent = urlNodeIndex.find(parentURL);
        if (parent == urlNodeIndex.end() || !parent->second->children) return false;
        auto& children = *parent->second->children;
        auto position = std::find(children.begin(), children.end(), placed);
        if (position == children.end()) return false;
        // The same row in its place; what was read below a folder meanwhile stays.
        auto node = made();
        // The children move over before the index is touched. removeFromIndex(placed) then finds
        // no descendants and erases a single entry, and indexSubtree(node) enters the subtree
        // again under the new node.
        node->children = std::move(placed->children);
        node->isExpanded = placed->isExpanded;
        node->needsReload = placed->needsReload;
        node->cachedDiskCompactSignature = std::move(placed->cachedDiskCompactSignature);
        removeFromIndex(placed);
        *position = node;
        indexSubtree(node);
        commitTreeChange({parentURL});
        return true;
    }
    // The dates order later insertions and loads, but no row shows them: they change nothing drawn.
    placed->cachedModificationDate = looked.contentModificationDate;
    placed->cachedCreationDate = looked.creationDate;
    if (placed->fileTags == looked.fileTags) return false;
    placed->fileTags = std::move(looked.fileTags);
    commitTreeChange({parentURL});
    return true;
}

std::optional<SidebarFileTree::InsertFileNodeMutation> SidebarFileTree::insertNode(const NodePtr& node) {
    if (!node) return std::nullopt;
    const FileURL parentURL = parentOf(node->url());
    auto found = urlNodeIndex.find(parentURL);
    if (found == urlNodeIndex.end()) return std::nullopt;
    const NodePtr& parent = found->second;
    if (!parent->children) {
        parent->isExpanded = true;
        parent->needsReload = true;
        return InsertFileNodeMutation{InsertFileNodeMutation::Kind::markedParentForReload, parent->url()};
    }
    auto& children = *parent->children;
    if (std::any_of(children.begin(), children.end(),
                    [&](const NodePtr& child) { return child && child->url() == node->url(); }))
        return std::nullopt;
    // The children are in this order already, so the place is found by halving.
    const auto now = std::chrono::system_clock::now();
    // One clock reading and one preference serve the whole search, which relies on the children
    // being sorted by that same preference. If the test gives true, false, false for three
    // children, the node goes in at index 1.
    const auto& preference = order_.peek();
    const bool isFolder = node->isFolder();
    auto position = std::partition_point(children.begin(), children.end(), [&](const NodePtr& child) {
        return child && FileNode::sortsBefore(*child, node->url(), isFolder, now, now, preference);
    });
    children.insert(position, node);
    indexSubtree(node);
    return InsertFileNodeMutation{InsertFileNodeMutation::Kind::inserted, parent->url()};
}

bool SidebarFileTree::handleFileCreated(const FileURL& url, bool isDirectory) {
    auto mutation = insertNode(nodeByName(url, isDirectory));
    if (!mutation) return false;
    commitTreeChange({mutation->parentURL});
    // False also when an unread parent was merely marked: that change is committed, but no row
    // exists yet.
    return mutation->kind == InsertFileNodeMutation::Kind::inserted;
}

bool SidebarFileTree::handleFileMoved(const FileURL& oldURL, const FileURL& newURL) {
    if (oldURL == newURL) return false;
    // With the old row out first, a rename within one folder is placed among the remaining
    // siblings, and `changed` ends up with one parent. The removed node lends the new one its
    // kind, tags and dates, but not its children.
    auto removed = removeNodeFromTree(oldURL);
    bool wasDirectory = removed && removed->node->isDirectory();
    auto mutation = insertNode(nodeByName(newURL, wasDirectory, removed ? removed->node : nullptr));
    URLSet changed;
    if (removed) changed.insert(removed->parentURL);
    if (mutation) changed.insert(mutation->parentURL);
    commitTreeChange(changed);
    if (removed) return true;
    return mutation && mutation->kind == InsertFileNodeMutation::Kind::inserted;
}

void SidebarFileTree::refreshFileTags(const std::vector<FileURL>& urls) {
    URLSet changed;
    for (const auto& url : urls) {
        auto tags = FileTagStore::read(url.path());
        if (auto found = urlNodeIndex.find(url); found != urlNodeIndex.end()) {
            found->second->fileTags = tags;
            changed.insert(url);
        }
        // The root is matched directly as well, so its tags are updated even if the index holds no
        // entry for it. The set drops the duplicate when both matches succeed.
        if (fileTreeRoot_ && fileTreeRoot_->url() == url) {
            fileTreeRoot_->fileTags = tags;
            changed.insert(url);
        }
    }
    // The set names the tagged items themselves, where the other mutations name parent folders. If
    // no URL is in the tree, the content counter still moves but the tree counter does not.
    if (!changed.empty())
        commitTreeChange(changed);
    else
        bumpContent();
}

void SidebarFileTree::markCollapsedFoldersForReload(const NodePtr& node) {
    if (!node || !node->isFolder()) return;
    // An unread folder holds nothing stale to flag. The walk continues below collapsed folders,
    // since they can contain other loaded ones.
    if (!node->isExpanded && node->children) node->needsReload = true;
    if (node->children) {
        for (const auto& child : *node->children) markCollapsedFoldersForReload(child);
    }
}

SidebarFileTree::NodePtr SidebarFileTree::deepestLoadedDirectory(
    const std::string& path, const NodePtr& node, std::unordered_map<const FileNode*, std::string>& pathCache) {
    if (!node || !node->isFolder()) return nullptr;
    auto pathOf = [&](const NodePtr& n) -> const std::string& {
        // Paths are kept by node address across calls, so the nodes must stay alive for as long as
        // the cache is used.
        auto [entry, inserted] = pathCache.try_emplace(n.get());
        if (inserted) entry->second = n->url().path();
        return entry->second;
    };
    if (!pathIsWithin(path, pathOf(node))) return nullptr;
    if (!node->children) return nullptr;
    if (node->children->empty()) return node;
    NodePtr best = node;
    for (const auto& child : *node->children) {
        if (!child || !child->isFolder() || !pathIsWithin(path, pathOf(child))) continue;
        // An unread child returns null and leaves `best` at this folder: for /r/a/x with /r/a
        // unread, the answer is /r.
        if (auto deeper = deepestLoadedDirectory(path, child, pathCache)) best = deeper;
    }
    return best;
}

} // namespace penvarro::filetree
