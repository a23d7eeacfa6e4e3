#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileURL.h"

// The one way the program runs `git`: a fixed executable, fixed leading options, a cleaned
// environment and a time limit. Blocking; call it from background work only.

namespace penvarro::git {

// An environment as name → value.
using GitEnvironment = std::map<std::string, std::string>;

// The limit every caller passes.
inline constexpr double kGitTimeLimitSeconds = 30.0;
// How long a child has after SIGTERM before it is killed.
inline constexpr double kGitTerminateGraceSeconds = 1.0;

// Environment variables every run gets, read by the "--config-env" options that empty a
// repository's filter drivers ("" and "false").
inline constexpr std::string_view kGitEmptyValueVariable = "PENVARRO_GIT_EMPTY";
inline constexpr std::string_view kGitFalseValueVariable = "PENVARRO_GIT_FALSE";

// The caller's environment with prompts off and every variable that could point git at
// another repository or index removed.
GitEnvironment sanitizedGitEnvironment(GitEnvironment environment);

// The process environment as it is now (read afresh on every call).
GitEnvironment currentProcessEnvironment();

// How one run ended, for callers and tests that need more than the output.
struct GitRunResult {
    // Standard output, as bytes, when the child exited with status 0.
    std::optional<std::string> output;
    // True when the child was started.
    bool launched = false;
    // The time-out flag: set only when the limit fired while the child was still running.
    bool timedOut = false;
    // The exit status (or 128 + signal) once the child ended; -1 when it never started.
    int exitStatus = -1;
    // Standard error of a failed run (bytes).
    std::string standardError;
};

// The distinct filter driver names in `git config --null --name-only` output ("filter.<name>.<variable>").
std::set<std::string> parseFilterDriverNames(std::string_view nullSeparatedKeys);

// Whether a git command reads files of the work tree (and so would run their filters).
bool gitCommandReadsWorkTreeFiles(std::string_view command);

// Everything after the executable for `arguments` run in `root`: options that keep git from
// running any program a repository names (pager, editor, hooks, file-system monitor,
// credential helper, text conversion, external diff, a bare repository found by walking up),
// every filter driver of `filterDriverNames` emptied, and submodules judged by their commit
// only for status and diff.
std::vector<std::string> sanitizedGitArguments(const std::vector<std::string>& arguments, const platform::FileURL& root,
                                               const std::set<std::string>& filterDriverNames);

// Runs git with `arguments` in `root`. Both pipes are drained together; after
// `timeLimitSeconds` the child gets SIGTERM, after `graceSeconds` more it is killed, always
// through its subprocess handle. Failures are logged (category "GitStatus"), never thrown.
// Every run is sanitised (sanitizedGitArguments); a command that reads work-tree files first
// reads the repository's filter driver names, and does not run when they cannot be read.
GitRunResult runGitProcess(const std::vector<std::string>& arguments, const platform::FileURL& root,
                           const GitEnvironment& environment, double timeLimitSeconds,
                           double graceSeconds = kGitTerminateGraceSeconds);

// Standard output as bytes when git exited with status 0; nothing when it could not start,
// ran out of time or failed. Callers that need text check UTF-8 themselves.
std::optional<std::string> runGitCommand(const std::vector<std::string>& arguments, const platform::FileURL& root,
                                         const GitEnvironment& environment,
                                         double timeLimitSeconds = kGitTimeLimitSeconds);

// The executable every run starts: "/usr/bin/git" unless replaced (tests). Thread-safe.
std::string gitExecutablePath();
void setGitExecutablePath(std::string path);

// Children started since the program began (tests count runs with it). Thread-safe.
std::uint64_t gitLaunchCount();

} // namespace penvarro::git
