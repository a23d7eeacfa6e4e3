#pragma once

#include <filesystem>
#include <vector>

namespace penvarro::platform {

// The machine's temporary folders: g_get_tmp_dir(), /tmp and /var/tmp, each also with its
// symbolic links resolved. Computed once.
const std::vector<std::filesystem::path>& defaultTemporaryDirectories();

// True when `path` is one of `roots` or lies inside one, compared whole component by whole
// component ("/tmpdata" is not inside "/tmp"). Lexical: `path` is normalised, not resolved.
// The roots are a parameter because the build tree (and with it every test folder) may itself
// lie in a temporary folder.
bool isInTemporaryDirectory(const std::filesystem::path& path,
                            const std::vector<std::filesystem::path>& roots = defaultTemporaryDirectories());

} // namespace penvarro::platform
