/*
 * Tests one GitStatusService at a time, mostly against real repositories made in a temporary
 * folder. The usual path is to detect the repository, start a refresh, wait for its task, and read
 * the published maps and the revision number. Some tests skip git and hand a ready result to
 * applyRefreshResult, to control exactly what changes between two states. Observers and listeners
 * are checked for how often they are told as well as for what. The last tests read committed file
 * content, which needs detection but no refresh.
 */
#include "git/GitCommandRunner.h"
#include "git/GitStatusService.h"
#include "documents/TextFileReader.h"
#include "platform/Log.h"
#include "platform/Observation.h"

#include "GitTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace gitStatusServiceTests {

using namespace penvarro;
using namespace penvarro::git;
using namespace penvarro::test::gittest;
namespace gittest = penvarro::test::gittest;
using penvarro::platform::FileURL;
using penvarro::platform::LogCapture;
using penvarro::platform::runBlocking;
using penvarro::test::TempDir;
namespace fs = std::filesystem;

namespace {

using S = GitFileStatus;

// Returns once detection has ended, whether or not it found a repository, and starts no refresh.
// The status maps are therefore still empty and the revision is 0.
std::shared_ptr<GitStatusService> detectedService(const fs::path& location) {
    auto service = GitStatusService::create(FileURL(location, true));
    runBlocking(service->detectRepository());
    return service;
}

// Refreshes and waits for the refresh task to end.
void refreshAndWait(GitStatusService& service, GitStatusRefreshReason reason = GitStatusRefreshReason::manual) {
    // The call only starts the work, so reading the maps straight after it would show the previous
    // state.
    service.refresh(reason);
    runBlocking(service.waitForRefreshTask());
}

FileURL file(const fs::path& p) {
    return FileURL(p);
}

// A repository with one commit of a.md, b.md and docs/c.md.
struct Repository {
    // Must stay declared before root, whose initializer uses it.
    TempDir tmp;
    fs::path root = fs::weakly_canonical(tmp.path()) / "repo";
    Repository() {
        initRepository(root);
        tmp.write("repo/a.md", "alpha\n");
        tmp.write("repo/b.md", "beta\n");
        tmp.write("repo/docs/c.md", "gamma\n");
        commitAll(root);
    }
};

// Counts notifications of one observable read, re-arming after each.
struct ChangeCounter {
    std::function<void()> read;
    int count = 0;
    explicit ChangeCounter(std::function<void()> r) : read(std::move(r)) { arm(); }
    void arm() {
        platform::withObservationTracking([this] { read(); },
                                          [this] {
                                              ++count;
                                              arm();
                                          });
    }
};

} // namespace

TEST(GitStatusServiceTests, RealFixtures) {
    Repository r;
    // AM: staged as new, then edited.
    r.tmp.write("repo/new.md", "n\n");
    // The qualified name is needed: a plain git would also find the namespace penvarro::git and be
    // ambiguous.
    gittest::git(r.root, {"add", "new.md"});
    r.tmp.write("repo/new.md", "n2\n");
    // MD: a staged change, then deleted in the working tree.
    r.tmp.write("repo/a.md", "alpha 2\n");
    gittest::git(r.root, {"add", "a.md"});
    fs::remove(r.root / "a.md");
    // T: a file turned into a link.
    fs::remove(r.root / "b.md");
    // The link target is relative to the link's own folder, so it points at the existing
    // docs/c.md.
    fs::create_symlink("docs/c.md", r.root / "b.md");
    // An untracked file deep in a new folder.
    r.tmp.write("repo/fresh/deep/er/x.md", "x\n");

    auto service = detectedService(r.root);
    ASSERT_TRUE(service->hasRepository());
    EXPECT_EQ(*service->repoRoot(), FileURL(r.root, true));
    refreshAndWait(*service);
    // The untracked file is listed by its full path instead of by its new top folder fresh. The
    // untouched docs/c.md has no entry.
    GitFileStatusMap expected = {
        {file(r.root / "new.md"), S::modified},
        {file(r.root / "a.md"), S::deleted},
        {file(r.root / "b.md"), S::modified},
        {file(r.root / "fresh/deep/er/x.md"), S::untracked},
    };
    EXPECT_EQ(service->fileStatuses(), expected);
    // new.md is here although its status is modified: it is staged as new, so HEAD does not have
    // it.
    EXPECT_EQ(service->createdInHead(),
              (std::set<FileURL>{file(r.root / "new.md"), file(r.root / "fresh/deep/er/x.md")}));
    EXPECT_EQ(service->status(FileURL(r.root / "fresh", true), true), S::untracked);
    // Below the root there are modified, deleted and untracked files, and deleted is the strongest
    // of them.
    EXPECT_EQ(service->status(FileURL(r.root, true), true), S::deleted);
    EXPECT_EQ(service->status(file(r.root / "a.md"), false), S::deleted);
    // A folder without changes has none.
    EXPECT_EQ(service->status(FileURL(r.root / "docs", true), true), std::nullopt);
    // The one refresh gives revision 1, so detection alone does not count as a publication.
    EXPECT_EQ(service->statusRevision(), 1u);
}

