/*
 * Checks how file statuses spread to the folders above them and how the resulting keys move when a
 * location is reached through a link. The roll-up takes a file map and an optional top folder and
 * returns one map keyed by path strings, for files and folders alike. Key mapping works afterwards
 * on a finished result and rewrites its three collections together. The data is made up, so
 * neither a disk nor git is involved.
 */
#include "git/GitStatusComputation.h"

#include <gtest/gtest.h>

namespace gitStatusRollUpTests {

using namespace penvarro::git;
using penvarro::platform::FileURL;

namespace {
using S = GitFileStatus;
} // namespace

// Each file writes its own path and then its parent folders. A folder keeps the strongest status
// below it: conflict, then deleted, then modified, then added and untracked as equals. On a tie
// the earlier path wins, so /r/d takes the status of a.md over that of b.md in both tie cases.
TEST(GitStatusRollUpTests, RollUpTable) {
    struct Case {
        const char* name;
        GitFileStatusMap files;
        // The walk upwards ends at this folder, which still gets an entry. With /home/u/repo as
        // root, /home/u gets none. Without a root the walk goes on to / itself.
        std::optional<std::string> root;
        GitDirectoryStatusMap expected;
    };
    const std::vector<Case> cases = {
        {"modified and deleted: deleted",
         {{FileURL("/r/a/x.md"), S::modified}, {FileURL("/r/a/y.md"), S::deleted}},
         "/r",
         {{"/r/a/x.md", S::modified}, {"/r/a/y.md", S::deleted}, {"/r/a", S::deleted}, {"/r", S::deleted}}},
        {"conflict anywhere below wins",
         {{FileURL("/r/a/b/c.md"), S::conflict}, {FileURL("/r/a/d.md"), S::deleted}, {FileURL("/r/e.md"), S::modified}},
         "/r",
         {{"/r/a/b/c.md", S::conflict},
          {"/r/a/b", S::conflict},
          {"/r/a", S::conflict},
          {"/r/a/d.md", S::deleted},
          {"/r/e.md", S::modified},
          {"/r", S::conflict}}},
        {"added then untracked: equal priority keeps the first in path order",
         {{FileURL("/r/d/a.md"), S::added}, {FileURL("/r/d/b.md"), S::untracked}},
         "/r",
         {{"/r/d/a.md", S::added}, {"/r/d/b.md", S::untracked}, {"/r/d", S::added}, {"/r", S::added}}},
        {"untracked then added",
         {{FileURL("/r/d/a.md"), S::untracked}, {FileURL("/r/d/b.md"), S::added}},
         "/r",
         {{"/r/d/a.md", S::untracked}, {"/r/d/b.md", S::added}, {"/r/d", S::untracked}, {"/r", S::untracked}}},
        {"modified outranks added",
         {{FileURL("/r/a.md"), S::added}, {FileURL("/r/b.md"), S::modified}},
         "/r",
         {{"/r/a.md", S::added}, {"/r/b.md", S::modified}, {"/r", S::modified}}},
        {"without a root up to /",
         {{FileURL("/r/a.md"), S::modified}},
         std::nullopt,
         {{"/r/a.md", S::modified}, {"/r", S::modified}, {"/", S::modified}}},
        {"a file at the root of the file system",
         {{FileURL("/x.md"), S::added}},
         "/",
         {{"/x.md", S::added}, {"/", S::added}}},
        {"the root itself is written, nothing above it",
         {{FileURL("/home/u/repo/sub/f.md"), S::deleted}},
         "/home/u/repo",
         {{"/home/u/repo/sub/f.md", S::deleted}, {"/home/u/repo/sub", S::deleted}, {"/home/u/repo", S::deleted}}},
        {"nothing changed", {}, "/r", {}},
    };
    // The name is printed on failure, since the rows share one line of code and could not be told
    // apart otherwise.
    for (const auto& c : cases) EXPECT_EQ(rollUpDirectoryStatuses(c.files, c.root), c.expected) << c.name;
}

TEST(GitStatusRollUpTests, LinkedLocationKeysMoveUnderTheLocation) {
    GitStatusResult result;
    result.fileStatuses = {{FileURL("/data/repo/sub/a.md"), S::modified}, {FileURL("/data/repo/other.md"), S::added}};
    result.createdInHead = {FileURL("/data/repo/sub/a.md")};
    // The roll-up has to come before the mapping. Afterwards a.md no longer lies below /data/repo,
    // and that folder would lose the modified status it gets from a.md.
    result.directoryStatusesByPath = rollUpDirectoryStatuses(result.fileStatuses, std::string("/data/repo"));
    // Replaces the leading /data/repo/sub by /home/u/pin, so /data/repo/sub/a.md becomes
    // /home/u/pin/a.md. Keys outside that folder stay as they are.
    mapStatusKeys(result, "/data/repo/sub", "/home/u/pin");
    EXPECT_EQ(result.fileStatuses, (GitFileStatusMap{{FileURL("/home/u/pin/a.md"), S::modified},
                                                     {FileURL("/data/repo/other.md"), S::added}}));
    EXPECT_EQ(result.createdInHead, std::set<FileURL>{FileURL("/home/u/pin/a.md")});
    // The entry for the folder sub itself becomes /home/u/pin. The repository root keeps its real
    // path, because it lies above the mapped folder.
    EXPECT_EQ(result.directoryStatusesByPath, (GitDirectoryStatusMap{{"/home/u/pin/a.md", S::modified},
                                                                     {"/home/u/pin", S::modified},
                                                                     {"/data/repo/other.md", S::added},
                                                                     {"/data/repo", S::modified}}));
}

} // namespace gitStatusRollUpTests
