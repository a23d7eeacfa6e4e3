#include "editing/WikilinkIndex.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "documents/PathDiagnostics.h"
#include "editing/SpacesAndTabs.h"
#include "model/DiagnosticsBreadcrumbs.h"
#include "model/NaturalCompare.h"
#include "platform/MainThread.h"
#include "platform/UTF8.h"

namespace penvarro::editing {

namespace {

constexpr const char* breadcrumbCategory = "diagnostics.wikilink";

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Lower-cases like the page and the user expect for names: Unicode-aware for valid UTF-8,
// ASCII-only for other bytes (such names are still indexed and found by their bytes).
std::string lowercased(std::string_view text) {
    bool ascii = true;
    for (unsigned char c : text) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (!ascii && platform::isUTF8Text(text)) {
        gchar* lower = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
        std::string result(lower);
        g_free(lower);
        return result;
    }
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

// ".md" in any letter case (no lower-case form of another letter is "m" or "d").
bool hasMarkdownEndingAnyCase(std::string_view name) {
    if (name.size() < 3) return false;
    const std::string_view end = name.substr(name.size() - 3);
    return end[0] == '.' && (end[1] == 'm' || end[1] == 'M') && (end[2] == 'd' || end[2] == 'D');
}

// FNV-1a over the bytes: cheap, and the same whether fed at once or in pieces.
constexpr std::uint64_t hashSeed = 14695981039346656037ull;
std::uint64_t hashMore(std::uint64_t hash, std::string_view text) {
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}
std::uint64_t keyHash(std::string_view text) {
    return hashMore(hashSeed, text);
}

bool isASCII(std::string_view text) {
    for (unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

// keyHash(lowercased(text)) without building the lower-cased text for ASCII names, and the
// hash of its first `stemLength` bytes on the way (the name without ".md").
std::uint64_t lowercasedHash(std::string_view text, std::size_t stemLength, std::uint64_t* stemHash) {
    if (!isASCII(text)) {
        const std::string lower = lowercased(text);
        if (stemHash) *stemHash = keyHash(std::string_view(lower).substr(0, lower.size() - 3));
        return keyHash(lower);
    }
    std::uint64_t hash = hashSeed;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (stemHash && i == stemLength) *stemHash = hash;
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

double monotonicSeconds() {
    return static_cast<double>(g_get_monotonic_time()) / 1e6;
}

struct DirItem {
    std::string name;
    // Where this item's sort key lies in the folder's shared key buffer.
    std::size_t keyStart = 0;
    std::size_t keyLength = 0;
    bool isDirectory = false;
};

// Reads one folder's items (hidden names, links and unreadable items left out) and closes it
// again before the caller descends, so deep trees never hold many descriptors.
bool listFolder(const std::string& path, bool followLink, std::vector<DirItem>& items, std::string& keys) {
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
    int fd = ::open(path.c_str(), flags);
    if (fd < 0) return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    while (dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        if (name[0] == '.') continue; // hidden, "." and ".."
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                type = DT_REG; // unreadable values: handled as a plain file
            } else if (S_ISLNK(st.st_mode)) {
                type = DT_LNK;
            } else if (S_ISDIR(st.st_mode)) {
                type = DT_DIR;
            } else {
                type = DT_REG;
            }
        }
        if (type == DT_LNK) continue;
        DirItem item;
        item.name = name;
        item.isDirectory = type == DT_DIR;
        if (!item.isDirectory && endsWith(item.name, ".icloud")) continue;
        if (item.isDirectory && item.name == "node_modules") continue;
        // Natural order, the bytes deciding between names it finds equal; the keys share one
        // buffer so a folder costs no allocation per name.
        item.keyStart = keys.size();
        model::appendNaturalSortKey(keys, item.name);
        keys.push_back('\0');
        keys += item.name;
        item.keyLength = keys.size() - item.keyStart;
        items.push_back(std::move(item));
    }
    ::closedir(dir);
    return true;
}

void walk(const std::string& path, const std::string& relativePrefix, bool isRoot,
          std::vector<WikilinkIndex::Entry>& out) {
    std::vector<DirItem> items;
    std::string keys;
    if (!listFolder(path, isRoot, items, keys)) return;
    const std::string_view allKeys(keys);
    std::sort(items.begin(), items.end(), [allKeys](const DirItem& a, const DirItem& b) {
        return allKeys.substr(a.keyStart, a.keyLength) < allKeys.substr(b.keyStart, b.keyLength);
    });
    const std::string base = path == "/" ? std::string("/") : path + "/";
    for (auto& item : items) {
        std::string childPath = base + item.name;
        std::string childRelative = relativePrefix + item.name;
        if (item.isDirectory) {
            walk(childPath, childRelative + "/", false, out);
            continue;
        }
        WikilinkIndex::Entry entry;
        entry.url = platform::FileURL(std::filesystem::path(std::move(childPath)));
        entry.relativePath = std::move(childRelative);
        entry.name = std::move(item.name);
        out.push_back(std::move(entry));
    }
}

// Releases a large list on a worker so the main thread does not pay for freeing it.
template <class T>
void releaseInBackground(std::shared_ptr<T> value) {
    if (!value) return;
    platform::detach([value = std::move(value)]() mutable -> platform::Task<void> {
        // Named locals: GCC 12 destroys a temporary lambda inside a co_await expression twice.
        auto work = [held = std::move(value)]() mutable { held.reset(); };
        auto releasing = platform::runInBackground(std::move(work));
        co_await std::move(releasing);
    });
}

} // namespace

// An open-addressing table from a key's hash to entry indexes. Keys are inserted in entry
// order, so the slots of one hash are met in that order while probing: the first verified
// candidate is the first matching entry.
class HashedIndexes {
public:
    explicit HashedIndexes(std::size_t count) {
        std::size_t size = 8;
        while (size < count + count / 2) size *= 2;
        slots_.assign(size, Slot{});
        mask_ = size - 1;
    }
    void insert(std::uint64_t hash, std::uint32_t index) {
        const std::uint32_t h = fold(hash);
        std::size_t at = h & mask_;
        while (slots_[at].indexPlusOne != 0) at = (at + 1) & mask_;
        slots_[at] = {h, index + 1};
    }
    // Calls `visit(index)` for each entry filed under `hash`, in entry order, until it returns
    // true.
    template <class F>
    void find(std::uint64_t hash, F&& visit) const {
        const std::uint32_t h = fold(hash);
        for (std::size_t at = h & mask_; slots_[at].indexPlusOne != 0; at = (at + 1) & mask_) {
            if (slots_[at].hash == h && visit(slots_[at].indexPlusOne - 1)) return;
        }
    }
    std::size_t bytes() const { return slots_.capacity() * sizeof(Slot); }

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t indexPlusOne = 0; // 0: empty
    };
    static std::uint32_t fold(std::uint64_t hash) { return static_cast<std::uint32_t>(hash ^ (hash >> 32)); }
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

struct WikilinkIndex::Lookup {
    // Lower-cased names, and names without ".md" for Markdown files.
    HashedIndexes names;
    // Lower-cased relative paths.
    HashedIndexes paths;

    Lookup(std::size_t nameCount, std::size_t pathCount) : names(nameCount), paths(pathCount) {}

    static std::shared_ptr<const Lookup> build(const std::vector<Entry>& entries) {
        std::size_t markdown = 0;
        for (const auto& entry : entries) markdown += hasMarkdownEndingAnyCase(entry.name) ? 1 : 0;
        auto lookup = std::make_shared<Lookup>(entries.size() + markdown, entries.size());
        for (std::uint32_t i = 0; i < entries.size(); ++i) {
            const std::string& name = entries[i].name;
            if (hasMarkdownEndingAnyCase(name)) {
                std::uint64_t stem = 0;
                lookup->names.insert(lowercasedHash(name, name.size() - 3, &stem), i);
                lookup->names.insert(stem, i);
            } else {
                lookup->names.insert(lowercasedHash(name, 0, nullptr), i);
            }
            lookup->paths.insert(lowercasedHash(entries[i].relativePath, 0, nullptr), i);
        }
        return lookup;
    }
};

struct WikilinkIndex::ScanOutput {
    std::vector<Entry> entries;
    std::shared_ptr<const Lookup> lookup;
};

WikilinkIndex::WikilinkIndex(Clock clock, Collector collector)
    : clock_(clock ? std::move(clock) : Clock(monotonicSeconds)),
      collector_(collector ? std::move(collector) : Collector(&WikilinkIndex::collectFiles)),
      self_(std::make_shared<WikilinkIndex*>(this)) {}

WikilinkIndex::~WikilinkIndex() {
    self_.reset();
    if (scanTask_) scanTask_->cancel();
}

void WikilinkIndex::setRoot(std::optional<platform::FileURL> root) {
    platform::assertMainThread("WikilinkIndex::setRoot");
    std::optional<platform::FileURL> newRoot;
    if (root && !root->isEmpty()) newRoot = platform::FileURL(root->fsPath(), true);
    if (newRoot == rootURL_) return;
    rootURL_ = std::move(newRoot);
    cancelScan();
    ++scanGeneration_;
    if (!files_.peek().empty()) {
        replaceFiles({}, nullptr);
        revision_.set(revision_.peek() + 1);
    }
    if (rootURL_) startScan();
}

void WikilinkIndex::rescan() {
    platform::assertMainThread("WikilinkIndex::rescan");
    if (rootURL_) startScan();
}

void WikilinkIndex::clear() {
    platform::assertMainThread("WikilinkIndex::clear");
    cancelScan();
    ++scanGeneration_;
    rootURL_.reset();
    if (!files_.peek().empty()) {
        replaceFiles({}, nullptr);
        revision_.set(revision_.peek() + 1);
    }
}

void WikilinkIndex::cancelScan() {
    if (scanTask_) scanTask_->cancel();
}

void WikilinkIndex::startScan() {
    cancelScan();
    const std::uint64_t generation = ++scanGeneration_;
    if (!rootURL_) return;
    scanTask_ = platform::detach(runScan(self_, *rootURL_, generation, clock_, collector_),
                                 platform::StartMode::Immediately);
}

platform::Task<void> WikilinkIndex::runScan(std::weak_ptr<WikilinkIndex*> self, platform::FileURL root,
                                            std::uint64_t generation, Clock clock, Collector collector) {
    try {
        co_await platform::sleepFor(debounce);
    } catch (const platform::CancelledError&) {}
    if ((co_await platform::currentToken()).isCancelled()) co_return;

    const double start = clock();
    model::BreadcrumbData data = documents::describePathForDiagnostics(root, "root");
    model::addDiagnosticsBreadcrumb(breadcrumbCategory, "scan_start", data);

    // The worker fills this even when the scan is cancelled meanwhile, so a discarded scan
    // still reports its size.
    auto output = std::make_shared<ScanOutput>();
    bool cancelled = false;
    try {
        // The work and its task are named locals: GCC 12 destroys a temporary lambda inside a
        // co_await expression twice.
        auto work = [out = output, walkRoot = root, walk = collector] {
            out->entries = walk(walkRoot);
            out->lookup = Lookup::build(out->entries);
        };
        auto walking = platform::runInBackground(std::move(work));
        co_await std::move(walking);
    } catch (const platform::CancelledError&) {
        cancelled = true;
    }

    const std::size_t count = output->entries.size();
    data["fileCountBucket"] = documents::telemetryCountBucket(static_cast<std::int64_t>(count));
    bool applied = false;
    if (!cancelled) {
        if (auto strong = self.lock()) {
            applied = (*strong)->applyScanResultWithLookup(std::move(output->entries), std::move(output->lookup),
                                                           generation, root);
        }
    }
    if (!applied && count > 0) releaseInBackground(std::move(output));

    const auto durationMS = static_cast<std::int64_t>((clock() - start) * 1000.0);
    if (durationMS >= 250 || count >= 1000) {
        data["durationMS"] = durationMS;
        model::addDiagnosticsBreadcrumb(breadcrumbCategory, applied ? "scan_complete" : "scan_discarded", data);
    }
}

bool WikilinkIndex::applyScanResult(std::vector<Entry> entries, std::uint64_t generation,
                                    const platform::FileURL& root) {
    auto lookup = Lookup::build(entries);
    return applyScanResultWithLookup(std::move(entries), std::move(lookup), generation, root);
}

bool WikilinkIndex::applyScanResultWithLookup(std::vector<Entry> entries, std::shared_ptr<const Lookup> lookup,
                                              std::uint64_t generation, const platform::FileURL& root) {
    if (scanGeneration_ != generation) return false;
    if (!rootURL_ || !(*rootURL_ == root)) return false;
    replaceFiles(std::move(entries), std::move(lookup));
    revision_.set(revision_.peek() + 1);
    return true;
}

void WikilinkIndex::replaceFiles(std::vector<Entry> entries, std::shared_ptr<const Lookup> lookup) {
    auto old = std::make_shared<ScanOutput>();
    files_.mutate([&](std::vector<Entry>& files) { old->entries = std::exchange(files, std::move(entries)); });
    old->lookup = std::exchange(lookup_, std::move(lookup));
    if (!old->entries.empty()) releaseInBackground(std::move(old));
}

std::optional<platform::FileURL> WikilinkIndex::resolve(std::string_view target) const {
    const std::string_view trimmed = trimSpacesAndTabs(target);
    if (trimmed.empty() || !lookup_) return std::nullopt;
    const std::string wanted = lowercased(trimmed);
    const auto& entries = files_.get();

    if (wanted.find('/') != std::string::npos) {
        const std::string withExtension = endsWith(wanted, ".md") ? wanted : wanted + ".md";
        std::optional<std::uint32_t> best;
        for (const std::string* key : {&wanted, &withExtension}) {
            lookup_->paths.find(keyHash(*key), [&](std::uint32_t index) {
                if (best && *best <= index) return true;
                if (lowercased(entries[index].relativePath) != *key) return false;
                best = index;
                return true;
            });
        }
        if (!best) return std::nullopt;
        return entries[*best].url;
    }

    std::optional<std::uint32_t> found;
    lookup_->names.find(keyHash(wanted), [&](std::uint32_t index) {
        const std::string name = lowercased(entries[index].name);
        if (name == wanted || (endsWith(name, ".md") && std::string_view(name).substr(0, name.size() - 3) == wanted)) {
            found = index;
            return true;
        }
        return false;
    });
    if (!found) return std::nullopt;
    return entries[*found].url;
}

std::vector<editor::WikilinkFileRecord> WikilinkIndex::editorFileList() const {
    const auto& entries = files_.get();
    std::vector<editor::WikilinkFileRecord> records;
    records.reserve(entries.size());
    for (const auto& entry : entries) {
        std::string name = endsWith(entry.name, ".md") ? entry.name.substr(0, entry.name.size() - 3) : entry.name;
        records.push_back({std::move(name), entry.relativePath, entry.url.path()});
    }
    return records;
}

std::size_t WikilinkIndex::lookupBytes() const {
    if (!lookup_) return 0;
    return sizeof(Lookup) + lookup_->names.bytes() + lookup_->paths.bytes();
}

std::vector<WikilinkIndex::Entry> WikilinkIndex::collectFiles(const platform::FileURL& root) {
    std::vector<Entry> entries;
    entries.reserve(512);
    if (root.isEmpty()) return entries;
    walk(root.path(), "", true, entries);
    // The list lives as long as the index shows the folder: give back the growth slack.
    entries.shrink_to_fit();
    return entries;
}

} // namespace penvarro::editing
