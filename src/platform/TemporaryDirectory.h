#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace penvarro::platform {

// The machine's temporary folders: g_get_tmp_dir(), /tmp and /var/tmp, each also with its
// symbolic links resolved. Computed once.
const std::vector<std::filesystem::path>& machineTemporaryDirectories();

// The folders the program treats as temporary: the machine's, or the folders
// PENVARRO_TEMPORARY_DIRECTORIES lists (separated by ':'; empty for none) when it is set. The
// tests set it, so that their own folders are ordinary wherever the build tree lies. Computed once.
const std::vector<std::filesystem::path>& defaultTemporaryDirectories();

// The folders of a PENVARRO_TEMPORARY_DIRECTORIES value.
std::vector<std::filesystem::path> temporaryDirectoriesFromList(std::string_view list);

// True when `path` is one of `roots` or lies inside one, compared whole component by whole
// component ("/tmpdata" is not inside "/tmp"). Lexical: `path` is normalised, not resolved.
// The roots are a parameter because the build tree (and with it every test folder) may itself
// lie in a temporary folder.
bool isInTemporaryDirectory(const std::filesystem::path& path,
                            const std::vector<std::filesystem::path>& roots = defaultTemporaryDirectories());

} // namespace penvarro::platform
