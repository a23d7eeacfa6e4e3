/*
 * Stores a pasted or dropped image in a folder chosen by the user's settings and returns the file
 * with the text to put in the Markdown link. The store method settles the folder and name first,
 * then hands the disk work to a background task running writeImage. That opens the folder one
 * component at a time, writes the bytes to a temporary file and publishes it under the first free
 * name. Later steps work relative to the open folder descriptor, so renaming a parent folder
 * meanwhile cannot redirect the write. Failures travel back as an ImageStoreError, with an errno
 * where a system call failed.
 */
#include "editing/ImageStore.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "editing/SpacesAndTabs.h"
#include "platform/AtomicFileWriter.h"
#include "platform/Log.h"

namespace penvarro::editing {

namespace {

const platform::Logger& imageStoreLog() {
    static const platform::Logger log{"com.penvarro.app", "ImageStore"};
    return log;
}

std::string_view kindName(ImageStoreError::Kind kind) {
    switch (kind) {
    case ImageStoreError::Kind::directoryCreationFailed: return "directoryCreationFailed";
    case ImageStoreError::Kind::writeFailed: return "writeFailed";
    case ImageStoreError::Kind::noDocumentURL: return "noDocumentURL";
    case ImageStoreError::Kind::noUniqueFilename: return "noUniqueFilename";
    case ImageStoreError::Kind::invalidCustomPath: return "invalidCustomPath";
    case ImageStoreError::Kind::skipCopy: return "skipCopy";
    case ImageStoreError::Kind::destinationIsLink: return "destinationIsLink";
    }
    return "unknown";
}

// Formats `when` in the local time zone with a fixed ASCII pattern, so folder names never
// depend on the user's calendar or digits.
std::string formatLocal(ImageStore::TimePoint when, const char* pattern) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
    GDateTime* utc = g_date_time_new_from_unix_utc(micros / 1000000);
    if (!utc) return {};
    GDateTime* local = g_date_time_to_local(utc);
    g_date_time_unref(utc);
    if (!local) return {};
    gchar* text = g_date_time_format(local, pattern);
    g_date_time_unref(local);
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

// Continues after the inserted text, so a replacement that contains `from` is not expanded again
// and the loop ends. `from` must not be empty, because an empty string matches at every position.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

// Splits an absolute path, with the root as its own first entry and empty parts dropped: "/a//b/"
// gives "/", "a", "b". The first character is skipped without a look, so the path must begin with
// a slash. Indexes into this list are what openFolder takes as `start`.
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts{"/"};
    std::size_t start = 1;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The n-th name of the unique-name sequence (0: the name itself).
std::string numberedName(const std::string& name, int n) {
    if (n == 0) return name;
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return name + "-" + std::to_string(n);
    return name.substr(0, dot) + "-" + std::to_string(n) + name.substr(dot);
}

// Publishes the finished temporary file `from` as `to` (both in `folder`) unless something is
// there already (EEXIST then). Returns 0 or the errno.
int publishNoReplace(int folder, const std::string& from, const std::string& to) {
    if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // These two errors mean that the kernel or the filesystem lacks the flag. Any other one,
    // EEXIST included, is the final answer.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // No RENAME_NOREPLACE here: a hard link fails atomically when `to` exists.
    if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) == 0) {
        ::unlinkat(folder, from.c_str(), 0);
        return 0;
    }
    // A filesystem without hard links reports one of these two errors, and only then is the last
    // way tried.
    if (errno != EPERM && errno != EOPNOTSUPP) return errno;
    struct stat st {};
    if (::fstatat(folder, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return ::renameat(folder, from.c_str(), folder, to.c_str()) == 0 ? 0 : errno;
}

// Writes `data` to a new temporary file in `folder`, flushed to disk. Returns its name or the
// errno; nothing is left behind on failure.
platform::Result<std::string, int> writeTemporary(int folder, const std::string& data) {
    // One generator per thread, so parallel writes need no lock.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Sixteen hex digits and the closing NUL.
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
        std::string name = std::string(".penvarro-image-") + suffix + ".tmp";
        // Mode 0666 less the umask, as a new document gets.
        int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            // O_EXCL refuses a name that exists, so a clash costs one attempt and never touches
            // the other file.
            if (errno == EEXIST) continue;
            return platform::failure(errno);
        }
        int error = platform::AtomicFileWriter::writeAll(fd, data) ? 0 : errno;
        if (error == 0 && ::fsync(fd) != 0) error = errno;
        // Closing can report a write error that was held back until now, so it counts as a failure
        // too. An earlier error is kept, as it is nearer to the cause.
        if (::close(fd) != 0 && error == 0) error = errno;
        if (error != 0) {
            ::unlinkat(folder, name.c_str(), 0);
            return platform::failure(error);
        }
        return name;
    }
    return platform::failure(EEXIST);
}