TEST(GitStatusServiceTests, MergeConflict) {
    Repository r;
    // Both branches change the one line of docs/c.md from the same starting commit, so git cannot
    // merge them by itself.
    gittest::git(r.root, {"checkout", "-q", "-b", "other"});
    r.tmp.write("repo/docs/c.md", "other side\n");
    commitAll(r.root, "other");
    gittest::git(r.root, {"checkout", "-q", "main"});
    r.tmp.write("repo/docs/c.md", "main side\n");
    commitAll(r.root, "main");
    // The merge is meant to fail, so its exit status is read from spawn. The identity is passed
    // with -c, so the merge needs no user configuration.
    auto merge = spawn(r.root, {"git", "-c", "user.name=T", "-c", "user.email=t@e", "merge", "-q", "other"});
    // If the merge succeeded there would be no conflict to find, and the checks below would test
    // nothing.
    ASSERT_NE(merge.status, 0);

    auto service = detectedService(r.root);
    refreshAndWait(*service);
    EXPECT_EQ(service->status(file(r.root / "docs/c.md"), false), S::conflict);
    EXPECT_EQ(service->status(FileURL(r.root / "docs", true), true), S::conflict);
    EXPECT_EQ(service->status(FileURL(r.root, true), true), S::conflict);
}

TEST(GitStatusServiceTests, SubfolderLocationListsOnlyItsFiles) {
    Repository r;
    r.tmp.write("repo/a.md", "changed\n");
    r.tmp.write("repo/docs/c.md", "changed\n");
    auto service = detectedService(r.root / "docs");
    EXPECT_EQ(*service->repoRoot(), FileURL(r.root, true));
    refreshAndWait(*service);
    // a.md is changed as well, but it lies outside docs, the service's location, and so it is left
    // out.
    EXPECT_EQ(service->fileStatuses(), (GitFileStatusMap{{file(r.root / "docs/c.md"), S::modified}}));
    // The folders between the repository root and the location are rolled up too.
    EXPECT_EQ(service->status(FileURL(r.root, true), true), S::modified);
    EXPECT_EQ(service->status(FileURL(r.root / "docs", true), true), S::modified);
}

TEST(GitStatusServiceTests, LocationReachedThroughALink) {
    Repository r;
    r.tmp.write("repo/docs/c.md", "changed\n");
    r.tmp.write("repo/docs/new.md", "n\n");
    auto link = r.tmp.path() / "pinned";
    // The link lies outside the repository, while git knows the files by their real paths. The
    // service has to turn repo/docs/c.md into pinned/c.md.
    fs::create_directory_symlink(r.root / "docs", link);
    auto service = detectedService(link);
    EXPECT_EQ(service->locationDirectory(), FileURL(link, true));
    refreshAndWait(*service);
    // Files get the paths the location uses, so its rows find their colours.
    EXPECT_EQ(service->fileStatuses(),
              (GitFileStatusMap{{file(link / "c.md"), S::modified}, {file(link / "new.md"), S::untracked}}));
    EXPECT_TRUE(service->createdInHead().count(file(link / "new.md")));
    EXPECT_EQ(service->status(FileURL(link, true), true), S::modified);
    // The root lies above the linked folder, so its entry keeps the real path.
    EXPECT_EQ(service->status(FileURL(r.root, true), true), S::modified);
}

