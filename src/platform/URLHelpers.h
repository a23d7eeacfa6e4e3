#pragma once

#include <string>
#include <string_view>

#include "platform/FileURL.h"

namespace penvarro::platform {

// The canonical text key of a file URL: its standardised path (no ".", "..", duplicate or
// trailing separators). Never fails, never touches the disk.
std::string standardizedPath(const FileURL& url);
// The same for a path text, with a leading "~" or "~user" expanded first.
std::string standardizedPath(std::string_view path);

// `path` standardised with its symbolic links resolved like realpath(3); when the tail does
// not exist, the longest existing prefix is resolved and the rest appended.
std::string resolvingSymlinksInPath(std::string_view path);

// True when `url` is `root` or lies below it, both sides with symbolic links resolved;
// "/a/bc" is not inside "/a/b"; everything is inside "/".
bool isSameOrDescendant(const FileURL& url, const FileURL& root);

// True when `url` is a Trash folder serving its file system or lies inside one (standardised
// paths, links not resolved). False when no Trash can be determined.
bool isInTrash(const FileURL& url);

} // namespace penvarro::platform
