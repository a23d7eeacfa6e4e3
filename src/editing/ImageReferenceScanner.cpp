/*
 * Walks a folder tree and counts the Markdown files that refer to one image, within a time limit.
 * The image's canonical path and file identity are taken once. Each Markdown file is then read,
 * its targets are found with a regular expression, web addresses are passed over and the rest are
 * resolved from that file and compared with the image. Running out of time, or a root that cannot
 * be opened, gives the timeout result without a partial count.
 */
#include "editing/ImageReferenceScanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "editing/ImageResolver.h"
#include "editing/PinnedFolders.h"
#include "platform/FileRead.h"
#include "platform/Log.h"
#include "platform/UTF8.h"

namespace penvarro::editing {

namespace {

const platform::Logger& imageReferenceScannerLog() {
    static const platform::Logger log{"com.penvarro.app", "ImageRefScanner"};
    return log;
}

// Compiled on the first call and kept. A pattern that does not compile ends the program through
// g_error, so callers need no null check.
GRegex* referenceRegex() {
    static GRegex* regex = [] {
        GError* error = nullptr;
        const std::string pattern(ImageReferenceScanner::referencePattern);
        GRegex* compiled = g_regex_new(pattern.c_str(), G_REGEX_OPTIMIZE, static_cast<GRegexMatchFlags>(0), &error);
        if (!compiled) g_error("image reference pattern: %s", error ? error->message : "?");
        return compiled;
    }();
    return regex;
}

// Looks behind the last dot, in any letter case: notes.MD and a.b.md pass, notes.markdown does
// not.
bool hasMarkdownExtension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false; // ".md" alone is a hidden name
    const std::string_view ext = name.substr(dot + 1);
    return ext.size() == 2 && (ext[0] == 'm' || ext[0] == 'M') && (ext[1] == 'd' || ext[1] == 'D');
}

bool isWebTarget(std::string_view target) {
    auto startsNoCase = [&](std::string_view prefix) {
        if (target.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            if (g_ascii_tolower(target[i]) != prefix[i]) return false;
        }
        return true;
    };
    return startsNoCase("http://") || startsNoCase("https://");
}

// The image once per scan: its canonical path and, as a cheap first test, its identity.
struct ImageIdentity {
    std::string canonical;
    // Stays false when nothing is found at the image's path; matches then goes by canonical paths
    // alone.
    bool hasInode = false;
    dev_t device = 0;
    ino_t inode = 0;

    explicit ImageIdentity(const platform::FileURL& image) : canonical(ImageReferenceScanner::canonicalPath(image)) {
        struct stat st {};
        if (::stat(image.path().c_str(), &st) == 0) {
            hasInode = true;
            device = st.st_dev;
            inode = st.st_ino;
        }
    }

    bool matches(const platform::FileURL& target) const {
        if (hasInode) {
            // A different file (or none) cannot have the image's canonical path.
            struct stat st {};
            if (::stat(target.path().c_str(), &st) != 0) return false;
            if (st.st_dev != device || st.st_ino != inode) return false;
        }
        // Equal identity is not enough: a hard link shares the inode but has another path, and is
        // not the image.
        return ImageReferenceScanner::canonicalPath(target) == canonical;
    }
};

// Visits the targets of the references in `text`; stops when `visit` returns false.
template <class F>
void forEachTarget(std::string_view text, F&& visit) {
    GMatchInfo* info = nullptr;
    // The match info points into text, and visit gets views of it, so text must outlive the loop.
    // The length is passed because a string_view need not end in a zero. The text must be valid
    // UTF-8, which Walk::file checks first.
    g_regex_match_full(referenceRegex(), text.data(), static_cast<gssize>(text.size()), 0,
                       static_cast<GRegexMatchFlags>(0), &info, nullptr);
    while (info && g_match_info_matches(info)) {
        gint start = -1;
        gint end = -1;
        if (g_match_info_fetch_pos(info, 1, &start, &end) && start >= 0 && end > start) {
            if (!visit(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)))) break;
        }
        if (!g_match_info_next(info, nullptr)) break;
    }
    if (info) g_match_info_free(info);
}

// Whether `text` holds a reference to `image`, web targets never counting.
bool refersTo(std::string_view text, const platform::FileURL& markdownFile, const ImageIdentity& image) {
    bool found = false;
    forEachTarget(text, [&](std::string_view target) {
        // True asks for the next target; it does not mean a match.
        if (isWebTarget(target)) return true;
        const auto resolved = resolveImageReference(target, markdownFile);
        found = resolved && image.matches(*resolved);
        return !found;
    });
    return found;
}