TEST(GitStatusServiceTests, NoRepositoryRules) {
    TempDir tmp;
    auto service = detectedService(tmp.path());
    EXPECT_FALSE(service->hasRepository());
    // The counter is armed after detection, so it counts just what the calls below publish.
    ChangeCounter files([&] { (void)service->fileStatuses(); });
    // Nothing published: nothing changes.
    service->refresh(GitStatusRefreshReason::manual);
    EXPECT_EQ(service->statusRevision(), 0u);
    EXPECT_FALSE(service->hasRefreshTask());
    EXPECT_EQ(files.count, 0);

    // Published data and no repository (it was removed): emptied once.
    GitStatusResult stale;
    stale.fileStatuses = {{FileURL(tmp.path() / "a.md"), S::modified}};
    stale.directoryStatusesByPath = {{tmp.path().string(), S::modified}};
    stale.createdInHead = {FileURL(tmp.path() / "a.md")};
    // Without a repository a refresh could not produce any data, so the stale state is put in
    // directly.
    service->applyRefreshResult(stale, GitStatusRefreshReason::manual);
    EXPECT_EQ(service->statusRevision(), 1u);
    EXPECT_EQ(files.count, 1);
    service->refresh(GitStatusRefreshReason::fileSystemChanged);
    // No wait is needed: with no repository there is nothing to run, and the emptying happens
    // inside the refresh call itself.
    EXPECT_EQ(service->statusRevision(), 2u);
    EXPECT_EQ(files.count, 2);
    EXPECT_TRUE(service->fileStatuses().empty());
    EXPECT_TRUE(service->createdInHead().empty());
    EXPECT_TRUE(service->directoryStatusesByPath().empty());
    service->refresh(GitStatusRefreshReason::manual);
    // The state is already empty, so the second refresh publishes nothing and the revision stays
    // at 2.
    EXPECT_EQ(service->statusRevision(), 2u);
}

TEST(GitStatusServiceTests, EveryAppliedRefreshBumpsOnceAndEqualResultsWakeNobody) {
    Repository r;
    r.tmp.write("repo/a.md", "changed\n");
    auto service = detectedService(r.root);
    LogCapture capture;
    refreshAndWait(*service, GitStatusRefreshReason::gitMetadataChanged);
    EXPECT_EQ(service->statusRevision(), 1u);
    EXPECT_TRUE(capture.contains("Git status revision 1 refreshed: gitMetadataChanged"));
    // The counters are armed after the first refresh, so they see the second one alone. The files
    // do not change in between, which makes its result equal to the first.
    ChangeCounter files([&] { (void)service->fileStatuses(); });
    ChangeCounter created([&] { (void)service->createdInHead(); });
    ChangeCounter revision([&] { (void)service->statusRevision(); });
    refreshAndWait(*service, GitStatusRefreshReason::fileSystemChanged);
    EXPECT_EQ(service->statusRevision(), 2u);
    // The revision moves with each applied refresh, while the maps notify when their content
    // differs. Whoever needs to know that a refresh took place has to watch the revision.
    EXPECT_EQ(revision.count, 1);
    EXPECT_EQ(files.count, 0);
    EXPECT_EQ(created.count, 0);
    EXPECT_TRUE(capture.contains("Git status revision 2 refreshed: fileSystemChanged"));
}

