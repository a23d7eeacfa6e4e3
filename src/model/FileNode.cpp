/*
 * Compares, names and orders nodes of the file tree from what they already hold in memory. A run
 * of loaded folders that each hold just one folder is treated as a single chain, which gives the
 * joined name and decides whether two collapsed folders look the same. Ordering exists twice:
 * sortOrder sorts a whole listing through keys computed once, and sortsBefore places one entry in
 * a sorted list. Both have to agree on criterion, direction and pinning, or an inserted entry
 * lands in the wrong place.
 */
#include "model/FileNode.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <span>
#include <unordered_map>

#include "model/NaturalCompare.h"

namespace penvarro::model {

FileNode::FileNode(platform::FileURL url, bool isDirectory, bool isPackage, FileOpenability openability,
                   FileTagSet tags)
    : fileTags(std::move(tags)), url_(std::move(url)), isDirectory_(isDirectory), isPackage_(isPackage),
      openability_(openability) {}

FileNode::Ptr FileNode::make(platform::FileURL url, bool isDirectory, bool isPackage, FileOpenability openability,
                             FileTagSet tags) {
    return std::make_shared<FileNode>(std::move(url), isDirectory, isPackage, openability, std::move(tags));
}

const FileNode::NameSet& FileNode::excludedNames() {
    // Never destroyed: folder reads on background threads use it, also while the program ends.
    static const auto& names = *new NameSet{
        ".git", ".svn",   ".hg",   ".DS_Store", ".Trashes", ".Spotlight-V100", ".fseventsd",  "node_modules",
        "Pods", "vendor", ".next", ".nuxt",     ".turbo",   ".cache",          "__pycache__", ".venv",
        "venv", ".build", "build", "dist",      "target",   ".idea",           ".vscode",     "Thumbs.db"};
    return names;
}

FileNode::Ptr FileNode::singleChildDirectory(const FileNode& node) {
    // Exactly one child is needed, of whatever kind: a folder holding a subfolder and a file ends
    // the chain, as do an empty folder and one never read.
    if (!node.isFolder() || !node.children || node.children->size() != 1) return nullptr;
    const auto& only = node.children->front();
    return only && only->isFolder() ? only : nullptr;
}

std::string FileNode::compactChainName(const FileNode& node) {
    std::string name = node.url().lastPathComponent();
    // If a holds only the folder b and b only the folder c, the name is "a/b/c". The walk stops at
    // the first folder whose children are not loaded, so the name can grow once more is read.
    for (auto next = singleChildDirectory(node); next; next = singleChildDirectory(*next))
        name += "/" + next->url().lastPathComponent();
    return name;
}

std::vector<platform::FileURL> FileNode::compactChainURLs(const FileNode& node) {
    // Standardized, so that chains compare equal however their URLs were spelled.
    std::vector<platform::FileURL> urls{node.url().standardized()};
    for (auto next = singleChildDirectory(node); next; next = singleChildDirectory(*next))
        urls.push_back(next->url().standardized());
    return urls;
}

bool FileNode::hasSameContent(const FileNode& node, const FileNode& other) {
    if (node.url() != other.url() || node.isDirectory() != other.isDirectory() ||
        node.isPackage() != other.isPackage() || node.openability() != other.openability() ||
        !node.fileTags.isEqual(other.fileTags))
        return false;

    // While both are collapsed, only the chain counts; other differences among their descendants
    // are ignored.
    if (!node.isExpanded && !other.isExpanded) {
        bool nodeLoaded = node.children.has_value();
        bool otherLoaded = other.children.has_value();
        if (nodeLoaded && otherLoaded) return compactChainURLs(node) == compactChainURLs(other);
        // Neither side has children loaded, as with two files, so the attributes compared above
        // decide.
        if (!nodeLoaded && !otherLoaded) return true;
        // Exactly one side is loaded here. Its chain is worked out from its children and held
        // against a stored signature.
        const FileNode& loaded = nodeLoaded ? node : other;
        if (node.cachedDiskCompactSignature) return compactChainURLs(loaded) == *node.cachedDiskCompactSignature;
        if (other.cachedDiskCompactSignature) return compactChainURLs(loaded) == *other.cachedDiskCompactSignature;
        return false;
    }

    // Reached when at least one side is expanded. Now the children count, pair by pair and in
    // order, so the same entries in another order make the trees different.
    if (!node.children && !other.children) return true;
    if (!node.children || !other.children) return false;
    if (node.children->size() != other.children->size()) return false;
    for (std::size_t i = 0; i < node.children->size(); ++i) {
        const auto& a = (*node.children)[i];
        const auto& b = (*other.children)[i];
        if (!a || !b) {
            // A null entry matches only another null at the same position.
            if (a != b) return false;
            continue;
        }
        if (!hasSameContent(*a, *b)) return false;
    }
    return true;
}

namespace {

int threeWay(int value) {
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

int compareNames(const platform::FileURL& a, const platform::FileURL& b) {
    return naturalCompare(a.lastPathComponent(), b.lastPathComponent());
}

} // namespace

bool FileNode::sortsBefore(const FileNode& node, const platform::FileURL& otherURL, bool otherIsFolder,
                           const std::optional<Date>& otherModificationDate,
                           const std::optional<Date>& otherCreationDate, const SortPreference& preference) {
    // Decided before the direction is applied, so pinned folders stay on top in descending order
    // too.
    if (preference.pinFoldersToTop && node.isFolder() != otherIsFolder) return node.isFolder();

    int result = 0;
    switch (preference.criterion) {
    case SortCriterion::name: result = compareNames(node.url(), otherURL); break;
    case SortCriterion::extension:
        result = naturalCompare(pathExtensionOf(node.url().lastPathComponent()),
                                pathExtensionOf(otherURL.lastPathComponent()));
        if (result == 0) result = compareNames(node.url(), otherURL);
        break;
    case SortCriterion::dateModified:
    case SortCriterion::dateCreated: {
        bool modified = preference.criterion == SortCriterion::dateModified;
        const auto& date = modified ? node.cachedModificationDate : node.cachedCreationDate;
        const auto& otherDate = modified ? otherModificationDate : otherCreationDate;
        // A missing date gives 1 even if the other date is missing as well. Two dateless entries
        // are then each before the other when descending, so this function cannot serve as the
        // comparator of a standard sort; sortOrder is for that.
        if (!date) {
            result = 1;
        } else if (!otherDate) {
            // Left open by the single comparison; a dateless entry sorts as the latest.
            result = -1;
        } else if (*date == *otherDate) {
            // The direction is applied to the final result, so this tie-break is reversed along
            // with the dates when descending.
            result = compareNames(node.url(), otherURL);
        } else {
            result = *date < *otherDate ? -1 : 1;
        }
        break;
    }
    }
    result = threeWay(result);
    // A result of 0 is false in both directions: an equal entry is not before the other.
    return preference.direction == SortDirection::ascending ? result < 0 : result > 0;
}

// Fills one Key per entry, sorts the keys alone and returns their indexes, so the entries
// themselves never move. The first element of the result is the index of the entry to show first.
// Each url must be non-null, and the number of entries must fit in 32 bits.
std::vector<std::uint32_t> FileNode::sortOrder(std::span<const SortEntry> entries, const SortPreference& preference) {
    // Each node's sort inputs are computed once; the comparisons then touch only these.
    struct Key {
        // The first 16 bytes of the node's sort text, big-endian: most pairs differ there, so
        // most comparisons never leave this array.
        std::uint64_t prefixHigh = 0;
        std::uint64_t prefixLow = 0;
        std::int64_t date = 0;   // nanoseconds; dateless nodes hold the largest value
        std::uint32_t group = 0; // rank of the extension (extension criterion only)
        // Position in entries; it still finds the name, text and extension after the sort has
        // moved the key.
        std::uint32_t index = 0;
        bool isFolder = false;
    };
    const bool byDate = preference.criterion == SortCriterion::dateModified ||
                        preference.criterion == SortCriterion::dateCreated;
    const bool byExtension = preference.criterion == SortCriterion::extension;
    const bool modified = preference.criterion == SortCriterion::dateModified;

    std::vector<Key> keys(entries.size());
    // Name keys whose byte order is the natural order, all in one buffer (one allocation
    // instead of one per node). Dates need none: there names only break ties.
    std::string arena;
    // Start and length rather than views, because the arena may reallocate while it grows and
    // would leave views dangling.
    std::vector<std::pair<std::size_t, std::size_t>> texts(byDate ? 0 : entries.size());
    if (!byDate) arena.reserve(entries.size() * 48);
    std::vector<std::string> extensions(byExtension ? entries.size() : 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const SortEntry& entry = entries[i];
        Key& key = keys[i];
        key.index = static_cast<std::uint32_t>(i);
        key.isFolder = entry.isFolder;
        const std::string& path = entry.url->path();
        auto slash = path.rfind('/');
        // A view into the URL's own path, so no name is copied.
        std::string_view name = slash == std::string::npos ? std::string_view(path)
                                                           : std::string_view(path).substr(slash + 1);
        if (byDate) {
            const auto& date = modified ? entry.modificationDate : entry.creationDate;
            // A dateless entry sorts as the latest: after dated ones ascending, before them descending.
            key.date = date ? std::chrono::duration_cast<std::chrono::nanoseconds>(date->time_since_epoch()).count()
                            : std::numeric_limits<std::int64_t>::max();
            // By date, the arena, the prefixes and the extensions stay unused.
            continue;
        }
        std::size_t start = arena.size();
        appendNaturalSortKey(arena, name);
        texts[i] = {start, arena.size() - start};
        if (byExtension) extensions[i] = naturalSortKey(pathExtensionOf(name));
        std::string_view text(arena.data() + start, arena.size() - start);
        // Shifting the earlier bytes higher makes integer order equal byte order, and a short text
        // is filled up with zeros: the bytes 61 62 (hex) give 6162000000000000. The cast to
        // unsigned char matters, since a negative char would be sign-extended and overwrite the
        // bytes already shifted in.
        for (std::size_t b = 0; b < 8; ++b)
            key.prefixHigh = key.prefixHigh << 8 | (b < text.size() ? static_cast<unsigned char>(text[b]) : 0u);
        for (std::size_t b = 8; b < 16; ++b)
            key.prefixLow = key.prefixLow << 8 | (b < text.size() ? static_cast<unsigned char>(text[b]) : 0u);
    }

    if (byExtension) {
        // A folder holds few distinct extensions: rank them once so that nodes compare by an
        // integer first and by name within one extension.
        std::unordered_map<std::string_view, std::uint32_t> ranks;
        // Repeated extensions collapse to one entry. The map's keys are views into the strings of
        // extensions, so that vector must not change while ranks is in use.
        for (const auto& extension : extensions) ranks.emplace(extension, 0);
        std::vector<std::string_view> distinct;
        distinct.reserve(ranks.size());
        for (const auto& entry : ranks) distinct.push_back(entry.first);
        std::sort(distinct.begin(), distinct.end());
        // The rank is the position in byte order: three distinct extension keys get 0, 1 and 2.
        for (std::size_t r = 0; r < distinct.size(); ++r) ranks[distinct[r]] = static_cast<std::uint32_t>(r);
        for (auto& key : keys) key.group = ranks[extensions[key.index]];
    }

    auto nameOf = [&](std::uint32_t index) {
        const std::string& path = entries[index].url->path();
        auto slash = path.rfind('/');
        return slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
    };
    // Three-way comparison by criterion alone: a total preorder, so the sort below is a strict
    // weak ordering in both directions.
    auto compare = [&](const Key& a, const Key& b) -> int {
        if (byDate) {
            // Names are compared only when the dates tie. Dateless entries all hold the same
            // largest value, so they tie with one another and are ordered by name as well.
            if (a.date != b.date) return a.date < b.date ? -1 : 1;
            return threeWay(naturalCompare(nameOf(a.index), nameOf(b.index)));
        }
        // When sorting by name, group is 0 in every key and this test falls through.
        if (a.group != b.group) return a.group < b.group ? -1 : 1;
        if (a.prefixHigh != b.prefixHigh) return a.prefixHigh < b.prefixHigh ? -1 : 1;
        if (a.prefixLow != b.prefixLow) return a.prefixLow < b.prefixLow ? -1 : 1;
        // Equal prefixes do not prove equal texts: they may differ after byte 16, or one may end
        // where the other has real zero bytes. The full texts settle it.
        std::string_view ta(arena.data() + texts[a.index].first, texts[a.index].second);
        std::string_view tb(arena.data() + texts[b.index].first, texts[b.index].second);
        return threeWay(ta.compare(tb));
    };
    const bool ascending = preference.direction == SortDirection::ascending;
    const bool pin = preference.pinFoldersToTop;
    std::stable_sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        // Outside the direction test, as in sortsBefore, so both place folders alike.
        if (pin && a.isFolder != b.isFolder) return a.isFolder;
        int c = compare(a, b);
        // Descending asks for c > 0 and not for the negation of c < 0, which would put equal keys
        // before each other and break the ordering std::stable_sort requires. Ties keep their
        // input order in both directions.
        return ascending ? c < 0 : c > 0;
    });
    std::vector<std::uint32_t> order;
    order.reserve(keys.size());
    for (const auto& key : keys) order.push_back(key.index);
    return order;
}

} // namespace penvarro::model