// The state of one scan. prepare has to run before folder, or the excluded file is not recognised
// and gets read. The objects behind the references must outlive the walk.
struct Walk {
    const ImageIdentity& image;
    // Compared with canonicalPath's result, so it must have that form.
    const std::optional<std::string>& excludedPath;
    ImageReferenceScanner::Clock::time_point deadline;
    const ImageReferenceScanner::Now& now;
    std::size_t referring = 0;
    bool timedOut = false;
    // The excluded file's identity: only a file with it can have its canonical path.
    bool excludedExists = false;
    dev_t excludedDevice = 0;
    ino_t excludedInode = 0;

    void prepare() {
        struct stat st {};
        if (excludedPath && ::stat(excludedPath->c_str(), &st) == 0) {
            excludedExists = true;
            excludedDevice = st.st_dev;
            excludedInode = st.st_ino;
        }
    }

    // false when the folder could not be opened.
    bool folder(const std::string& path, bool isRoot) {
        // Only the root may be a symbolic link. Linked folders below it are not entered, so a link
        // back to a parent cannot make the recursion endless.
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (isRoot ? 0 : O_NOFOLLOW));
        if (fd < 0) return false;
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return false;
        }
        struct Item {
            std::string name;
            bool isDirectory;
        };
        // Names are copied and the stream closed before going deeper, so a deep tree does not pile
        // up open descriptors.
        std::vector<Item> items;
        while (dirent* e = ::readdir(dir)) {
            if (e->d_name[0] == '.') continue; // hidden, "." and ".."
            bool isDirectory = e->d_type == DT_DIR;
            // Some file systems do not give the type. Asking without following links keeps a
            // linked folder from counting as one.
            if (e->d_type == DT_UNKNOWN) {
                struct stat st {};
                isDirectory = ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            }
            items.push_back({e->d_name, isDirectory});
        }
        ::closedir(dir);
        const std::string base = path == "/" ? std::string("/") : path + "/";
        for (const auto& item : items) {
            // Checked before each entry but not during a file's reading, so a scan can end
            // somewhat after its deadline.
            if (now() >= deadline) {
                timedOut = true;
                return true;
            }
            const std::string child = base + item.name;
            if (item.isDirectory) {
                folder(child, false);
                if (timedOut) return true;
                continue;
            }
            if (hasMarkdownExtension(item.name)) file(child);
        }
        return true;
    }

    void file(const std::string& path) {
        const platform::FileURL url{std::filesystem::path(path)};
        // O_NONBLOCK keeps the open from waiting on a pipe named like a Markdown file; the fstat
        // test then drops whatever is not a regular file.
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) return;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return;
        }
        // The document being edited is never read.
        if (excludedExists && st.st_dev == excludedDevice && st.st_ino == excludedInode &&
            ImageReferenceScanner::canonicalPath(url) == *excludedPath) {
            ::close(fd);
            return;
        }
        auto data = platform::readToEnd(fd, static_cast<std::uint64_t>(st.st_size));
        ::close(fd);
        if (!data) return;
        if (!platform::isUTF8Text(*data)) return;
        // Counts files, not references: three references in one file add one.
        if (refersTo(*data, url, image)) ++referring;
    }
};

} // namespace

std::string ImageReferenceScanner::canonicalPath(const platform::FileURL& url) {
    std::string path = resolvedPath(url.path());
    // Removes 8 of the 9 characters matched and so keeps the slash: /private/tmp/a.png becomes
    // /tmp/a.png.
    if (path.rfind("/private/", 0) == 0) path.erase(0, 8);
    return path;
}

ImageReferenceScanner::ScanResult ImageReferenceScanner::scan(const platform::FileURL& image,
                                                              const platform::FileURL& root,
                                                              const std::optional<std::string>& excludedPath,
                                                              Clock::time_point deadline, const Now& now) {
    const ImageIdentity identity(image);
    Walk walk{identity, excludedPath, deadline, now};
    walk.prepare();
    // With the root unread nothing is known, and none would claim that no file refers to the
    // image.
    if (!walk.folder(root.path(), true)) {
        imageReferenceScannerLog().notice("scan root unreadable: {}", platform::pub(root.path()));
        return ScanResult::timeout();
    }
    if (walk.timedOut) {
        imageReferenceScannerLog().notice("scan timeout in {}", platform::pub(root.path()));
        return ScanResult::timeout();
    }
    return walk.referring > 0 ? ScanResult::stillReferenced(walk.referring) : ScanResult::none();
}

std::ostream& operator<<(std::ostream& os, const ImageReferenceScanner::ScanResult& result) {
    switch (result.kind) {
    case ImageReferenceScanner::ScanResult::Kind::stillReferenced:
        return os << "stillReferenced(" << result.count << ")";
    case ImageReferenceScanner::ScanResult::Kind::none: return os << "none";
    case ImageReferenceScanner::ScanResult::Kind::timeout: return os << "timeout";
    }
    return os;
}

} // namespace penvarro::editing