TEST(GitStatusServiceTests, ListenersAreToldWhatMovedAndNothingElse) {
    using Statuses = std::map<std::string, std::optional<S>>;
    Repository r;
    auto service = detectedService(r.root);
    // This refresh comes before the listener is added, so the first change is measured against a
    // published clean state.
    refreshAndWait(*service);
    std::vector<model::GitStatusChange> told;
    const auto token = service->addStatusChangeListener(
        [&](const model::GitStatusChange& change) { told.push_back(change); });

    r.tmp.write("repo/docs/c.md", "changed\n");
    r.tmp.write("repo/docs/new.md", "new\n");
    refreshAndWait(*service);
    ASSERT_EQ(told.size(), 1u);
    const auto root = FileURL(r.root, true).path();
    const auto docs = FileURL(r.root / "docs", true).path();
    EXPECT_EQ(told[0].files, (Statuses{{file(r.root / "docs" / "c.md").path(), S::modified},
                                       {file(r.root / "docs" / "new.md").path(), S::untracked}}));
    // docs holds a modified and an untracked file, and modified is the stronger. The root takes
    // the same status from below.
    EXPECT_EQ(told[0].folders, (Statuses{{root, S::modified}, {docs, S::modified}}));

    // The same result again moves nothing: nobody is told.
    refreshAndWait(*service);
    EXPECT_EQ(told.size(), 1u);

    // Two results applied in one turn: each is told, in order, and the last stands.
    GitStatusResult conflict;
    // This result leaves out the two docs files on purpose, so applying it has to report them as
    // gone.
    conflict.fileStatuses.emplace(file(r.root / "a.md"), S::conflict);
    conflict.directoryStatusesByPath = rollUpDirectoryStatuses(conflict.fileStatuses, root);
    service->applyRefreshResult(conflict, GitStatusRefreshReason::manual);
    service->applyRefreshResult(GitStatusResult{}, GitStatusRefreshReason::manual);
    ASSERT_EQ(told.size(), 3u);
    // A change is the difference from the state published just before. a.md appears, the two docs
    // files go from a status to nullopt, the root moves from modified to conflict, and docs loses
    // its status.
    EXPECT_EQ(told[1].files, (Statuses{{file(r.root / "a.md").path(), S::conflict},
                                       {file(r.root / "docs" / "c.md").path(), std::nullopt},
                                       {file(r.root / "docs" / "new.md").path(), std::nullopt}}));
    EXPECT_EQ(told[1].folders, (Statuses{{root, S::conflict}, {docs, std::nullopt}}));
    EXPECT_EQ(told[2].files, (Statuses{{file(r.root / "a.md").path(), std::nullopt}}));
    // docs is not named again, because it had already lost its status in the change before.
    EXPECT_EQ(told[2].folders, (Statuses{{root, std::nullopt}}));

    // A removed listener hears nothing more.
    service->removeStatusChangeListener(token);
    // The result differs from the empty state now published, so a listener that was still
    // registered would be told and the count would reach 4.
    service->applyRefreshResult(conflict, GitStatusRefreshReason::manual);
    EXPECT_EQ(told.size(), 3u);
}

TEST(GitStatusServiceTests, SupersededRefreshIsDropped) {
    Repository r;
    r.tmp.write("repo/a.md", "changed\n");
    auto service = detectedService(r.root);
    service->refresh(GitStatusRefreshReason::manual);
    // Asked for before the main loop has run, so the first refresh cannot have been applied yet.
    service->refresh(GitStatusRefreshReason::fileSystemChanged);
    runBlocking(service->waitForRefreshTask());
    // Let a late first result arrive, if it were going to be applied.
    test::runMainLoopFor(std::chrono::milliseconds(300));
    // A revision of 2 would mean that both results had been applied.
    EXPECT_EQ(service->statusRevision(), 1u);
    EXPECT_EQ(service->status(file(r.root / "a.md"), false), S::modified);
}

TEST(GitStatusServiceTests, AWaitOvertakenByANewerRefreshEndsWithTheNewerResult) {
    Repository r;
    auto service = detectedService(r.root);
    refreshAndWait(*service);
    ASSERT_EQ(service->status(file(r.root / "a.md"), false), std::nullopt);
    // The caller waits for its refresh; a watcher's refresh after a change overtakes it.
    service->refresh(GitStatusRefreshReason::manual);
    bool waited = false;
    // The values come in as parameters, not captures. Parameters are copied into the coroutine's
    // frame, whereas captures would stay behind in the lambda object. The shared pointer in the
    // frame also keeps the service alive until the wait ends.
    auto wait = [](std::shared_ptr<GitStatusService> s, bool* flag) -> platform::Task<void> {
        co_await s->waitForRefreshTask();
        *flag = true;
    };
    // Starting at once places the wait on the first refresh, before the second one is asked for.
    auto waiting = platform::detach(wait(service, &waited), platform::StartMode::Immediately);
    // The first refresh was started before this write and may not see it. The modified status is
    // therefore certain only from the second one.
    r.tmp.write("repo/a.md", "changed\n");
    service->refresh(GitStatusRefreshReason::fileSystemChanged);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return waited; }));
    EXPECT_EQ(service->status(file(r.root / "a.md"), false), S::modified)
        << "the wait ended before the refresh that overtook its own";
}

