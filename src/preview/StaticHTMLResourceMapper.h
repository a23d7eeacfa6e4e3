#pragma once

#include "platform/FileURL.h"

#include <optional>
#include <string>
#include <string_view>

namespace penvarro::preview {

// Maps between the files of a previewed HTML file's folder and the private URLs that serve them
// ("penvarro-local://preview/<path below the folder>"), and confines every request to that folder.
//
// Inside means inside after every symbolic link is resolved (as far as the path exists), and
// no component below the folder may begin with "." (dot-files and dot-folders are not served).
// The previewed file itself is always inside under its own name, even when it is a link to
// somewhere else or its name begins with ".".
class StaticHTMLResourceMapper {
public:
    static constexpr std::string_view scheme = "penvarro-local";
    static constexpr std::string_view host = "preview";

    StaticHTMLResourceMapper() = default;
    StaticHTMLResourceMapper(platform::FileURL rootDirectory, platform::FileURL mainFileURL);
    // The mapper for previewing `file`: the root is the file's folder.
    static StaticHTMLResourceMapper forFile(const platform::FileURL& file);

    const platform::FileURL& rootDirectory() const { return rootDirectory_; }
    const platform::FileURL& mainFileURL() const { return mainFileURL_; }

    // "penvarro-local://preview/".
    static std::string baseURL();

    // Whether `file` lies inside the root (or is the root).
    bool contains(const platform::FileURL& file) const;
    // The path of `file` below the root, without a leading "/"; none for the root itself and
    // for anything outside.
    std::optional<std::string> relativePath(const platform::FileURL& file) const;
    // The private URL that serves `file`, or none when it lies outside.
    std::optional<std::string> localURL(const platform::FileURL& file) const;
    // The file a private URL names (scheme in any case, host exactly "preview"), or none when
    // the URL is not one, names the root, holds a NUL byte or leads outside.
    std::optional<platform::FileURL> fileURL(std::string_view url) const;

    // The resolved root folder (symbolic links resolved), as contains() judges it.
    std::string resolvedRootPath() const;
    // `path` with every symbolic link resolved as far as the path exists; the missing rest is
    // appended as written (standardized).
    static std::string resolvedPath(const std::string& path);
    // Whether `path` (resolved) lies inside `root` (resolved) with no hidden component below it.
    static bool isServablePath(const std::string& path, const std::string& root);

    friend bool operator==(const StaticHTMLResourceMapper&, const StaticHTMLResourceMapper&) = default;

private:
    platform::FileURL rootDirectory_;
    platform::FileURL mainFileURL_;
};

} // namespace penvarro::preview
