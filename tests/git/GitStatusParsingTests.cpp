/*
 * Checks how the text of git's porcelain status becomes statuses, a set of new files and colours.
 * A pair of code characters maps to a status by the first rule that matches. The parser does the
 * same for NUL-ended records and puts their paths under a base folder. The records are written by
 * hand, so no git process runs.
 */
#include "git/GitFileStatusRules.h"
#include "git/GitStatusComputation.h"

#include <gtest/gtest.h>

namespace gitStatusParsingTests {

using namespace penvarro::git;
using penvarro::platform::FileURL;

namespace {
using S = GitFileStatus;
// Ends each record with a NUL, the last one included. The NUL is appended as a single character,
// since a string literal would end at it and add nothing. An empty entry becomes a lone NUL.
std::string records(std::initializer_list<std::string> list) {
    std::string out;
    for (const auto& r : list) {
        out += r;
        out += '\0';
    }
    return out;
}
} // namespace

TEST(GitStatusParsingTests, CodesFirstMatchWins) {
    struct Case {
        const char* codes;
        std::optional<GitFileStatus> expected;
    };
    // The pairs that fit several rules fix the order. UD and DD are conflicts although they
    // contain D, MD is deleted although it contains M, and AM is modified although it contains A.
    // A lone A in the second column gives no status.
    const std::vector<Case> cases = {
        {"??", S::untracked}, {"!!", std::nullopt}, {"UU", S::conflict},  {"AU", S::conflict}, {"UD", S::conflict},
        {"DU", S::conflict},  {"AA", S::conflict},  {"DD", S::conflict},  {"MD", S::deleted},  {"AD", S::deleted},
        {"D ", S::deleted},   {" D", S::deleted},   {"AM", S::modified},  {"M ", S::modified}, {" M", S::modified},
        {"MM", S::modified},  {"T ", S::modified},  {" T", S::modified},  {"A ", S::added},    {"C ", S::added},
        {" A", std::nullopt}, {"R ", std::nullopt}, {"  ", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gitFileStatusForCodes(c.codes[0], c.codes[1]), c.expected) << '"' << c.codes << '"';
    }
}

TEST(GitStatusParsingTests, RecordsBecomeKeysStatusesAndNewFiles) {
    FileURL base("/repo", true);
    auto result = parseGitStatusPorcelain(records({"AM a.md", "?? new/deep/b.md", " A intent.md", "C  copy.md",
                                                   "M  mod.md", "!! ignored.log", "T  link"}),
                                          base);
    // The records for intent.md and ignored.log give no entry, yet they are known codes and leave
    // unknownCodeCount at 0.
    GitFileStatusMap expected = {
        {FileURL("/repo/a.md"), S::modified}, {FileURL("/repo/new/deep/b.md"), S::untracked},
        {FileURL("/repo/copy.md"), S::added}, {FileURL("/repo/mod.md"), S::modified},
        {FileURL("/repo/link"), S::modified},
    };
    EXPECT_EQ(result.fileStatuses, expected);
    // Being new is separate from the status: a.md is modified by its codes AM but still belongs
    // here, because its first column is A.
    std::set<FileURL> created = {FileURL("/repo/a.md"), FileURL("/repo/new/deep/b.md"), FileURL("/repo/copy.md")};
    EXPECT_EQ(result.createdInHead, created);
    EXPECT_EQ(result.unknownCodeCount, 0);
}

TEST(GitStatusParsingTests, MalformedRecordsAreSkipped) {
    FileURL base("/repo", true);
    // The first four records are too short to hold two codes, a space and a path, so they are
    // skipped without being counted. The XY and ?Z records are well formed but have unknown codes,
    // which gives the count of 2.
    auto result = parseGitStatusPorcelain(records({"", "M", "MM", "MM ", "XY odd.md", "?Z odd2.md", " M ok.md"}), base);
    EXPECT_EQ(result.fileStatuses, (GitFileStatusMap{{FileURL("/repo/ok.md"), S::modified}}));
    EXPECT_EQ(result.unknownCodeCount, 2);
    // No trailing NUL, or nothing at all.
    EXPECT_EQ(parseGitStatusPorcelain(" M x.md", base).fileStatuses.size(), 1u);
    EXPECT_TRUE(parseGitStatusPorcelain("", base).fileStatuses.empty());
}

TEST(GitStatusParsingTests, LaterRecordReplacesEarlierAndBytesStayBytes) {
    FileURL base("/repo", true);
    // The byte e9 followed by a dot is not valid UTF-8. The name must pass through unchanged, or
    // the key would not match the file on disk.
    auto result = parseGitStatusPorcelain(records({"M  a.md", "D  a.md", "?? caf\xe9.md"}), base);
    EXPECT_EQ(result.fileStatuses.at(FileURL("/repo/a.md")), S::deleted);
    EXPECT_EQ(result.fileStatuses.at(FileURL(std::string("/repo/caf\xe9.md"))), S::untracked);
    EXPECT_TRUE(result.createdInHead.count(FileURL(std::string("/repo/caf\xe9.md"))));
}

TEST(GitStatusParsingTests, ColoursPerAppearance) {
    using A = GitColorAppearance;
    // The components are compared exactly, so changing a colour means changing its row here as
    // well.
    EXPECT_EQ(gitStatusColor(A::dark, S::modified), (GitStatusColor{0.871, 0.757, 0.518}));
    EXPECT_EQ(gitStatusColor(A::light, S::modified), (GitStatusColor{0.643, 0.533, 0.098}));
    EXPECT_EQ(gitStatusColor(A::dark, S::added), (GitStatusColor{0.631, 0.757, 0.506}));
    EXPECT_EQ(gitStatusColor(A::light, S::added), (GitStatusColor{0.4, 0.624, 0.349}));
    EXPECT_EQ(gitStatusColor(A::dark, S::deleted), (GitStatusColor{0.816, 0.447, 0.467}));
    EXPECT_EQ(gitStatusColor(A::light, S::deleted), (GitStatusColor{0.827, 0.38, 0.318}));
    for (auto a : {A::light, A::dark}) {
        // The four comparisons above also fix untracked and conflict, which share the colours of
        // added and deleted.
        EXPECT_EQ(gitStatusColor(a, S::untracked), gitStatusColor(a, S::added));
        EXPECT_EQ(gitStatusColor(a, S::conflict), gitStatusColor(a, S::deleted));
        EXPECT_EQ(gitStatusColor(a, S::conflict).alpha, 1.0);
    }
}

} // namespace gitStatusParsingTests