TEST(GitStatusServiceTests, StopEmptiesNotifiesAndBumpsOnce) {
    Repository r;
    r.tmp.write("repo/a.md", "changed\n");
    auto service = detectedService(r.root);
    refreshAndWait(*service);
    ASSERT_EQ(service->statusRevision(), 1u);
    ASSERT_NE(service->metadataWatcher(), nullptr);
    // A refresh in flight when stop comes: its result is dropped.
    service->refresh(GitStatusRefreshReason::manual);
    // Both counters are armed after the refresh call and before stop(), so the single notification
    // they expect comes from stop().
    ChangeCounter files([&] { (void)service->fileStatuses(); });
    ChangeCounter created([&] { (void)service->createdInHead(); });
    service->stop();
    // Read without running the main loop, so stop() itself publishes the empty state and raises
    // the revision from 1 to 2.
    EXPECT_EQ(service->statusRevision(), 2u);
    EXPECT_EQ(files.count, 1);
    EXPECT_EQ(created.count, 1); // notified although it was empty already
    EXPECT_FALSE(service->hasRepository());
    EXPECT_EQ(service->metadataWatcher(), nullptr);
    runBlocking(service->waitForRefreshTask());
    test::runMainLoopFor(std::chrono::milliseconds(300));
    // If the refresh in flight had been applied after all, the revision would be 3 and a.md would
    // be back in the map.
    EXPECT_EQ(service->statusRevision(), 2u);
    EXPECT_TRUE(service->fileStatuses().empty());
}

TEST(GitStatusServiceTests, FailedRunKeepsThePreviousState) {
    Repository r;
    r.tmp.write("repo/a.md", "changed\n");
    auto service = detectedService(r.root);
    refreshAndWait(*service);
    ASSERT_EQ(service->statusRevision(), 1u);
    auto before = service->fileStatuses();

    // Stands in for git: it writes an error and exits with 128. It lies beside the repository, not
    // in it, so it cannot turn up as an untracked file.
    auto failing = r.tmp.write("failing-git", "#!/bin/sh\necho 'fatal: broken' >&2\nexit 128\n");
    // Running the script needs the execute permission, which is part of owner_all.
    fs::permissions(failing, fs::perms::owner_all);
    // The path applies to the whole process, so it is put back right after the refresh, before a
    // check can fail. Detection ran earlier, with the real git.
    auto saved = gitExecutablePath();
    setGitExecutablePath(failing.string());
    LogCapture capture;
    refreshAndWait(*service);
    setGitExecutablePath(saved);
    EXPECT_EQ(service->statusRevision(), 1u);
    EXPECT_EQ(service->fileStatuses(), before);
    EXPECT_TRUE(capture.contains("Git status refresh failed"));
    // A successful refresh logs the word "refreshed". The failure line says "refresh failed" and
    // does not contain it.
    EXPECT_FALSE(capture.contains("refreshed"));
}

TEST(GitStatusServiceTests, MetadataChangeRefreshesThroughTheWatcher) {
    Repository r;
    r.tmp.write("repo/a.md", "changed\n");
    auto service = detectedService(r.root);
    refreshAndWait(*service);
    ASSERT_EQ(service->status(file(r.root / "a.md"), false), S::modified);
    LogCapture capture;
    // The commit writes to the repository's metadata and leaves a.md unchanged against HEAD. The
    // test calls no refresh, so the map can become empty only through the watcher.
    commitAll(r.root, "commit a");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return service->fileStatuses().empty(); }));
    // The reason in the log line shows which kind of change set off the refresh.
    EXPECT_TRUE(capture.contains("refreshed: gitMetadataChanged"));
}

