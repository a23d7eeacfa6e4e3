#include "preview/StaticHTMLResourceProvider.h"

#include "platform/FileRead.h"
#include "platform/Log.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace penvarro::preview {

namespace {

using editor::URLError;

const platform::Logger& staticHTMLResourceProviderLog() {
    static const platform::Logger log{"com.penvarro.app", "StaticHTMLResource"};
    return log;
}

std::string uppercased(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// What an open descriptor really is, every link resolved.
std::string openedPath(int fd) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    return ec ? std::string() : target.string();
}

URLError openFailure(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO: // a socket
    case ENODEV: return URLError::fileDoesNotExist;
    case ELOOP: return URLError::badURL; // the checked name became a link meanwhile
    case EACCES:
    case EPERM: return URLError::noPermissionsToReadFile;
    default: return URLError::cannotOpenFile;
    }
}

} // namespace

StaticHTMLResourceProvider::StaticHTMLResourceProvider(StaticHTMLResourceMapper mapper,
                                                       std::optional<std::string> mainDocumentContent)
    : mapper_(std::move(mapper)) {
    if (mainDocumentContent)
        mainDocumentContent_ = std::make_shared<const std::string>(std::move(*mainDocumentContent));
}

void StaticHTMLResourceProvider::update(StaticHTMLResourceMapper mapper,
                                        std::optional<std::string> mainDocumentContent) {
    std::lock_guard guard(lock_);
    mapper_ = std::move(mapper);
    mainDocumentContent_ = mainDocumentContent ? std::make_shared<const std::string>(std::move(*mainDocumentContent))
                                               : nullptr;
}

platform::Result<StaticHTMLOpenedResource, URLError> StaticHTMLResourceProvider::open(std::string_view url,
                                                                                      std::string_view method) const {
    StaticHTMLResourceMapper mapper;
    std::shared_ptr<const std::string> text;
    {
        std::lock_guard guard(lock_);
        mapper = mapper_;
        text = mainDocumentContent_;
    }
    const std::string verb = uppercased(method);
    if (verb != "GET" && verb != "HEAD") return platform::failure(URLError::unsupportedURL);
    const bool head = verb == "HEAD";

    auto file = mapper.fileURL(url);
    if (!file) return platform::failure(URLError::badURL);

    StaticHTMLOpenedResource resource;
    resource.descriptor = StaticHTMLMIMEDescriptor::forFile(*file);
    const bool isMain = *file == mapper.mainFileURL();
    if (isMain && text) {
        resource.contentLength = static_cast<std::int64_t>(text->size());
        if (!head) resource.text = std::move(text);
        return resource;
    }

    // The file is opened by its resolved path, the last component not followed, and the opened
    // descriptor's real path is checked again: a link swapped in after the check cannot lead out.
    // The previewed file itself is opened as the user named it (it may be a link elsewhere).
    const std::string resolvedRoot = mapper.resolvedRootPath();
    const std::string target = isMain ? file->path() : StaticHTMLResourceMapper::resolvedPath(file->path());
    if (afterCheckForTesting) afterCheckForTesting(*file);
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (isMain ? 0 : O_NOFOLLOW);
    const int fd = ::open(target.c_str(), flags);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            staticHTMLResourceProviderLog().notice("Resource missing: {}", platform::pub(file->lastPathComponent()));
        }
        return platform::failure(openFailure(error));
    }
    std::shared_ptr<const int> opened(new int(fd), [](const int* p) {
        ::close(*p);
        delete p;
    });
    if (!isMain && !StaticHTMLResourceMapper::isServablePath(openedPath(fd), resolvedRoot)) {
        return platform::failure(URLError::badURL);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return platform::failure(URLError::cannotOpenFile);
    // Folders, FIFOs, sockets and devices are not resources (and a FIFO would block the read).
    if (!S_ISREG(st.st_mode)) {
        staticHTMLResourceProviderLog().notice("Resource missing: {}", platform::pub(file->lastPathComponent()));
        return platform::failure(URLError::fileDoesNotExist);
    }
    resource.contentLength = static_cast<std::int64_t>(st.st_size);
    if (!head) resource.file = std::move(opened);
    if (!isMain) {
        std::lock_guard guard(lock_);
        // What the page got: a change after this, even before the preview watches the file,
        // is a change to the page.
        const PDFFileSignature signature{static_cast<std::uint64_t>(st.st_ino), static_cast<std::int64_t>(st.st_size),
                                         static_cast<std::int64_t>(st.st_mtim.tv_sec),
                                         static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
        auto known = std::find_if(served_.begin(), served_.end(), [&](const ServedFile& s) { return s.url == *file; });
        if (known == served_.end()) {
            served_.push_back({*file, signature});
        } else {
            known->signature = signature;
        }
    }
    return resource;
}

std::vector<StaticHTMLResourceProvider::ServedFile> StaticHTMLResourceProvider::takeServedFiles() {
    std::lock_guard guard(lock_);
    return std::exchange(served_, {});
}

} // namespace penvarro::preview
