#include "git/GitCommandRunner.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace penvarro::git;
using penvarro::platform::FileURL;

namespace {

// A small repository under the temp folder, made once per process.
const std::filesystem::path& benchRepository() {
    static const std::filesystem::path path = [] {
        std::string templ = (std::filesystem::temp_directory_path() / "penvarro-bench-git-XXXXXX").string();
        if (!mkdtemp(templ.data())) std::abort();
        std::string cmd = "git -C '" + templ + "' init -q -b main";
        if (std::system(cmd.c_str()) != 0) std::abort();
        std::atexit([] { std::filesystem::remove_all(benchRepository()); });
        return std::filesystem::path(templ);
    }();
    return path;
}

const std::vector<std::string> kRevParse{"rev-parse", "--show-toplevel"};

// The same run without the runner: posix_spawn, both pipes drained with poll, waitpid.
bool bareRevParse(const std::string& root, char* const* envp) {
    std::vector<std::string> argv{"/usr/bin/git", "--no-pager", "-c", "core.fsmonitor=false", "--no-optional-locks",
                                  "-C", root};
    argv.insert(argv.end(), kRevParse.begin(), kRevParse.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    std::string collected;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    char buffer[65536];
    while (rc == 0 && open > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (auto& f : fds) {
            if (f.fd < 0 || !(f.revents & (POLLIN | POLLHUP))) continue;
            ssize_t n = read(f.fd, buffer, sizeof buffer);
            if (n > 0) {
                if (f.fd == out[0]) collected.append(buffer, n);
            } else {
                close(f.fd);
                f.fd = -1;
                --open;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    if (rc == 0) waitpid(pid, &status, 0);
    return rc == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && !collected.empty();
}

} // namespace

static void BM_GitRunnerRevParse1000(benchmark::State& state) {
    FileURL root(benchRepository(), true);
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            auto out = runGitCommand(kRevParse, root, currentProcessEnvironment());
            if (!out) state.SkipWithError("git failed");
            benchmark::DoNotOptimize(out);
        }
    }
}
BENCHMARK(BM_GitRunnerRevParse1000)->Unit(benchmark::kMillisecond)->Iterations(1);

static void BM_PosixSpawnRevParse1000(benchmark::State& state) {
    std::string root = benchRepository().string();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            // The environment is built per run here too, as the runner does.
            std::vector<std::string> env;
            for (const auto& [k, v] : sanitizedGitEnvironment(currentProcessEnvironment())) env.push_back(k + "=" + v);
            std::vector<char*> envp;
            for (auto& e : env) envp.push_back(e.data());
            envp.push_back(nullptr);
            if (!bareRevParse(root, envp.data())) state.SkipWithError("git failed");
        }
    }
}
BENCHMARK(BM_PosixSpawnRevParse1000)->Unit(benchmark::kMillisecond)->Iterations(1);
