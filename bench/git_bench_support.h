/*
 * Runs git once as a child process, giving the benchmarks a plain figure to compare with. The
 * environment and argument strings are built first, as the arrays given to the spawn only point
 * into them. The output is then read until both pipes end, and the exit status decides whether it
 * is returned.
 */
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "git/GitCommandRunner.h"

// The baseline of the Git benchmarks: one git run through a bare posix_spawn, both pipes
// drained with poll, then waitpid. Returns standard output, or nothing on failure.
inline std::optional<std::string> bareGitRun(const std::string& root, const std::vector<std::string>& arguments) {
    std::vector<std::string> env;
    for (const auto& [k, v] : penvarro::git::sanitizedGitEnvironment(penvarro::git::currentProcessEnvironment())) {
        env.push_back(k + "=" + v);
    }
    // These pointers lead into the strings of env, so env must not change until the spawn is done.
    // The null entry ends the array.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv{"/usr/bin/git",        "--no-pager", "-c", "core.fsmonitor=false",
                                  "--no-optional-locks", "-C",         root};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copies at 1 and 2 lose the close-on-exec flag and stay open in git, while the original
    // pipe ends close there.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end, read would never return 0 and the loop below would not
    // finish.
    close(out[1]);
    close(err[1]);
    std::string collected;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    char buffer[65536];
    while (rc == 0 && open > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (auto& f : fds) {
            if (f.fd < 0 || !(f.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(f.fd, buffer, sizeof buffer);
            if (n > 0) {
                // Error text is read but dropped: left in the pipe, it could fill it and block
                // git.
                if (f.fd == out[0]) collected.append(buffer, static_cast<size_t>(n));
            } else {
                close(f.fd);
                // poll skips negative descriptors, so the other pipe can be drained alone.
                f.fd = -1;
                --open;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    if (rc != 0) return std::nullopt;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return collected;
}
