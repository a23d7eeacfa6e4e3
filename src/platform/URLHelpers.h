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

// True when `url` is a Trash folder serving its file system or lies inside one (standardised
// paths, links not resolved). False when no Trash can be determined.
bool isInTrash(const FileURL& url);

} // namespace penvarro::platform
