#include "editor/EditorChunkLoader.h"

#include "editor/SchemeURL.h"
#include "platform/FileRead.h"
#include "platform/Log.h"
#include "platform/Resources.h"

#include <glib.h>

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <system_error>

namespace penvarro::editor {

namespace {

const platform::Logger& editorChunkLoaderLog() {
    static const platform::Logger log{"com.penvarro.editor", "ChunkLoader"};
    return log;
}

// Opens `relative` beneath the folder open at `folderFd`. The kernel resolves it without
// following any link and without leaving the folder, so a file swapped for a link between
// two requests cannot lead elsewhere; a path that does pass through a link (a page built with
// linked files) is opened normally and judged by where the open descriptor really is.
int openBeneath(int folderFd, const std::string& relative) {
    struct open_how how {};
    how.flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    int fd;
    do {
        fd = static_cast<int>(::syscall(SYS_openat2, folderFd, relative.c_str(), &how, sizeof how));
    } while (fd < 0 && errno == EAGAIN);
    if (fd >= 0 || (errno != ELOOP && errno != EXDEV && errno != ENOSYS && errno != EPERM)) return fd;
    return ::openat(folderFd, relative.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD. NUL is well-formed and
// stays (GLib's repair alone would turn it into U+FFFD too).
std::string validUTF8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (true) {
        auto nul = text.find('\0');
        std::string_view piece = text.substr(0, nul);
        gchar* valid = g_utf8_make_valid(piece.data(), static_cast<gssize>(piece.size()));
        out += valid;
        g_free(valid);
        if (nul == std::string_view::npos) break;
        out += '\0';
        text.remove_prefix(nul + 1);
    }
    return out;
}

bool isWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithNoCase(std::string_view text, size_t at, std::string_view word) {
    if (text.size() - at < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        if (lower(text[at + i]) != word[i]) return false;
    }
    return true;
}

// True when the attribute text of a script tag (what follows "<script" up to ">") assigns an
// attribute named src: "src" after a word boundary, optional white space, then "=". The tag
// name's last letter counts as the character before the text.
bool assignsSrc(std::string_view attributes) {
    for (size_t i = 0; i + 3 <= attributes.size(); ++i) {
        if (!startsWithNoCase(attributes, i, "src")) continue;
        char before = i == 0 ? 't' : attributes[i - 1];
        if (isWordChar(before)) continue;
        size_t j = i + 3;
        while (j < attributes.size() && isSpace(attributes[j])) ++j;
        if (j < attributes.size() && attributes[j] == '=') return true;
    }
    return false;
}

// "true" when the path holds a "." or ".." segment.
bool hasDotSegment(std::string_view path) {
    while (true) {
        auto slash = path.find('/');
        auto segment = path.substr(0, slash);
        if (segment == "." || segment == "..") return true;
        if (slash == std::string_view::npos) return false;
        path.remove_prefix(slash + 1);
    }
}

bool isInside(const std::filesystem::path& file, const std::filesystem::path& folder) {
    auto f = file.native();
    auto d = folder.native();
    if (!d.empty() && d.back() == '/') d.pop_back();
    return f.size() > d.size() && f.compare(0, d.size(), d) == 0 && f[d.size()] == '/';
}

} // namespace

EditorChunkLoader::EditorChunkLoader() : folder_(platform::Resources::folder("TolvEditor")) {}

const std::map<std::string, std::string, std::less<>>& EditorChunkLoader::mimeTypesByExtension() {
    static const std::map<std::string, std::string, std::less<>> table = {
        {"html", "text/html"},        {"js", "text/javascript"},   {"css", "text/css"},
        {"json", "application/json"}, {"map", "application/json"}, {"svg", "image/svg+xml"},
        {"woff2", "font/woff2"},      {"woff", "font/woff"},       {"ttf", "font/ttf"},
    };
    return table;
}

std::string_view EditorChunkLoader::mimeTypeForExtension(std::string_view extension) {
    const auto& table = mimeTypesByExtension();
    auto it = table.find(extension);
    return it == table.end() ? std::string_view("application/octet-stream") : std::string_view(it->second);
}

std::string EditorChunkLoader::makeNonce() {
    unsigned char bytes[16];
    size_t filled = 0;
    while (filled < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The kernel's generator does not fail once initialised; GLib's is the fallback.
            for (; filled < sizeof bytes; ++filled) bytes[filled] = static_cast<unsigned char>(g_random_int());
            break;
        }
        filled += static_cast<size_t>(n);
    }
    gchar* encoded = g_base64_encode(bytes, sizeof bytes);
    std::string nonce(encoded);
    g_free(encoded);
    return nonce;
}

std::string EditorChunkLoader::addScriptNonces(std::string_view html, std::string_view nonce) {
    const std::string text = validUTF8(html);

    std::string out;
    out.reserve(text.size() + 64);
    size_t copiedUpTo = 0;
    size_t pos = 0;
    while (true) {
        // Case-insensitive search for "<script".
        size_t open = std::string::npos;
        for (size_t i = text.find('<', pos); i != std::string::npos; i = text.find('<', i + 1)) {
            if (startsWithNoCase(text, i, "<script")) {
                open = i;
                break;
            }
        }
        if (open == std::string::npos) break;
        size_t attributesStart = open + 7;
        size_t close = text.find('>', attributesStart);
        if (close == std::string::npos) break; // no later tag can close either
        std::string_view attributes(text.data() + attributesStart, close - attributesStart);
        if (assignsSrc(attributes)) {
            pos = open + 1;
            continue;
        }
        out.append(text, copiedUpTo, open - copiedUpTo);
        out += "<script nonce=\"";
        out += nonce;
        out += '"';
        out += attributes;
        out += '>';
        copiedUpTo = pos = close + 1;
    }
    out.append(text, copiedUpTo, std::string::npos);
    return out;
}

std::string EditorChunkLoader::contentSecurityPolicy(std::string_view nonce) {
    std::string policy;
    policy += "default-src 'none'; ";
    policy += "script-src 'self' chunk-loader: 'unsafe-eval' 'nonce-";
    policy += nonce;
    policy += "'; ";
    policy += "style-src 'self' chunk-loader: 'unsafe-inline'; ";
    policy += "img-src 'self' chunk-loader: image-loader: data: blob: https: http:; ";
    policy += "font-src 'self' chunk-loader: data:; ";
    policy += "connect-src 'self' chunk-loader: image-loader:; ";
    policy += "worker-src 'self' chunk-loader: blob:; ";
    policy += "frame-src penvarro-sandbox:; ";
    policy += "object-src 'none'; ";
    policy += "base-uri 'none'; ";
    policy += "form-action 'none'; ";
    policy += "frame-ancestors 'none'";
    return policy;
}

SchemeResponse EditorChunkLoader::serveResource(std::string_view url) const {
    std::string_view path = SchemeURL::rawPath(url);
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    if (path.empty()) {
        editorChunkLoaderLog().error("Empty path in chunk-loader URL: {}", platform::pub(url));
        return SchemeResponse::failure(URLError::badURL);
    }
    // Nothing outside the page's folder may be reached: refuse dot segments outright, and
    // below make sure symbolic links do not lead out of it either.
    if (hasDotSegment(path)) {
        editorChunkLoaderLog().error("Dot segment in chunk-loader URL: {}", platform::pub(url));
        return SchemeResponse::failure(URLError::badURL);
    }
    std::string resourceName = "TolvEditor/" + std::string(path);
    auto notFound = [&] {
        editorChunkLoaderLog().error("File not found: {}", platform::pub(resourceName));
        return SchemeResponse::failure(URLError::fileDoesNotExist);
    };
    if (path.front() == '/') return notFound();
    std::filesystem::path file = folder_ / std::filesystem::path(std::string(path));
    auto cannotRead = [&](const char* reason) {
        gchar* fileURL = g_filename_to_uri(file.c_str(), nullptr, nullptr);
        editorChunkLoaderLog().error("Failed to read: {}: {}", platform::pub(fileURL ? fileURL : file.c_str()),
                                     platform::pub(reason));
        g_free(fileURL);
        return SchemeResponse::failure(URLError::cannotOpenFile);
    };

    // One open, and every check made on what was opened: the folder and the file may be
    // swapped for links between any two steps.
    int folderFd = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return notFound();
    const std::string canonicalFolder = platform::openedPath(folderFd);
    int fd = openBeneath(folderFd, std::string(path));
    const int openError = errno;
    ::close(folderFd);
    if (fd < 0) {
        if (openError == ENOENT || openError == ENOTDIR || openError == ELOOP || openError == EXDEV) return notFound();
        return cannotRead(g_strerror(openError));
    }
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    if (canonicalFolder.empty() || !isInside(platform::openedPath(fd), canonicalFolder)) return notFound();

    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return cannotRead("not a regular file");
    if (static_cast<std::uint64_t>(st.st_size) > maximumFileSize) return cannotRead("file too large");

    std::string_view lastComponent = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    auto dot = lastComponent.rfind('.');
    std::string_view extension = dot == std::string_view::npos ? std::string_view() : lastComponent.substr(dot + 1);
    std::string_view mimeType = mimeTypeForExtension(extension);

    // read(), with the limit: a file that grows meanwhile is cut off, never read whole.
    auto content = platform::readToEnd(fd, static_cast<std::uint64_t>(st.st_size), maximumFileSize);
    if (!content) return cannotRead(content.error() == EFBIG ? "file too large" : g_strerror(content.error()));

    SchemeResponse response;
    response.isHTTP = true;
    response.status = 200;
    response.mimeType = std::string(mimeType);
    std::string policy;
    if (extension == "html") {
        response.scriptNonce = makeNonce();
        response.body = std::make_shared<const std::string>(addScriptNonces(*content, response.scriptNonce));
        policy = contentSecurityPolicy(response.scriptNonce);
    } else {
        response.body = std::make_shared<const std::string>(std::move(*content));
    }
    response.headers.emplace_back("Content-Type", response.mimeType);
    response.headers.emplace_back("Content-Length", std::to_string(response.body->size()));
    response.headers.emplace_back("Access-Control-Allow-Origin", "*");
    if (!policy.empty()) response.headers.emplace_back("Content-Security-Policy", policy);
    editorChunkLoaderLog().debug("Served {} ({} bytes)", platform::pub(resourceName), response.body->size());
    return response;
}

} // namespace penvarro::editor
