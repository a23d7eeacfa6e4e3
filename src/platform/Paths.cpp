/*
 * Works out the program's folders from environment variables, with the user's home as the
 * fallback. The config, data, cache and state folders share one lookup, in which PENVARRO_HOME
 * wins over the XDG variables; the temporary and home folders do not consult it.
 */
#include "platform/Paths.h"

#include <glib.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <system_error>

namespace penvarro::platform {

namespace {

const char* testHome() {
    const char* home = std::getenv("PENVARRO_HOME");
    // A variable set to an empty string counts as unset.
    return (home && *home) ? home : nullptr;
}

// $var when set to an absolute path (the XDG rule), else home/fallback. Read directly
// rather than through g_get_user_*_dir(), which caches the first answer.
std::filesystem::path xdgFolder(const char* var, const char* fallback) {
    const char* v = std::getenv(var);
    // A relative value such as "data" is ignored and the fallback under the home folder is used.
    if (v && v[0] == '/') return v;
    return std::filesystem::path(g_get_home_dir()) / fallback;
}

// With PENVARRO_HOME=/t the config folder is /t/config; without it, XDG_CONFIG_HOME=/c gives
// /c/penvarro.
std::filesystem::path folder(const char* homeSub, const char* var, const char* fallback) {
    if (const char* home = testHome()) return std::filesystem::path(home) / homeSub;
    return xdgFolder(var, fallback) / "penvarro";
}

} // namespace

std::filesystem::path Paths::configDir() {
    return folder("config", "XDG_CONFIG_HOME", ".config");
}
std::filesystem::path Paths::dataDir() {
    return folder("data", "XDG_DATA_HOME", ".local/share");
}
std::filesystem::path Paths::cacheDir() {
    return folder("cache", "XDG_CACHE_HOME", ".cache");
}
std::filesystem::path Paths::stateDir() {
    return folder("state", "XDG_STATE_HOME", ".local/state");
}
std::filesystem::path Paths::recoveryDir() {
    return stateDir() / "Recovery";
}
std::filesystem::path Paths::tempDir() {
    return g_get_tmp_dir();
}

std::filesystem::path Paths::homeDir() {
    const char* home = std::getenv("HOME");
    return (home && *home) ? std::filesystem::path(home) : std::filesystem::path(g_get_home_dir());
}

std::filesystem::path Paths::xdgDataHome() {
    if (const char* home = testHome()) return std::filesystem::path(home) / "xdg-data";
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

bool Paths::ensureFolder(const std::filesystem::path& folder) {
    // A folder that already exists also counts as success and keeps its mode.
    return g_mkdir_with_parents(folder.c_str(), 0700) == 0;
}

} // namespace penvarro::platform
