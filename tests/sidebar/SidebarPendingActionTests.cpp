/*
 * Drives the single pending outline action, a reveal or an inline rename, which waits until its
 * URL has a row. Each test sets an action and calls `process` with a host of callbacks; a lookup
 * that finds no row counts as a failed attempt, and too many of them drop the action. The later
 * tests join this to a real file-operation service, where a rename that is replaced or dropped
 * must go through `abandonRename` so that the new folder's undo group is closed.
 */
#include "sidebar/SidebarPendingAction.h"

#include "../filetree/FileOperationFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace sidebarPendingActionTests {

using namespace penvarro;
using platform::FileURL;
using sidebar::SidebarPendingAction;

namespace {

// An outline as far as pending actions see it: rows by URL, and what was done to them.
struct RecordingOutline {
    // Keyed by the full path. A missing key means the row is not there yet, and a test makes it
    // appear by adding one.
    std::map<std::string, unsigned> rows;
    std::vector<std::string> calls;

    // The callbacks hold `this`, so the outline must outlive the host and stay in place. In
    // return, rows added after this call are still found.
    SidebarPendingAction::Host host() {
        SidebarPendingAction::Host h;
        h.expandAncestors = [this](const FileURL& url) { calls.push_back("expand above " + url.lastPathComponent()); };
        h.rowForURL = [this](const FileURL& url) -> std::optional<unsigned> {
            auto it = rows.find(url.path());
            if (it == rows.end()) return std::nullopt;
            return it->second;
        };
        h.beginRename = [this](unsigned row) { calls.push_back("rename " + std::to_string(row)); };
        h.reveal = [this](unsigned row) { calls.push_back("reveal " + std::to_string(row)); };
        return h;
    }
};

} // namespace

TEST(SidebarPendingActionTest, ARevealWaitsForItsRowThenSelectsIt) {
    RecordingOutline outline;
    SidebarPendingAction pending;
    pending.adoptReveal(FileURL("/t/deep/file.md"));
    auto host = outline.host();
    EXPECT_FALSE(pending.process(host));
    EXPECT_EQ(pending.failedAttempts(), 1);
    outline.rows["/t/deep/file.md"] = 7;
    EXPECT_TRUE(pending.process(host));
    // Ancestors are expanded on the failed attempt too, hence two "expand above" lines for one
    // reveal.
    EXPECT_EQ(outline.calls, (std::vector<std::string>{"expand above file.md", "expand above file.md", "reveal 7"}));
    EXPECT_FALSE(pending.action());
    EXPECT_EQ(pending.failedAttempts(), 0);
}

TEST(SidebarPendingActionTest, AnActionWithoutARowIsDroppedAfterTenAttempts) {
    RecordingOutline outline;
    SidebarPendingAction pending;
    pending.adoptReveal(FileURL("/t/gone.md"));
    auto host = outline.host();
    // Every attempt short of the maximum leaves the action in place; the one after the loop
    // reaches it, drops the action and sets the count back to 0.
    for (int attempt = 1; attempt < SidebarPendingAction::maximumAttempts; ++attempt) {
        EXPECT_FALSE(pending.process(host));
        EXPECT_EQ(pending.failedAttempts(), attempt);
        EXPECT_TRUE(pending.action());
    }
    EXPECT_FALSE(pending.process(host));
    EXPECT_FALSE(pending.action());
    EXPECT_EQ(pending.failedAttempts(), 0);
    // Nothing pending: an attempt does nothing.
    outline.calls.clear();
    EXPECT_FALSE(pending.process(host));
    EXPECT_TRUE(outline.calls.empty());
}

