/*
 * Runs git status and turns its records into file statuses, a set of new files and rolled-up
 * folder statuses. computeGitStatus does the steps in order: run, parse against the base folder,
 * roll up to that folder, then rename the keys when the location was reached through a link. The
 * roll-up must come before the renaming, since it climbs git's resolved paths until it meets the
 * root. statusChangeBetween compares two finished results and lists the differences.
 */
#include "git/GitStatusComputation.h"

#include <climits>
#include <cstdlib>

namespace penvarro::git {

namespace {

// Covers one column of the two-letter code. A blank means unchanged in that column, "?" untracked
// and "!" ignored. The parser tests both columns and counts a record that fails instead of storing
// it.
bool isKnownCode(char c) {
    switch (c) {
    case ' ':
    case 'M':
    case 'T':
    case 'A':
    case 'D':
    case 'R':
    case 'C':
    case 'U':
    case '?':
    case '!': return true;
    default: return false;
    }
}

void merge(GitDirectoryStatusMap& map, const std::string& path, GitFileStatus status) {
    auto [it, inserted] = map.try_emplace(path, status);
    if (!inserted && rollUpPriority(status) > rollUpPriority(it->second)) it->second = status;
}

// `path` mapped from below `from` to below `to`, or nothing when it is not at or below `from`.
std::optional<std::string> remapped(const std::string& path, const std::string& from, const std::string& to) {
    if (path == from) return to;
    // Below "/" a path already begins with the slash that joins it to the new folder: "/x" moved
    // to "/p" is "/p/x".
    if (from == "/") return to == "/" ? path : to + path;
    // The slash after the prefix keeps siblings out. With `from` "/a/b" and `to` "/l", "/a/b/f"
    // becomes "/l/f" but "/a/bc/f" does not match.
    if (path.size() > from.size() && path.compare(0, from.size(), from) == 0 && path[from.size()] == '/') {
        return (to == "/" ? std::string() : to) + path.substr(from.size());
    }
    return std::nullopt;
}

} // namespace

// The parser depends on these options: -z ends records with NUL and leaves paths unquoted, and
// --no-renames keeps a rename from adding a second path to a record. The final "." limits the run
// to the folder it starts in.
const std::vector<std::string>& gitStatusArguments() {
    // Never destroyed: a status run on a background thread may read it while the program ends.
    static const auto& args = *new std::vector<std::string>{
        "status", "--porcelain", "-z", "--no-renames", "--untracked-files=all", "--", "."};
    return args;
}

GitStatusResult parseGitStatusPorcelain(std::string_view output, const platform::FileURL& base) {
    GitStatusResult result;
    size_t start = 0;
    // For " M a" and its NUL, five bytes, the first turn reads " M a" and sets start to 5. The
    // second finds no NUL, sees an empty record, skips it and sets start to 6, which ends the
    // loop. A last record without a NUL is still read.
    while (start <= output.size()) {
        size_t end = output.find('\0', start);
        if (end == std::string_view::npos) end = output.size();
        std::string_view record = output.substr(start, end - start);
        start = end + 1;
        // substr(3) throws when the record is shorter than that. Exactly 3 bytes pass and give an
        // empty path, which the next test skips.
        if (record.size() < 3) continue;
        const char x = record[0], y = record[1];
        std::string_view path = record.substr(3);
        if (path.empty()) continue;
        if (!isKnownCode(x) || !isKnownCode(y)) {
            ++result.unknownCodeCount;
            continue;
        }
        platform::FileURL key = base.appending(path);
        if (auto status = gitFileStatusForCodes(x, y)) result.fileStatuses.insert_or_assign(key, *status);
        // Only the first column counts for added and copied, so "AM" is new and " A" is not. This
        // does not depend on whether the codes gave a status above.
        if ((x == '?' && y == '?') || x == 'A' || x == 'C') result.createdInHead.insert(key);
    }
    return result;
}

GitDirectoryStatusMap rollUpDirectoryStatuses(const GitFileStatusMap& files,
                                              const std::optional<std::string>& rootPath) {
    GitDirectoryStatusMap map;
    map.reserve(files.size() * 4);
    // Path order, so equal priorities settle the same way on every run.
    for (const auto& [url, status] : files) {
        std::string current = url.path();
        merge(map, current, status);
        if (current == "/") continue;
        // Climbs one folder per turn. For "/r/a/f" with root "/r" the status goes to "/r/a", then
        // to "/r", and the next turn stops at the root. Without a root the climb ends after "/".
        for (;;) {
            if (rootPath && current == *rootPath) break;
            auto slash = current.rfind('/');
            std::string parent = slash == 0 ? std::string("/") : current.substr(0, slash);
            if (slash == std::string::npos || parent == current || parent.empty()) break;
            merge(map, parent, status);
            if (parent == "/") break;
            current = std::move(parent);
        }
    }
    return map;
}

model::GitStatusChange statusChangeBetween(const GitFileStatusMap& filesBefore,
                                           const GitDirectoryStatusMap& foldersBefore,
                                           const GitFileStatusMap& filesAfter,
                                           const GitDirectoryStatusMap& foldersAfter) {
    model::GitStatusChange change;
    // A file that is gone afterwards is reported with an empty status, which tells "cleared" apart
    // from "not changed"; unchanged files are left out.
    for (const auto& [url, status] : filesBefore) {
        auto now = filesAfter.find(url);
        if (now == filesAfter.end())
            change.files.emplace(url.path(), std::nullopt);
        else if (now->second != status)
            change.files.emplace(url.path(), now->second);
    }
    for (const auto& [url, status] : filesAfter)
        if (!filesBefore.contains(url)) change.files.emplace(url.path(), status);
    // The roll-up holds each changed file's own path too; those are told as files only.
    const auto isFile = [&](const std::string& path) {
        const platform::FileURL url(path);
        return filesBefore.contains(url) || filesAfter.contains(url);
    };
    // isFile looks in both file maps, so a file that has just become clean is not mistaken for a
    // folder because its path is still in the old roll-up.
    for (const auto& [path, status] : foldersBefore) {
        if (isFile(path)) continue;
        auto now = foldersAfter.find(path);
        if (now == foldersAfter.end())
            change.folders.emplace(path, std::nullopt);
        else if (now->second != status)
            change.folders.emplace(path, now->second);
    }
    for (const auto& [path, status] : foldersAfter)
        if (!foldersBefore.contains(path) && !isFile(path)) change.folders.emplace(path, status);
    return change;
}

// Builds new collections, since keys cannot be changed in place. With "/link" leading to "/r/sub",
// the call moves "/r/sub/f" to "/link/f", while the folder "/r" keeps its key.
void mapStatusKeys(GitStatusResult& result, const std::string& from, const std::string& to) {
    if (from == to) return;
    GitFileStatusMap files;
    for (auto& [url, status] : result.fileStatuses) {
        auto mapped = remapped(url.path(), from, to);
        files.emplace(mapped ? platform::FileURL(*mapped) : url, status);
    }
    std::set<platform::FileURL> created;
    for (const auto& url : result.createdInHead) {
        auto mapped = remapped(url.path(), from, to);
        created.insert(mapped ? platform::FileURL(*mapped) : url);
    }
    // Folders between the repository root and the location keep their real paths.
    GitDirectoryStatusMap directories;
    directories.reserve(result.directoryStatusesByPath.size());
    for (auto& [path, status] : result.directoryStatusesByPath) {
        auto mapped = remapped(path, from, to);
        directories.emplace(mapped ? *mapped : path, status);
    }
    result.fileStatuses = std::move(files);
    result.createdInHead = std::move(created);
    result.directoryStatusesByPath = std::move(directories);
}

std::optional<std::string> resolvedPath(const std::string& path) {
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return std::nullopt;
    return std::string(buffer);
}

std::optional<GitStatusResult> computeGitStatus(const platform::FileURL& location,
                                                const std::optional<platform::FileURL>& repoRoot,
                                                const GitEnvironment& environment) {
    auto output = runGitCommand(gitStatusArguments(), location, environment, kGitTimeLimitSeconds);
    if (!output) return std::nullopt;
    // git prints paths relative to the repository root, with links resolved.
    const platform::FileURL& base = repoRoot ? *repoRoot : location;
    GitStatusResult result = parseGitStatusPorcelain(*output, base);
    result.directoryStatusesByPath = rollUpDirectoryStatuses(result.fileStatuses, base.path());
    // A location reached through a link: give its files the paths the caller uses.
    if (repoRoot) {
        // A difference means that a link lies somewhere on the path. On macOS "/tmp/p" resolves to
        // "/private/tmp/p", so keys below the second are moved below the first. A location that
        // cannot be resolved keeps its keys as they are.
        if (auto real = resolvedPath(location.path()); real && *real != location.path()) {
            mapStatusKeys(result, *real, location.path());
        }
    }
    return result;
}

} // namespace penvarro::git
