/*
 * Checks that a session survives being written to disk and read back, that damaged files give
 * nothing, and that saved groups come back as windows through DocumentOpener. The second fixture
 * puts a port in place of the window framework: it records each request and keeps its completion,
 * so a test decides when and in what order the windows answer. The restored groups reach a
 * callback that turns them into text lines, and a counter records the finish callback.
 */
#include "app/SessionFile.h"
#include "app/SessionRestoration.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "TestSupport.h"
#include "platform/Defaults.h"
#include "platform/Log.h"

namespace penvarro::app {
namespace {

using platform::FileURL;

struct SessionFileTest : ::testing::Test {
    test::TempDir dir;
    platform::LogCapture logs;

    // Holds the values that are easy to lose in a round trip: a page without a file, a name with a
    // space and a non-ASCII letter, and a selection other than the first page.
    SessionFile sample() {
        SessionFile session;
        session.groups.push_back(
            {{FileURL(dir / "a.md"), std::nullopt, FileURL(dir / "with space é.md")}, 2, 1100, 760});
        session.groups.push_back({{FileURL(dir / "b.txt")}, 0, 800, 600});
        return session;
    }
};

TEST_F(SessionFileTest, RoundTrip) {
    // Nothing here creates the "state" folder, so write has to make it.
    const auto file = dir / "state" / "session.json";
    const auto session = sample();
    ASSERT_TRUE(session.write(file));
    EXPECT_EQ(SessionFile::read(file), session);
    // Written over the earlier file, so this also shows that old content is replaced, and that a
    // session without groups reads back as a session and not as a failed read.
    SessionFile empty;
    ASSERT_TRUE(empty.write(file));
    EXPECT_EQ(SessionFile::read(file), empty);
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "state"), {}), 1);
}

TEST_F(SessionFileTest, MissingTruncatedAndGarbageFilesRestoreNothing) {
    EXPECT_FALSE(SessionFile::read(dir / "none.json"));
    const auto file = dir / "session.json";
    ASSERT_TRUE(sample().write(file));
    const std::string whole = test::readFile(file);
    // The last four are well-formed JSON that still must be refused: an unknown version, a page
    // that is a web address, a page that is a number, and no groups at all. The two page cases are
    // otherwise complete, so one bad page is enough to reject the whole file.
    const std::vector<std::string> bad = {
        whole.substr(0, whole.size() / 2),
        "",
        "\x01\x02garbage",
        R"({"version": 99, "groups": []})",
        R"({"version": 1, "groups": [{"pages": ["https://example.com/x"], "selectedPage": 0, "width": 1, "height": 1}]})",
        R"({"version": 1, "groups": [{"pages": [3], "selectedPage": 0, "width": 1, "height": 1}]})",
        R"({"version": 1})",
    };
    for (const auto& text : bad) {
        SCOPED_TRACE(text);
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // read opens the file.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        EXPECT_FALSE(SessionFile::read(file));
    }
    EXPECT_TRUE(logs.contains("nothing restored"));
}

TEST_F(SessionFileTest, RestorablePagesSkipGoneFilesAndKeepTheSelection) {
    dir.write("a.md", "a");
    dir.write("c.md", "c");
    // Saved index 1 is b.md, which was never written to the folder. Of the four pages, a.md (0)
    // and c.md (3) remain and become 0 and 1.
    SessionFile::Group group{
        {FileURL(dir / "a.md"), FileURL(dir / "b.md"), std::nullopt, FileURL(dir / "c.md")}, 1, 0, 0};
    auto pages = SessionFile::restorablePages(group);
    EXPECT_EQ(pages.files, (std::vector<FileURL>{FileURL(dir / "a.md"), FileURL(dir / "c.md")}));
    EXPECT_EQ(pages.selectedIndex, 0u) << "the selected page is gone: the one before it";
    // Saved index 3 is c.md. Two pages before it drop out, so it is found at 3 - 2 = 1.
    group.selectedPage = 3;
    EXPECT_EQ(SessionFile::restorablePages(group).selectedIndex, 1u);
    group.pages = {FileURL(dir / "gone.md")};
    EXPECT_TRUE(SessionFile::restorablePages(group).files.empty());
}

// What the window layer is asked to restore: each window stands for its file.
struct RestoredWindow : platform::DocumentWindowController {
    explicit RestoredWindow(FileURL file) : url(std::move(file)) {}
    FileURL url;
};

struct SessionRestorationTest : SessionFileTest {
    platform::Defaults defaults{dir / "defaults.json"};
    std::vector<std::string> identifiers;
    // answers[n] and asked[n] belong to the same request, because the port appends to both in one
    // call; answer() relies on that.
    std::vector<DocumentOpener::RestoreCompletion> answers;
    std::vector<FileURL> asked;
    // Each shown group as "file,file|selected|width x height".
    std::vector<std::string> shown;
    int finished = 0;