// An open folder descriptor, closed with the object.
class FolderHandle {
public:
    explicit FolderHandle(int fd = -1) : fd_(fd) {}
    ~FolderHandle() { reset(); }
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    int get() const { return fd_; }
    // Hands the descriptor to the caller, who must close it from then on; the destructor then
    // finds -1 and does nothing.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the descriptor held so far before taking the new one, so passing the one already held
    // would leave a closed number behind.
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Compares text only, without resolving links. The slash test keeps "/a/bc" from counting as
// inside "/a/b", and the root needs its own case because it already ends in a slash.
bool isInside(const std::string& path, const std::string& folder) {
    if (folder == "/") return !path.empty() && path.front() == '/';
    return path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

// Opens `folder`, making what is missing. Components from `start` on (indexes into the path's
// components) are opened without following links, as is every folder made here. Fails with
// the kind and errno.
platform::Result<int, ImageStoreError> openFolder(const std::vector<std::string>& parts, std::size_t start) {
    FolderHandle current(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (current.get() < 0)
        return platform::failure(ImageStoreError{ImageStoreError::Kind::directoryCreationFailed, errno});
    bool made = false;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        // Strict from `start` on, or earlier once a folder had to be made, since everything below
        // a new folder is expected to be new as well.
        const bool strict = made || i >= start;
        // A step up would leave the folder the links were checked in.
        if (strict && (parts[i] == ".." || parts[i] == ".")) {
            return platform::failure(ImageStoreError{ImageStoreError::Kind::directoryCreationFailed, EINVAL});
        }
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (strict ? O_NOFOLLOW : 0);
        int next = ::openat(current.get(), parts[i].c_str(), flags);
        if (next < 0 && errno == ENOENT) {
            // EEXIST is accepted because another process may have made the folder since the open
            // failed. The open that follows refuses a link, so a link put there in the meantime is
            // not entered.
            if (::mkdirat(current.get(), parts[i].c_str(), 0777) != 0 && errno != EEXIST) {
                return platform::failure(ImageStoreError{ImageStoreError::Kind::directoryCreationFailed, errno});
            }
            made = true;
            next = ::openat(current.get(), parts[i].c_str(), flags | O_NOFOLLOW);
        }
        if (next < 0) {
            // Saved first, because the fstatat call below may overwrite errno.
            const int error = errno;
            struct stat st {};
            // Opening a link with these flags can fail with ELOOP or ENOTDIR, and ENOTDIR also
            // comes from a plain file. Looking at the entry itself tells the two apart, so only a
            // real link is reported as destinationIsLink.
            if ((error == ELOOP || error == ENOTDIR) &&
                ::fstatat(current.get(), parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
                return platform::failure(ImageStoreError{ImageStoreError::Kind::destinationIsLink, ELOOP});
            }
            return platform::failure(ImageStoreError{ImageStoreError::Kind::directoryCreationFailed, error});
        }
        // The parent is closed only now, after the child was opened through it.
        current.reset(next);
    }
    return current.release();
}

} // namespace

std::string ImageStoreError::description() const {
    std::string text(kindName(kind));
    // Only these two kinds carry an errno worth printing; `code` is left out for the rest.
    if (kind == Kind::directoryCreationFailed || kind == Kind::writeFailed) {
        text += "(";
        text += g_strerror(code);
        text += ")";
    } else if (kind == Kind::destinationIsLink) {
        text += "(the image folder is a symbolic link; images are not written through links in the document's folder)";
    }
    return text;
}

std::ostream& operator<<(std::ostream& os, const ImageStoreError& error) {
    return os << error.description();
}

// Keeps only what follows the last slash, so a suggested name cannot choose a folder:
// "../../x.png" gives "x.png". Names that are empty, end in a slash, or come down to "." or ".."
// give nullopt, and store then uses a pasted-image name.
std::optional<std::string> ImageStore::safeSuggestedName(std::string_view suggestedName) {
    if (suggestedName.find('\0') != std::string_view::npos) return std::nullopt;
    const auto slash = suggestedName.rfind('/');
    std::string_view last = slash == std::string_view::npos ? suggestedName : suggestedName.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") return std::nullopt;
    return std::string(last);
}

// A space or a closing parenthesis would end the target of an inline image early, so "my pic
// (1).png" becomes "my%20pic%20%281%29.png". The resolver's percent decoding turns these escapes
// back.
std::string ImageStore::escapeMarkdownPath(std::string_view path) {
    std::string escaped;
    escaped.reserve(path.size());
    for (char c : path) {
        switch (c) {
        case ' ': escaped += "%20"; break;
        case '(': escaped += "%28"; break;
        case ')': escaped += "%29"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// Drops the common leading components, then writes one ".." for each folder left in `folderURL`
// and appends the rest of the file's path. From "/a/b/c" to "/a/d/x.png" two components are
// shared, which gives "../../d/x.png". Equal paths give ".".
std::optional<std::string> ImageStore::relativePath(const platform::FileURL& folderURL,
                                                    const platform::FileURL& fileURL) {
    if (folderURL.isEmpty() || fileURL.isEmpty()) return std::nullopt;
    const auto a = components(folderURL.path());
    const auto b = components(fileURL.path());
    std::size_t k = 0;
    while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
    std::string result;
    for (std::size_t i = k; i < a.size(); ++i) result += result.empty() ? ".." : "/..";
    for (std::size_t i = k; i < b.size(); ++i) {
        if (!result.empty()) result += "/";
        result += b[i];
    }
    return result.empty() ? std::string(".") : result;
}

std::string ImageStore::markdownPath(const platform::FileURL& fileURL, const platform::FileURL& documentURL) {
    auto relative = relativePath(documentURL.deletingLastPathComponent(), fileURL);
    return escapeMarkdownPath(relative ? *relative : fileURL.path());
}

std::string ImageStore::expandPathTemplate(std::string_view pathTemplate,
                                           const std::optional<platform::FileURL>& pinnedRoot,
                                           const platform::FileURL& documentURL, TimePoint date) {
    std::string text(pathTemplate);
    // Without a pinned root this placeholder becomes empty text.
    replaceAll(text, "${plroot}", pinnedRoot ? pinnedRoot->path() : std::string());
    replaceAll(text, "${mddir}", documentURL.deletingLastPathComponent().path());
    replaceAll(text, "${notename}", documentURL.deletingPathExtension().lastPathComponent());
    // The closing brace is part of the search text, so this does not match the start of
    // "${datetime}".
    replaceAll(text, "${date}", formatLocal(date, "%Y-%m-%d"));
    replaceAll(text, "${datetime}", formatLocal(date, "%Y-%m-%d_%H%M%S"));
    return text;
}

// Two pastes in the same second get the same name here; writeImage separates them by adding "-1"
// to the second.
std::string ImageStore::pastedImageFilename(TimePoint now) {
    return "Pasted-" + formatLocal(now, "%Y%m%d-%H%M%S") + ".png";
}

platform::Result<platform::FileURL, ImageStoreError> ImageStore::destinationFolder(
    const platform::FileURL& documentURL, const std::optional<platform::FileURL>& pinRoot,
    const model::ImageSettings::Snapshot& settings, bool hasSuggestedName, TimePoint now) {
    using PL = model::PLOnInsertOption;
    using TL = model::TLOnInsertOption;
    const platform::FileURL dir = documentURL.deletingLastPathComponent();
    const std::string note = documentURL.deletingPathExtension().lastPathComponent();
    const auto folderIn = [](const platform::FileURL& parent, const std::string& name) {
        return parent.appending(name, true);
    };
    const auto custom = [&](const std::string& pathTemplate,
                            const char* rule) -> platform::Result<platform::FileURL, ImageStoreError> {
        const std::string expanded = expandPathTemplate(pathTemplate, pinRoot, documentURL, now);
        const std::string_view trimmed = trimSpacesAndTabs(expanded);
        // A relative result is refused because it would depend on the process's working folder,
        // and components() needs the leading slash. A NUL is refused because system calls would
        // cut the path there.
        if (trimmed.empty() || trimmed.front() != '/' || trimmed.find('\0') != std::string_view::npos) {
            imageStoreLog().error("custom {} template did not yield an absolute path: {}", platform::pub(rule),
                                  platform::pub(pathTemplate));
            return platform::failure(ImageStoreError{ImageStoreError::Kind::invalidCustomPath});
        }
        return platform::FileURL(std::filesystem::path(std::string(trimmed)), true);
    };

    if (pinRoot) {
        switch (settings.plOnInsert) {
        case PL::keepOriginal:
            // The skipCopy result tells the caller to keep the original reference. An image
            // without a suggested name has no original to point to, so it is stored in "assets".
            if (hasSuggestedName) return platform::failure(ImageStoreError{ImageStoreError::Kind::skipCopy});
            return folderIn(*pinRoot, "assets");
        case PL::plAssets: return folderIn(*pinRoot, "assets");
        case PL::plAttachments: return folderIn(*pinRoot, "attachments");
        case PL::mdDirAssets: return folderIn(dir, "assets");
        case PL::mdDirNoteAssets: return folderIn(dir, note + ".assets");
        case PL::custom: return custom(settings.plCustomPath, "PL");
        }
    }
    switch (settings.tlOnInsert) {
    case TL::keepOriginal:
        if (hasSuggestedName) return platform::failure(ImageStoreError{ImageStoreError::Kind::skipCopy});
        return folderIn(dir, "assets");
    case TL::mdDirAssets: return folderIn(dir, "assets");
    case TL::mdDirNoteAssets: return folderIn(dir, note + ".assets");
    case TL::custom: return custom(settings.tlCustomPath, "TL");
    }
    return folderIn(dir, "assets");
}

// Returns the deepest folder that the target and the document's folder share, compared as text.
// For "/u/notes/img" and a document in "/u/notes/day" it is "/u/notes", so writeImage refuses
// links from "img" on. With nothing in common it is "/", which makes the whole path strict.
platform::FileURL ImageStore::trustedRoot(const platform::FileURL& folderURL, const platform::FileURL& documentURL) {
    const auto target = components(folderURL.path());
    const auto document = components(documentURL.deletingLastPathComponent().path());
    std::string root;
    for (std::size_t i = 1; i < target.size() && i < document.size() && target[i] == document[i]; ++i)
        root += "/" + target[i];
    return platform::FileURL(std::filesystem::path(root.empty() ? std::string("/") : root), true);
}

platform::Result<platform::FileURL, ImageStoreError> ImageStore::writeImage(
    const std::string& data, const std::string& name, const platform::FileURL& folderURL,
    const std::optional<platform::FileURL>& containingFolder) {
    const std::string folder = folderURL.path();
    const auto parts = components(folder);
    // From the first component below the containing folder on, nothing is followed.
    std::size_t start = parts.size();
    if (containingFolder && isInside(folder, containingFolder->path())) {
        // The component count of the containing folder is the index of the first one below it:
        // "/u/notes" splits into three, so checking starts at index 3.
        start = components(containingFolder->path()).size();
    }
    auto opened = openFolder(parts, start);
    if (!opened) return platform::failure(opened.error());
    FolderHandle directory(*opened);

    // Avoids a double slash when the folder is the root.
    const std::string base = folder == "/" ? std::string("/") : folder + "/";
    std::optional<std::string> temporary;
    for (int n = 0; n <= 999; ++n) {
        const std::string candidate = numberedName(name, n);
        struct stat st {};
        // Only ENOENT marks a name as free. A dangling link counts as taken, because the entry is
        // examined and not its target.
        if (::fstatat(directory.get(), candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) continue;
        // Written at most once and only when a free name was seen, then reused if another process
        // takes that name first.
        if (!temporary) {
            auto written = writeTemporary(directory.get(), data);
            if (!written)
                return platform::failure(ImageStoreError{ImageStoreError::Kind::writeFailed, written.error()});
            temporary = *written;
        }
        // The bytes are complete and flushed before the final name appears, so nobody can open a
        // half-written image under it.
        const int error = publishNoReplace(directory.get(), *temporary, candidate);
        if (error == 0) {
            ::fsync(directory.get());
            return platform::FileURL(std::filesystem::path(base + candidate));
        }
        // Taken since the test: the next name. Anything else is a failed write.
        if (error == EEXIST) continue;
        ::unlinkat(directory.get(), temporary->c_str(), 0);
        return platform::failure(ImageStoreError{ImageStoreError::Kind::writeFailed, error});
    }
    // Reached when the plain name and the numbers 1 to 999 were all taken; the temporary file
    // exists only if some name had looked free.
    if (temporary) ::unlinkat(directory.get(), temporary->c_str(), 0);
    return platform::failure(ImageStoreError{ImageStoreError::Kind::noUniqueFilename});
}

// Parameters are taken by value because the coroutine is suspended while the file is written, and
// references to the caller's objects could dangle by then.
platform::Task<ImageStoreOutcome> ImageStore::store(std::string data, std::optional<std::string> suggestedName,
                                                    platform::FileURL documentURL, PinnedFolders pins,
                                                    std::optional<model::ImageSettings::Snapshot> settings,
                                                    TimePoint now) {
    // An untitled document has no folder to store beside: never fall back to the working folder.
    if (documentURL.isEmpty()) co_return platform::failure(ImageStoreError{ImageStoreError::Kind::noDocumentURL});
    // Rules passed in win over the shared settings. They are copied once, so a change during the
    // write cannot mix two sets of rules.
    const model::ImageSettings::Snapshot rules = settings ? *settings : model::ImageSettings::snapshot();
    std::optional<platform::FileURL> pinRoot = findPinnedFolderContaining(documentURL, pins);
    std::optional<std::string> name;
    if (suggestedName) name = safeSuggestedName(*suggestedName);
    // Passes whether a name was suggested at all, not whether it was usable: with keepOriginal
    // even a rejected name gives skipCopy.
    auto folder = destinationFolder(documentURL, pinRoot, rules, suggestedName.has_value(), now);
    if (!folder) co_return platform::failure(folder.error());
    const std::string fileName = name ? *name : pastedImageFilename(now);

    // The work and its task are named locals: GCC 12 destroys a temporary lambda inside a
    // co_await expression twice.
    // The folder below which no link is followed, whatever the template.
    const std::optional<platform::FileURL> containing = trustedRoot(*folder, documentURL);
    // The bytes are moved and the rest copied into the lambda, so the background work shares no
    // data with this coroutine.
    auto work = [bytes = std::move(data), fileName, folderURL = *folder, containing] {
        return writeImage(bytes, fileName, folderURL, containing);
    };
    auto writing = platform::runInBackground(std::move(work));
    auto written = co_await std::move(writing);
    // Kinds that are not logged here still reach the caller through the returned error.
    if (!written) {
        const ImageStoreError& error = written.error();
        if (error.kind == ImageStoreError::Kind::directoryCreationFailed) {
            imageStoreLog().error("create assets directory failed: {}", platform::pub(g_strerror(error.code)));
        } else if (error.kind == ImageStoreError::Kind::writeFailed) {
            imageStoreLog().error("write image failed: {}", platform::pub(g_strerror(error.code)));
        } else if (error.kind == ImageStoreError::Kind::destinationIsLink) {
            imageStoreLog().error("refused to store image: a folder on the way to {} is a symbolic link",
                                  platform::pub(folder->path()));
        }
        co_return platform::failure(error);
    }
    const platform::FileURL file = *written;
    // The absolute form is escaped too, since both end up inside the parentheses of a Markdown
    // image.
    const std::string target = rules.useRelativePath ? markdownPath(file, documentURL)
                                                     : escapeMarkdownPath(file.path());
    imageStoreLog().notice("saved image: {} → markdown={}", platform::pub(file.path()), platform::pub(target));
    co_return ImageStoreResult{file, target};
}

} // namespace penvarro::editing
