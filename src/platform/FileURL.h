#pragma once

#include <compare>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace penvarro::platform {

// A file URL: an absolute, standardised path ("." and ".." segments and duplicate separators
// removed, symlinks left alone) plus the trailing-separator flag of a folder URL.
// Equality, ordering and hashing use the standardised path only, so "/a/b" and "/a/b/" are
// the same file. A default-constructed FileURL is empty.
class FileURL {
public:
    // The empty URL (isEmpty() is true).
    FileURL() = default;
    // The URL of `path`; a relative path is taken against the current folder; a trailing
    // separator sets hasDirectoryPath().
    explicit FileURL(const std::filesystem::path& path);
    // The URL of `path` with the directory flag given explicitly.
    FileURL(const std::filesystem::path& path, bool isDirectory);

    // Same as FileURL(path).
    static FileURL fromPath(const std::filesystem::path& path) { return FileURL(path); }
    // Parses "file:///..." (host empty or "localhost"), percent-decoding the path.
    // nullopt for other schemes, other hosts, relative paths, bad escapes or a NUL byte.
    static std::optional<FileURL> fromURLString(std::string_view url);
    // Standardises a path string: absolute result, no ".", "..", or duplicate separators,
    // no trailing separator (except "/" itself). ".." at the root stays at the root.
    static std::string standardizePath(std::string_view path);

    // True for the default-constructed URL.
    bool isEmpty() const { return path_.empty(); }
    // The standardised absolute path ("/" for the root), without trailing separator.
    const std::string& path() const { return path_; }
    // path() as a filesystem path.
    std::filesystem::path fsPath() const { return std::filesystem::path(path_); }
    // True when the URL names a folder (written with a trailing separator).
    bool hasDirectoryPath() const { return isDirectory_; }
    // The URL itself; every FileURL is kept standardised (spelled out for readability).
    const FileURL& standardized() const { return *this; }
    // "file://" + the percent-encoded path, with a trailing "/" for folder URLs.
    std::string absoluteString() const;

    // The last path segment ("" for the root and the empty URL).
    std::string lastPathComponent() const;
    // The extension of the last segment without the dot ("" when none; ".bashrc" has none).
    std::string pathExtension() const;
    // The last segment without its extension.
    std::string stem() const;
    // The parent folder's URL (a folder URL); the root's parent is the root.
    FileURL deletingLastPathComponent() const;
    // This URL with its extension removed.
    FileURL deletingPathExtension() const;
    // A URL for `component` (may hold several segments) inside this one.
    FileURL appending(std::string_view component, bool isDirectory = false) const;
    // True when `other` is this URL or lies inside it.
    bool contains(const FileURL& other) const;

    friend bool operator==(const FileURL& a, const FileURL& b) { return a.path_ == b.path_; }
    friend std::strong_ordering operator<=>(const FileURL& a, const FileURL& b) { return a.path_ <=> b.path_; }

private:
    std::string path_;
    bool isDirectory_ = false;
};

// Writes absoluteString() (handy in logs).
std::ostream& operator<<(std::ostream& os, const FileURL& url);

// Percent-encodes a path for a file URL: letters, digits, "/" and -._~!$&'()*+,=:@ stay.
std::string percentEncodePath(std::string_view path);
// Decodes "%XX" escapes; nullopt on a malformed escape.
std::optional<std::string> percentDecode(std::string_view text);

} // namespace penvarro::platform

template <>
struct std::hash<penvarro::platform::FileURL> {
    size_t operator()(const penvarro::platform::FileURL& url) const noexcept {
        return std::hash<std::string>()(url.path());
    }
};