    // The port captures the fixture and points at its defaults, so the opener must not outlive the
    // test body. Completions are stored and not called, which leaves every request open until
    // answer() runs.
    DocumentOpener controller() {
        DocumentOpener::Ports ports;
        ports.defaults = &defaults;
        ports.restoreWindowViaFramework = [this](std::string identifier, platform::DocumentRestorationState state,
                                                 DocumentOpener::RestoreCompletion completion) {
            identifiers.push_back(identifier);
            asked.push_back(state.fileURL);
            answers.push_back(std::move(completion));
        };
        return DocumentOpener(std::move(ports));
    }

    void restore(DocumentOpener& documents, const SessionFile& session) {
        restoreSession(
            session, documents,
            [this](RestoredGroup group) {
                std::string line;
                for (const auto& window : group.windows) {
                    // The cast holds because answer() hands out no other kind of window.
                    line += (line.empty() ? "" : ",") + static_cast<RestoredWindow&>(*window).url.lastPathComponent();
                }
                // Windows a.md and b.md with the second selected, at 900 by 700, give
                // "a.md,b.md|1|900x700".
                line += "|" + std::to_string(group.selectedIndex) + "|" + std::to_string(group.width) + "x" +
                        std::to_string(group.height);
                shown.push_back(line);
            },
            [this] { ++finished; });
    }

    // Answers the restorations in `order` (indexes into the requests); `failed` ones with an error.
    void answer(const std::vector<std::size_t>& order, const std::vector<std::size_t>& failed = {}) {
        // A completion stays in the list after its call, so naming an index twice would answer the
        // same request twice. An index without a request makes at() throw, which fails the test.
        for (auto index : order) {
            const bool fails = std::find(failed.begin(), failed.end(), index) != failed.end();
            if (fails) {
                answers.at(index)(nullptr, std::string("unreadable"));
            } else {
                answers.at(index)(std::make_shared<RestoredWindow>(asked.at(index)), std::nullopt);
            }
        }
    }
};

TEST_F(SessionRestorationTest, GroupsComeBackInOrderOnceEveryWindowAnswered) {
    for (const char* name : {"a.md", "b.md", "c.md", "d.md"}) dir.write(name, name);
    SessionFile session;
    // The missing file drops out before the requests are numbered, so b.md is asked for as page 1
    // and the saved selection 2 becomes 1. The next group has no page left and makes no request,
    // yet the third keeps its number 2.
    session.groups.push_back({{FileURL(dir / "a.md"), FileURL(dir / "gone.md"), FileURL(dir / "b.md")}, 2, 900, 700});
    session.groups.push_back({{std::nullopt, FileURL(dir / "gone.md")}, 0, 500, 500});
    session.groups.push_back({{FileURL(dir / "c.md"), FileURL(dir / "d.md")}, 1, 800, 600});
    auto documents = controller();
    restore(documents, session);
    EXPECT_EQ(identifiers,
              (std::vector<std::string>{"group 0 page 0", "group 0 page 1", "group 2 page 0", "group 2 page 1"}));
    // The count is read from the class and not from this opener, so a test should answer all its
    // requests before it ends.
    EXPECT_EQ(DocumentOpener::restorationsInFlight(), 4);
    // Answers in any order; nothing is shown before the last one.
    answer({3, 0, 2});
    // Requests 2 and 3 already complete the group of c.md and d.md, but it waits too, since b.md
    // (request 1) is still out.
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(finished, 0);
    answer({1});
    EXPECT_EQ(DocumentOpener::restorationsInFlight(), 0);
    EXPECT_EQ(shown, (std::vector<std::string>{"a.md,b.md|1|900x700", "c.md,d.md|1|800x600"}));
    EXPECT_EQ(finished, 1);
}

TEST_F(SessionRestorationTest, FailedWindowsAreLeftOutAndTheSelectionMovesBack) {
    for (const char* name : {"a.md", "b.md", "c.md"}) dir.write(name, name);
    SessionFile session;
    session.groups.push_back({{FileURL(dir / "a.md"), FileURL(dir / "b.md")}, 1, 900, 700});
    session.groups.push_back({{FileURL(dir / "c.md")}, 0, 800, 600});
    auto documents = controller();
    restore(documents, session);
    // b.md and c.md fail. The first group had b.md selected, so its selection goes from 1 to 0;
    // the second group has no window left and is not shown, but the finish callback still runs.
    answer({0, 1, 2}, {1, 2});
    EXPECT_EQ(shown, (std::vector<std::string>{"a.md|0|900x700"}));
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(logs.contains("Could not restore a window"));
}

TEST_F(SessionRestorationTest, NothingToRestoreOrANewDocumentAtLaunchFinishesAtOnce) {
    dir.write("a.md", "a");
    SessionFile session;
    session.groups.push_back({{FileURL(dir / "a.md")}, 0, 900, 700});
    auto documents = controller();
    // With nothing to wait for, the finish callback runs before restore returns.
    restore(documents, SessionFile{});
    EXPECT_EQ(finished, 1);
    // Set after the opener was built, so the setting has to be read when the restoration starts.
    defaults.set("launchBehavior", std::string("openNewDocument"));
    restore(documents, session);
    EXPECT_TRUE(identifiers.empty()) << "the user starts with a new document: nothing is restored";
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(finished, 2);
}

} // namespace
} // namespace penvarro::app
