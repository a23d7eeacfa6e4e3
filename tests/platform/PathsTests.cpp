/*
 * Checks where the program's folders land, once under the test home and once from the XDG
 * variables, and that a missing folder is made with its parents. The middle test rewrites
 * variables of the whole process, so it first takes an EnvGuard for each one, which puts the old
 * value back for the tests that follow.
 */
#include "platform/Paths.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace pathsTests {

using penvarro::platform::Paths;

namespace {
// Keeps the pointer to the name, not a copy, so it must be given a literal or a string that
// outlives it. A variable that was set but empty comes back empty, one that was unset is unset
// again.
struct EnvGuard {
    explicit EnvGuard(const char* name) : name(name) {
        // The text is copied because a later setenv may invalidate what getenv returned.
        if (const char* v = std::getenv(name)) saved = v;
    }
    ~EnvGuard() {
        if (saved)
            setenv(name, saved->c_str(), 1);
        else
            unsetenv(name);
    }
    const char* name;
    std::optional<std::string> saved;
};
} // namespace

TEST(Paths, TestHomeHoldsEveryFolder) {
    auto home = penvarro::test::testHome();
    EXPECT_EQ(Paths::configDir(), home / "config");
    EXPECT_EQ(Paths::dataDir(), home / "data");
    EXPECT_EQ(Paths::cacheDir(), home / "cache");
    EXPECT_EQ(Paths::stateDir(), home / "state");
    EXPECT_EQ(Paths::xdgDataHome(), home / "xdg-data");
}

TEST(Paths, XdgFoldersWithoutTestHome) {
    EnvGuard home("PENVARRO_HOME"), config("XDG_CONFIG_HOME"), cache("XDG_CACHE_HOME"), data("XDG_DATA_HOME"),
        userHome("HOME");
    unsetenv("PENVARRO_HOME");
    setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
    // A relative path does not count as an XDG folder, so the cache falls back to .cache, as if
    // the variable were unset.
    setenv("XDG_CACHE_HOME", "relative/ignored", 1);
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(Paths::configDir(), std::filesystem::path("/xdg/config/penvarro"));
    auto cacheDir = Paths::cacheDir().string();
    EXPECT_TRUE(cacheDir.ends_with("/.cache/penvarro")) << cacheDir;
    EXPECT_TRUE(Paths::dataDir().string().ends_with("/.local/share/penvarro"));
    EXPECT_TRUE(Paths::stateDir().string().ends_with("/.local/state/penvarro"));
    EXPECT_TRUE(Paths::xdgDataHome().string().ends_with("/.local/share"));
}

TEST(Paths, EnsureFolderCreatesParents) {
    penvarro::test::TempDir dir;
    auto nested = dir / "a/b/c";
    EXPECT_TRUE(Paths::ensureFolder(nested));
    EXPECT_TRUE(std::filesystem::is_directory(nested));
    // The folder now exists, which must count as success too.
    EXPECT_TRUE(Paths::ensureFolder(nested));
}

} // namespace pathsTests
