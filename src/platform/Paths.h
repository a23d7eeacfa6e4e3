#pragma once

#include <filesystem>

namespace penvarro::platform {

// The program's own folders. Normally the XDG folders with "penvarro" appended
// ($XDG_CONFIG_HOME/penvarro, ...). With PENVARRO_HOME=dir all of them live under dir
// (dir/config, dir/data, dir/cache, dir/state), which tests use. The environment is read on
// every call; nothing is created here (see ensureFolder).
class Paths {
public:
    // Settings: the user-defaults files.
    static std::filesystem::path configDir();
    // Application support data (version store, pinned locations, ...).
    static std::filesystem::path dataDir();
    // Caches that may be deleted at any time.
    static std::filesystem::path cacheDir();
    // State and logs (crash reports, window restoration).
    static std::filesystem::path stateDir();
    // Copies of files being rewritten in place, kept until the write is done: stateDir()/"Recovery".
    static std::filesystem::path recoveryDir();
    // The system temporary folder (g_get_tmp_dir()).
    static std::filesystem::path tempDir();
    // The user's home folder.
    static std::filesystem::path homeDir();
    // The XDG data home itself, without "penvarro" (the Trash lives under it); with
    // PENVARRO_HOME it is dir/xdg-data.
    static std::filesystem::path xdgDataHome();

    // Creates `folder` and its parents (mode 0700 for new folders); false on failure.
    static bool ensureFolder(const std::filesystem::path& folder);
};

} // namespace penvarro::platform
