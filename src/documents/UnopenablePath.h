#pragma once

#include <optional>
#include <string>

namespace penvarro::documents {

// Why the program cannot open what is at `path`, as a sentence for the user; none when it can:
// a regular file it may read, or a folder it may list (links followed). Sockets, devices and
// named pipes are never opened: reading them would never end or never start.
std::optional<std::string> unopenableReason(const std::string& path);

} // namespace penvarro::documents
