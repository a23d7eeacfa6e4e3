#include "editing/ImageStore.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/FileMove.h"
#include "platform/Log.h"

namespace penvarro::editing {

namespace {

const platform::Logger& logger() {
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

std::string_view trimSpacesAndTabs(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

// Anything at `path`, a dangling link included, takes the name; so does a path that cannot be
// examined.
bool existsAt(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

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

// Publishes the finished temporary file at `to` unless something is there already (EEXIST
// then). Returns 0 or the errno.
int publishNoReplace(const std::string& from, const std::string& to) {
    auto moved = platform::FileMove::moveNoReplace(from, to);
    return moved ? 0 : moved.error().code;
}

// Writes `data` to a new temporary file in `folder`, flushed to disk. Returns its path or the
// errno; nothing is left behind on failure.
platform::Result<std::string, int> writeTemporary(const std::string& folder, const std::string& data) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
        std::string path = folder + "/.penvarro-image-" + suffix + ".tmp";
        // Mode 0666 less the umask, as a new document gets.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return platform::failure(errno);
        }
        int error = 0;
        std::size_t written = 0;
        while (written < data.size()) {
            ssize_t n = ::write(fd, data.data() + written, data.size() - written);
            if (n < 0) {
                if (errno == EINTR) continue;
                error = errno;
                break;
            }
            written += static_cast<std::size_t>(n);
        }
        if (error == 0 && ::fsync(fd) != 0) error = errno;
        if (::close(fd) != 0 && error == 0) error = errno;
        if (error != 0) {
            ::unlink(path.c_str());
            return platform::failure(error);
        }
        return path;
    }
    return platform::failure(EEXIST);
}

void syncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

std::string ImageStoreError::description() const {
    std::string text(kindName(kind));
    if (kind == Kind::directoryCreationFailed || kind == Kind::writeFailed) {
        text += "(";
        text += g_strerror(code);
        text += ")";
    }
    return text;
}

std::ostream& operator<<(std::ostream& os, const ImageStoreError& error) {
    return os << error.description();
}

std::optional<std::string> ImageStore::safeSuggestedName(std::string_view suggestedName) {
    if (suggestedName.find('\0') != std::string_view::npos) return std::nullopt;
    const auto slash = suggestedName.rfind('/');
    std::string_view last = slash == std::string_view::npos ? suggestedName : suggestedName.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") return std::nullopt;
    return std::string(last);
}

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
    replaceAll(text, "${plroot}", pinnedRoot ? pinnedRoot->path() : std::string());
    replaceAll(text, "${mddir}", documentURL.deletingLastPathComponent().path());
    replaceAll(text, "${notename}", documentURL.deletingPathExtension().lastPathComponent());
    replaceAll(text, "${date}", formatLocal(date, "%Y-%m-%d"));
    replaceAll(text, "${datetime}", formatLocal(date, "%Y-%m-%d_%H%M%S"));
    return text;
}

std::optional<std::string> ImageStore::uniqueFilename(const platform::FileURL& folderURL, const std::string& name) {
    const std::string base = folderURL.path() == "/" ? std::string("/") : folderURL.path() + "/";
    for (int n = 0; n <= 999; ++n) {
        std::string candidate = numberedName(name, n);
        if (!existsAt(base + candidate)) return candidate;
    }
    return std::nullopt;
}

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
        if (trimmed.empty() || trimmed.front() != '/' || trimmed.find('\0') != std::string_view::npos) {
            logger().error("custom {} template did not yield an absolute path: {}", platform::pub(rule),
                           platform::pub(pathTemplate));
            return platform::failure(ImageStoreError{ImageStoreError::Kind::invalidCustomPath});
        }
        return platform::FileURL(std::filesystem::path(std::string(trimmed)), true);
    };

    if (pinRoot) {
        switch (settings.plOnInsert) {
        case PL::keepOriginal:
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

platform::Result<platform::FileURL, ImageStoreError> ImageStore::writeImage(const std::string& data,
                                                                            const std::string& name,
                                                                            const platform::FileURL& folderURL) {
    const std::string folder = folderURL.path();
    if (g_mkdir_with_parents(folder.c_str(), 0777) != 0) {
        return platform::failure(ImageStoreError{ImageStoreError::Kind::directoryCreationFailed, errno});
    }
    const std::string base = folder == "/" ? std::string("/") : folder + "/";
    std::optional<std::string> temporary;
    for (int n = 0; n <= 999; ++n) {
        const std::string candidate = numberedName(name, n);
        const std::string target = base + candidate;
        if (existsAt(target)) continue;
        if (!temporary) {
            auto written = writeTemporary(folder, data);
            if (!written)
                return platform::failure(ImageStoreError{ImageStoreError::Kind::writeFailed, written.error()});
            temporary = *written;
        }
        const int error = publishNoReplace(*temporary, target);
        if (error == 0) {
            syncFolder(folder);
            return platform::FileURL(std::filesystem::path(target));
        }
        // Taken since the test: the next name. Anything else is a failed write.
        if (error == EEXIST) continue;
        ::unlink(temporary->c_str());
        return platform::failure(ImageStoreError{ImageStoreError::Kind::writeFailed, error});
    }
    if (temporary) ::unlink(temporary->c_str());
    return platform::failure(ImageStoreError{ImageStoreError::Kind::noUniqueFilename});
}

platform::Task<ImageStoreOutcome> ImageStore::store(std::string data, std::optional<std::string> suggestedName,
                                                    platform::FileURL documentURL, PinnedFolders pins,
                                                    std::optional<model::ImageSettings::Snapshot> settings,
                                                    TimePoint now) {
    // An untitled document has no folder to store beside: never fall back to the working folder.
    if (documentURL.isEmpty()) co_return platform::failure(ImageStoreError{ImageStoreError::Kind::noDocumentURL});
    const model::ImageSettings::Snapshot rules = settings ? *settings : model::ImageSettings::snapshot();
    std::optional<platform::FileURL> pinRoot = findPinnedFolderContaining(documentURL, pins);
    std::optional<std::string> name;
    if (suggestedName) name = safeSuggestedName(*suggestedName);
    auto folder = destinationFolder(documentURL, pinRoot, rules, suggestedName.has_value(), now);
    if (!folder) co_return platform::failure(folder.error());
    const std::string fileName = name ? *name : pastedImageFilename(now);

    // The work and its task are named locals: GCC 12 destroys a temporary lambda inside a
    // co_await expression twice.
    auto work = [bytes = std::move(data), fileName, folderURL = *folder] {
        return writeImage(bytes, fileName, folderURL);
    };
    auto writing = platform::runInBackground(std::move(work));
    auto written = co_await std::move(writing);
    if (!written) {
        const ImageStoreError& error = written.error();
        if (error.kind == ImageStoreError::Kind::directoryCreationFailed) {
            logger().error("create assets directory failed: {}", platform::pub(g_strerror(error.code)));
        } else if (error.kind == ImageStoreError::Kind::writeFailed) {
            logger().error("write image failed: {}", platform::pub(g_strerror(error.code)));
        }
        co_return platform::failure(error);
    }
    const platform::FileURL file = *written;
    const std::string target = rules.useRelativePath ? markdownPath(file, documentURL)
                                                     : escapeMarkdownPath(file.path());
    logger().notice("saved image: {} → markdown={}", platform::pub(file.path()), platform::pub(target));
    co_return ImageStoreResult{file, target};
}

} // namespace penvarro::editing
