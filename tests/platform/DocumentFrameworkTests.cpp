/*
 * Covers documents, the registry that keeps track of open ones, and the recent-files list stored
 * as XBEL and shared between applications. A registry returns the document already open for a file
 * or has a factory make one, drops it on close, and holds notes of recent files until a later
 * main-loop turn or its own destruction. Using RecentDocuments directly writes at once, so those
 * tests can read the file straight after a call. The lists that get written live in a TempDir,
 * away from the user's own.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <thread>

#include "TestSupport.h"
#include "platform/DocumentFramework.h"

namespace documentFrameworkTests {

using namespace penvarro::platform;
using penvarro::test::TempDir;

namespace {

// Counting the notices, rather than keeping a flag, lets a test tell one close from two.
struct RecordingWindowController : DocumentWindowController {
    int closedCount = 0;
    void documentDidClose(Document&) override { ++closedCount; }
};

// Each call builds a separate object over the same file, so a second one sees what the first
// wrote, and another app name plays the part of another application.
RecentDocuments recentIn(const TempDir& dir, std::string app = "Penvarro") {
    return RecentDocuments(dir / "recently-used.xbel", std::move(app), "penvarro %u");
}

} // namespace

TEST(DocumentFrameworkTests, EditedStateFollowsChangeKinds) {
    Document document;
    EXPECT_FALSE(document.isDocumentEdited());
    document.updateChangeCount(DocumentChange::autosaved);
    EXPECT_FALSE(document.isDocumentEdited()) << "autosaved never marks a clean document edited";
    document.updateChangeCount(DocumentChange::done);
    document.updateChangeCount(DocumentChange::done);
    EXPECT_TRUE(document.isDocumentEdited());
    document.updateChangeCount(DocumentChange::autosaved);
    EXPECT_TRUE(document.isDocumentEdited()) << "autosaved leaves an edited document edited";
    // Two changes were marked done, yet one cleared makes the document clean: it resets the state
    // instead of undoing a single step.
    document.updateChangeCount(DocumentChange::cleared);
    EXPECT_FALSE(document.isDocumentEdited());
}

// A read of the edited flag under observation is told when the flag flips, and only then.
TEST(DocumentFrameworkTests, TheEditedFlagIsObservedAndNotifiesOnlyWhenItFlips) {
    Document document;
    int told = 0;
    // Reading the flag inside the first callback is what registers it for tracking, so the value
    // itself can be dropped.
    auto track = [&] { withObservationTracking([&] { (void)document.isDocumentEdited(); }, [&] { ++told; }); };
    struct Step {
        DocumentChange change;
        int toldAfter;
    };
    const Step steps[] = {
        {DocumentChange::autosaved, 0}, // clean stays clean
        {DocumentChange::done, 1},      // clean → edited
        {DocumentChange::done, 1},      // still edited
        {DocumentChange::autosaved, 1}, // still edited
        {DocumentChange::cleared, 2},   // edited → clean
        {DocumentChange::cleared, 2},   // still clean
    };
    track();
    for (const auto& step : steps) {
        // Tracking is renewed only if it fired. Renewing it while the earlier one was still
        // waiting would report a single flip twice and spoil the running totals in the table.
        const int before = told;
        document.updateChangeCount(step.change);
        EXPECT_EQ(told, step.toldAfter);
        if (told != before) track(); // a tracking fires once; follow the flag again
    }
}

TEST(DocumentFrameworkTests, DisplayNameFallsBackToFileNameThenUntitled) {
    Document document;
    EXPECT_EQ(document.displayName(), "Untitled");
    // The name comes from the last part of the path, notes.md; a name set explicitly takes
    // precedence over it afterwards.
    document.setFileURL(FileURL("/tmp/x/notes.md"));
    EXPECT_EQ(document.displayName(), "notes.md");
    document.setDisplayName("Shown");
    EXPECT_EQ(document.displayName(), "Shown");
}

TEST(DocumentFrameworkTests, WindowControllersAreKeptWeaklyAndToldOnClose) {
    DocumentRegistry registry(RecentDocuments("/nonexistent/recent.xbel"));
    auto document = std::make_shared<Document>();
    auto first = std::make_shared<RecordingWindowController>();
    auto second = std::make_shared<RecordingWindowController>();
    document->addWindowController(first);
    document->addWindowController(second);
    // Adding a controller that is already there changes nothing, so the count stays at two.
    document->addWindowController(first);
    EXPECT_EQ(document->windowControllers().size(), 2u);
    EXPECT_EQ(document->firstWindowController(), first);
    document->removeWindowController(first.get());
    EXPECT_EQ(document->firstWindowController(), second);

    registry.addDocument(document);
    document->close();
    // Closing again does nothing more, so the remaining controller is still told just once.
    document->close();
    EXPECT_EQ(second->closedCount, 1);
    EXPECT_TRUE(document->windowControllers().empty());
    EXPECT_TRUE(registry.documents().empty()) << "a closed document leaves the registry";
}

TEST(DocumentFrameworkTests, RegistryFindsOpenDocumentsByStandardisedURL) {
    TempDir dir;
    DocumentRegistry registry(recentIn(dir));
    // The factory count shows whether a second open built a new document that was then thrown
    // away.
    int made = 0;
    auto factory = [&](const FileURL&) {
        ++made;
        return std::make_shared<Document>();
    };
    FileURL url((dir / "a.md").string());
    auto first = registry.openDocument(url, factory);
    ASSERT_TRUE(first.document);
    EXPECT_FALSE(first.alreadyOpen);
    // The factory ignores the URL it is given, so it is the registry that sets it on the new
    // document.
    EXPECT_EQ(first.document->fileURL(), url);

    // The detour through "sub/.." and "." reduces to the same a.md. No such file exists on disk,
    // so the match has to come from the path.
    FileURL sameFile((dir.path() / "sub" / ".." / "." / "a.md").string());
    auto second = registry.openDocument(sameFile, factory);
    EXPECT_TRUE(second.alreadyOpen);
    EXPECT_EQ(second.document, first.document);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(registry.documentForURL(sameFile), first.document);
    EXPECT_EQ(registry.documentForURL(FileURL((dir / "b.md").string())), nullptr);

    // A factory may fail by returning null; the registry then stores nothing, and only the first
    // document remains.
    auto failed = registry.openDocument(FileURL((dir / "c.md").string()), [](const FileURL&) { return nullptr; });
    EXPECT_EQ(failed.document, nullptr);
    EXPECT_EQ(registry.documents().size(), 1u);
}

TEST(DocumentFrameworkTests, RecentDocumentsAreWrittenInTheSharedXbelFormat) {
    TempDir dir;
    auto recent = recentIn(dir);
    FileURL a((dir / "a.md").string()), b((dir / "b b.md").string());
    ASSERT_TRUE(recent.noteNewRecentDocumentURLs({a}));
    // The list is ordered newest first, and the pause keeps the two notes from carrying the same
    // time.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(recent.noteNewRecentDocumentURLs({b}));
    EXPECT_EQ(recent.recentDocumentURLs(), (std::vector<FileURL>{b, a}));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Noting a known file again moves it to the front without a duplicate, turning b, a into a, b.
    ASSERT_TRUE(recent.noteNewRecentDocumentURLs({a}));
    EXPECT_EQ(recent.recentDocumentURLs(), (std::vector<FileURL>{a, b}));
    EXPECT_EQ(recent.recentDocumentURLs(1), (std::vector<FileURL>{a}));

    std::string xml = penvarro::test::readFile(recent.file());
    EXPECT_NE(xml.find("<xbel"), std::string::npos);
    // The name contains a space, so the search uses the URL's string form rather than the plain
    // path.
    EXPECT_NE(xml.find(b.absoluteString()), std::string::npos) << xml;
    EXPECT_NE(xml.find("name=\"Penvarro\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("mime-type type=\"text/markdown\""), std::string::npos) << xml;
    // None of these files exists, so the content type must follow from the extension:
    // text/markdown for .md and text/plain here.
    ASSERT_TRUE(recent.noteNewRecentDocumentURLs({FileURL((dir / "c.txt").string())}));
    EXPECT_NE(penvarro::test::readFile(recent.file()).find("mime-type type=\"text/plain\""), std::string::npos);
}

TEST(DocumentFrameworkTests, ClearingRecentDocumentsKeepsOtherApplicationsEntries) {
    TempDir dir;
    auto mine = recentIn(dir);
    auto theirs = recentIn(dir, "Other Editor");
    FileURL shared((dir / "shared.md").string()), onlyMine((dir / "mine.md").string()),
        onlyTheirs((dir / "theirs.md").string());
    ASSERT_TRUE(mine.noteNewRecentDocumentURLs({shared}));
    ASSERT_TRUE(mine.noteNewRecentDocumentURLs({onlyMine}));
    ASSERT_TRUE(theirs.noteNewRecentDocumentURLs({shared}));
    ASSERT_TRUE(theirs.noteNewRecentDocumentURLs({onlyTheirs}));

    // Both applications noted shared.md. Clearing withdraws one application's claim only, so the
    // other still lists shared.md and theirs.md, two entries.
    ASSERT_TRUE(mine.clearRecentDocuments());
    EXPECT_TRUE(mine.recentDocumentURLs().empty());
    auto left = theirs.recentDocumentURLs();
    EXPECT_EQ(left.size(), 2u);
    EXPECT_NE(std::find(left.begin(), left.end(), shared), left.end());
}

TEST(DocumentFrameworkTests, UnreadableRecentListIsNotOverwritten) {
    TempDir dir;
    auto path = dir.write("recently-used.xbel", "this is not xml <<<");
    RecentDocuments recent(path, "Penvarro", "penvarro %u");
    // The note is refused and the file keeps its bytes, because replacing a list that cannot be
    // parsed would discard whatever other applications had stored in it.
    EXPECT_FALSE(recent.noteNewRecentDocumentURLs({FileURL((dir / "a.md").string())}));
    EXPECT_EQ(penvarro::test::readFile(path), "this is not xml <<<");
    EXPECT_TRUE(recent.recentDocumentURLs().empty());
}

TEST(DocumentFrameworkTests, RecentNotesOfOneTurnAreWrittenTogetherInOrder) {
    TempDir dir;
    const auto file = dir.path() / "recently-used.xbel";
    FileURL a((dir / "a.md").string()), b((dir / "b.md").string()), c((dir / "c.md").string());
    {
        DocumentRegistry registry(recentIn(dir));
        // These calls only queue the notes; the main loop has to run before the file appears.
        registry.noteNewRecentDocumentURL(a);
        registry.noteNewRecentDocumentURL(b);
        EXPECT_FALSE(std::filesystem::exists(file)) << "written on a later turn";
        ASSERT_TRUE(penvarro::test::runMainLoopUntil([&] { return std::filesystem::exists(file); }));
        // The two notes went out together with no pause between them, yet the later one, b, still
        // comes first.
        EXPECT_EQ(recentIn(dir).recentDocumentURLs(), (std::vector<FileURL>{b, a}));

        // Readers through the registry see what is pending; so does the next run.
        registry.noteNewRecentDocumentURL(c);
        // Reading through the registry includes c although the main loop has not run since it was
        // noted.
        EXPECT_EQ(registry.recentDocuments().recentDocumentURLs(1), (std::vector<FileURL>{c}));
        registry.noteNewRecentDocumentURL(a);
    }
    // The file held b, a; noting c gives c, b, a, and noting a again moves it up to give a, c, b.
    EXPECT_EQ(recentIn(dir).recentDocumentURLs(), (std::vector<FileURL>{a, c, b})) << "the destructor writes the rest";
}

} // namespace documentFrameworkTests
