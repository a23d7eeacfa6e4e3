#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace penvarro::platform {

// What the system tells of processes this program started, read from /proc. Any thread.

// What the file at `path` under /proc says now; none when it cannot be read whole (its process
// went away between the open and the read, or it is no file).
std::optional<std::string> readProcessFile(const std::string& path);

// The processes the program's main thread has started and that still run (or have not been
// waited for), as the system lists them now.
std::vector<pid_t> childrenOfMainThread();

// The first process at `root` or below it whose name is `name` (as the system keeps it: its
// first 15 bytes); none when there is none. A sandboxed web process runs two levels below the
// process the program started.
std::optional<pid_t> processNamedUnder(pid_t root, std::string_view name);

// The processor time the main thread of `pid` has had; none when it cannot be read (the process
// is gone).
std::optional<std::chrono::nanoseconds> mainThreadProcessorTime(pid_t pid);

} // namespace penvarro::platform