TEST(SidebarPendingActionTest, ALaterRevealReplacesTheActionWithAFreshCount) {
    RecordingOutline outline;
    SidebarPendingAction pending;
    auto host = outline.host();
    pending.adoptReveal(FileURL("/t/a.md"));
    // Five misses stay under the limit but leave a count above 0, so the reset below is visible.
    for (int i = 0; i < 5; ++i) pending.process(host);
    pending.adoptReveal(FileURL("/t/b.md"));
    EXPECT_EQ(pending.failedAttempts(), 0);
    EXPECT_EQ(pending.action(), SidebarPendingAction::Action(SidebarPendingAction::Reveal{FileURL("/t/b.md")}));
    // A rename asked for meanwhile keeps the count.
    pending.process(host);
    // One miss was counted for b.md, and the rename takes over that 1, where the reveal before it
    // started from 0.
    pending.setRename(FileURL("/t/new"));
    EXPECT_EQ(pending.failedAttempts(), 1);
    outline.rows["/t/new"] = 2;
    EXPECT_TRUE(pending.process(host));
    EXPECT_EQ(outline.calls.back(), "rename 2");
}

namespace {

// New folders made by a real file-operation service, whose undo group stays open until their
// inline rename ends.
class SidebarPendingRenameTest : public test::FileOperationTest {
protected:
    void SetUp() override {
        FileOperationTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(showTree());
        // Giving up a rename ends the undo group that createNewFolder left open; otherwise the
        // grouping level would stay at 1.
        pending.abandonRename = [this](const FileURL& url) { service->endNewFolderUndoGroupAfterRename(url); };
    }

    // Makes a folder and queues its rename, leaving the undo group open at level 1. If creation
    // fails it returns an empty URL and queues nothing, as there is no value to read.
    FileURL newFolder() {
        auto made = service->createNewFolder(url(""));
        EXPECT_TRUE(made);
        EXPECT_EQ(undo->groupingLevel(), 1);
        if (!made) return {};
        pending.setRename(*made);
        return *made;
    }

    SidebarPendingAction pending;
    RecordingOutline outline;
};

} // namespace

TEST_F(SidebarPendingRenameTest, ARenameReplacedByARevealClosesTheNewFolderGroup) {
    newFolder();
    pending.adoptReveal(url("a.md"));
    EXPECT_EQ(undo->groupingLevel(), 0);
    // The group is closed, not thrown away: the new folder remains as an undo step under its own
    // name.
    EXPECT_EQ(undo->undoActionName(), "New Folder");
}

TEST_F(SidebarPendingRenameTest, ARenameDroppedAfterTenAttemptsClosesTheNewFolderGroup) {
    const auto made = newFolder();
    auto host = outline.host();
    // The outline has no rows, so each attempt misses and the last one abandons the rename.
    for (int attempt = 0; attempt < SidebarPendingAction::maximumAttempts; ++attempt) pending.process(host);
    EXPECT_FALSE(pending.action());
    EXPECT_EQ(undo->groupingLevel(), 0);
    // The next operation is an undo step of its own: undoing it leaves the new folder.
    write("b.md", "b");
    // Were the group still open, this rename would join it and the undo below would take the new
    // folder away as well.
    ASSERT_TRUE(service->renameItem(url("b.md"), "c.md"));
    EXPECT_NE(undo->undoActionName(), "New Folder");
    undo->undo();
    EXPECT_TRUE(exists("b.md"));
    EXPECT_TRUE(platform::existsNoFollow(made.path()));
}

TEST_F(SidebarPendingRenameTest, ARenameThatStartsLeavesTheGroupToTheRename) {
    const auto made = newFolder();
    // Row 0 is a real row and must not be mistaken for a miss.
    outline.rows[made.path()] = 0;
    auto host = outline.host();
    EXPECT_TRUE(pending.process(host));
    EXPECT_EQ(outline.calls.back(), "rename 0");
    // A rename that starts is not abandoned, so the group stays open until the rename ends, which
    // the next call plays out by hand.
    EXPECT_EQ(undo->groupingLevel(), 1);
    service->endNewFolderUndoGroupAfterRename(made);
    EXPECT_EQ(undo->groupingLevel(), 0);
}

} // namespace sidebarPendingActionTests
