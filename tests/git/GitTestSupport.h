#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// Shared by the Git test files: real repositories made by the real git, with the user's own
// configuration kept out and discovery stopped at the scratch folder (which lies inside this
// project's own checkout).

namespace penvarro::test::gittest {

inline const bool kIsolatedGitEnvironment = [] {
    auto scratch = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "scratch";
    std::filesystem::create_directories(scratch);
    setenv("GIT_CEILING_DIRECTORIES", scratch.c_str(), 1);
    setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    setenv("GIT_AUTHOR_DATE", "2024-01-01T00:00:00Z", 1);
    setenv("GIT_COMMITTER_DATE", "2024-01-01T00:00:00Z", 1);
    return true;
}();

struct SpawnResult {
    int status = -1;
    std::string out, err;
};

// Runs `argv` in `dir` and returns its exit status and output.
inline SpawnResult spawn(const std::filesystem::path& dir, const std::vector<std::string>& argv) {
    std::vector<gchar*> cargv;
    for (const auto& a : argv) cargv.push_back(const_cast<gchar*>(a.c_str()));
    cargv.push_back(nullptr);
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = -1;
    GError* error = nullptr;
    SpawnResult r;
    if (!g_spawn_sync(dir.c_str(), cargv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &status,
                      &error)) {
        r.err = error ? error->message : "spawn failed";
        g_clear_error(&error);
        return r;
    }
    r.status = g_spawn_check_wait_status(status, nullptr) ? 0 : (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    r.out = out ? out : "";
    r.err = err ? err : "";
    g_free(out);
    g_free(err);
    return r;
}

// Runs git with a fixed identity in `dir`; the test fails when git does.
inline std::string git(const std::filesystem::path& dir, std::vector<std::string> args) {
    // clang-format off
    std::vector<std::string> argv{"git", "-c", "user.name=Test", "-c", "user.email=test@example.com",
                                  "-c", "commit.gpgsign=false", "-c", "core.autocrlf=false"};
    // clang-format on
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = spawn(dir, argv);
    EXPECT_EQ(r.status, 0) << "git failed in " << dir << ": " << r.err;
    return r.out;
}

// A new repository in `dir` on branch "main".
inline void initRepository(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    git(dir, {"init", "-q", "-b", "main"});
}

// Stages everything in `dir` and commits it.
inline void commitAll(const std::filesystem::path& dir, const std::string& message = "commit") {
    git(dir, {"add", "-A"});
    git(dir, {"commit", "-q", "-m", message});
}

} // namespace penvarro::test::gittest