TEST(GitStatusServiceTests, HeadContent) {
    Repository r;
    auto sibling = r.tmp.path() / "repo2";
    initRepository(sibling);
    r.tmp.write("repo2/a.md", "sibling\n");
    // A path cut at the wrong place would find this file, so the mistake would show up as wrong
    // text instead of passing as a missing file.
    r.tmp.write("repo2/2/a.md", "wrong file\n");
    commitAll(sibling);
    r.tmp.write("repo/new.md", "n\n");
    r.tmp.write("outside.md", "o\n");
    fs::create_directory_symlink(r.root, r.tmp.path() / "link");

    auto service = detectedService(r.root);
    auto head = [&](const fs::path& p) { return runBlocking(service->headContent(FileURL(p))); };
    EXPECT_EQ(head(r.root / "a.md"), "alpha\n");
    EXPECT_EQ(head(r.root / "docs/c.md"), "gamma\n");
    // The link in the path has to be resolved before the path can be made relative to the
    // repository root.
    EXPECT_EQ(head(r.tmp.path() / "link/docs/c.md"), "gamma\n");
    // Deleted in the working tree: still committed.
    fs::remove(r.root / "b.md");
    EXPECT_EQ(head(r.root / "b.md"), "beta\n");
    // The launch count is noted to show that the next three paths are refused before a git process
    // starts: two lie outside the repository, and one is the root folder itself.
    auto before = gitLaunchCount();
    // "/repo2/a.md" against "/repo" must not become "2/a.md".
    EXPECT_EQ(head(sibling / "a.md"), std::nullopt);
    EXPECT_EQ(head(r.tmp.path() / "outside.md"), std::nullopt);
    EXPECT_EQ(head(r.root), std::nullopt);
    EXPECT_EQ(gitLaunchCount(), before);
    // New since the last commit: git fails, nothing.
    EXPECT_EQ(head(r.root / "new.md"), std::nullopt);

    // No repository: nothing, without running git.
    TempDir plain;
    plain.write("x.md", "x");
    auto none = detectedService(plain.path());
    // Noted anew, because the lookup of new.md has run git since the last count and the detection
    // above may have done so too.
    before = gitLaunchCount();
    EXPECT_EQ(runBlocking(none->headContent(FileURL(plain.path() / "x.md"))), std::nullopt);
    EXPECT_EQ(gitLaunchCount(), before);
}

// The committed text of an unchanged file is the text the editor reads from the working file:
// the same encoding detection, the file's encoding attribute, LF line breaks.
TEST(GitStatusServiceTests, HeadContentIsReadAsTheWorkingFileIs) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
        // Stays null when the row has no attribute; such files are read by detection from their
        // bytes alone.
        const char* encodingAttribute = nullptr;
    };
    // The UTF-16 row passes its length because the text contains NULs and would otherwise end at
    // the first one. It counts 2 bytes of byte order mark and 3 characters of 2 bytes, 8 in all.
    // The quotes row uses bytes that are curly quotes and the euro sign in Windows-1252.
    const std::vector<Case> cases{
        {"latin1.md", "caf\xe9 cr\xe8me\nna\xefve\n", "caf\u00e9 cr\u00e8me\nna\u00efve\n"},
        {"quotes.txt", "\x93quoted\x94 \x80 5\n", "\u201cquoted\u201d \u20ac 5\n"},
        {"utf16.txt", std::string("\xff\xfeh\0i\0\n\0", 8), "hi\n"},
        {"crlf.md", "one\r\ntwo\r\n", "one\ntwo\n"},
        {"plain.md", "caf\u00e9\n", "caf\u00e9\n"},
        // Cyrillic that the legacy fallback would read as Windows-1252.
        {"cyrillic.txt", "\xcf\xf0\xe8\xe2\xe5\xf2\n", "\u041f\u0440\u0438\u0432\u0435\u0442\n", "windows-1251;1282"},
    };
    Repository r;
    for (const auto& c : cases) r.tmp.write(std::string("repo/") + c.name, c.bytes);
    commitAll(r.root, "encodings");
    auto service = detectedService(r.root);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = r.root / c.name;
        // The attribute is set on the working file after the commit, and git does not store
        // extended attributes. The lookup of the committed text must therefore take the encoding
        // from the working file.
        if (c.encodingAttribute && ::setxattr(path.c_str(), documents::kTextEncodingAttributeName, c.encodingAttribute,
                                              std::strlen(c.encodingAttribute), 0) != 0) {
            std::printf("[note] %s: this file system keeps no user attributes; the row is left out\n", c.name);
            // Without the attribute the Cyrillic bytes would be read in the fallback encoding and
            // the row would fail, so it is skipped.
            continue;
        }
        auto working = documents::readTextFile(FileURL(path));
        // Stops the test here if the file could not be read, because the next line uses the
        // result.
        ASSERT_TRUE(working);
        EXPECT_EQ(working->content, c.text);
        // Both readings are compared with the same expected text, so an unchanged file shows no
        // difference between its committed and its working content. The outcome is checked as well
        // as the text, so an empty or failed lookup cannot pass.
        auto lookup = runBlocking(service->lookUpHeadContent(FileURL(path)));
        EXPECT_EQ(lookup.outcome, HeadContentLookup::Outcome::text);
        EXPECT_EQ(lookup.text, c.text);
    }
}

} // namespace gitStatusServiceTests
