#include "preview/StaticHTMLResourceMapper.h"

#include <filesystem>
#include <system_error>

namespace penvarro::preview {

namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The part of `path` below `root` ("" for the root itself), or none when it is not below.
std::optional<std::string> below(const std::string& path, const std::string& root) {
    if (path == root) return std::string();
    const std::string prefix = root == "/" ? root : root + "/";
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    return path.substr(prefix.size());
}

bool hasHiddenComponent(std::string_view relative) {
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        if (end > start && relative[start] == '.') return true;
        start = end + 1;
    }
    return false;
}

} // namespace

StaticHTMLResourceMapper::StaticHTMLResourceMapper(platform::FileURL rootDirectory, platform::FileURL mainFileURL)
    : rootDirectory_(std::move(rootDirectory)), mainFileURL_(std::move(mainFileURL)) {}

StaticHTMLResourceMapper StaticHTMLResourceMapper::forFile(const platform::FileURL& file) {
    return StaticHTMLResourceMapper(file.deletingLastPathComponent(), file);
}

std::string StaticHTMLResourceMapper::baseURL() {
    return std::string(scheme) + "://" + std::string(host) + "/";
}

std::string StaticHTMLResourceMapper::resolvedPath(const std::string& path) {
    // weakly_canonical resolves the longest existing prefix, so a missing file inside the folder
    // is still judged by where it would be.
    std::error_code ec;
    auto resolved = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
    return platform::FileURL::standardizePath(ec ? path : resolved.string());
}

std::string StaticHTMLResourceMapper::resolvedRootPath() const {
    return resolvedPath(rootDirectory_.path());
}

bool StaticHTMLResourceMapper::isServablePath(const std::string& path, const std::string& root) {
    auto rest = below(path, root);
    return rest && !hasHiddenComponent(*rest);
}

bool StaticHTMLResourceMapper::contains(const platform::FileURL& file) const {
    if (file.isEmpty() || rootDirectory_.isEmpty()) return false;
    if (!mainFileURL_.isEmpty() && file == mainFileURL_) return true;
    // The path as asked must not name a hidden item either (a visible name behind a hidden link).
    auto asked = below(file.path(), rootDirectory_.path());
    if (asked && hasHiddenComponent(*asked)) return false;
    return isServablePath(resolvedPath(file.path()), resolvedRootPath());
}

std::optional<std::string> StaticHTMLResourceMapper::relativePath(const platform::FileURL& file) const {
    if (!contains(file)) return std::nullopt;
    if (!mainFileURL_.isEmpty() && file == mainFileURL_) {
        // Always its own name: a linked previewed file resolves elsewhere.
        std::string name = mainFileURL_.lastPathComponent();
        return name.empty() ? std::nullopt : std::optional(name);
    }
    auto rest = below(resolvedPath(file.path()), resolvedRootPath());
    if (!rest || rest->empty()) return std::nullopt;
    return rest;
}

std::optional<std::string> StaticHTMLResourceMapper::localURL(const platform::FileURL& file) const {
    auto relative = relativePath(file);
    if (!relative) return std::nullopt;
    return std::string(scheme) + "://" + std::string(host) + "/" + platform::percentEncodePath(*relative);
}

std::optional<platform::FileURL> StaticHTMLResourceMapper::fileURL(std::string_view url) const {
    if (rootDirectory_.isEmpty()) return std::nullopt;
    const size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos || lowered(url.substr(0, schemeEnd)) != scheme) return std::nullopt;
    std::string_view rest = url.substr(schemeEnd + 3);
    const size_t hostEnd = rest.find_first_of("/?#");
    if (rest.substr(0, hostEnd) != host) return std::nullopt;
    if (hostEnd == std::string_view::npos || rest[hostEnd] != '/') return std::nullopt;
    std::string_view rawPath = rest.substr(hostEnd);
    rawPath = rawPath.substr(0, rawPath.find_first_of("?#"));
    auto decoded = platform::percentDecode(rawPath);
    // C path functions stop at NUL, so a NUL byte would make two different paths look alike.
    if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
    std::string remainder = decoded->substr(1);
    if (remainder.empty()) return std::nullopt;
    platform::FileURL file(std::filesystem::path(rootDirectory_.path() + "/" + remainder));
    if (!contains(file)) return std::nullopt;
    return file;
}

} // namespace penvarro::preview
