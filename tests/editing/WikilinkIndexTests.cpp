/*
 * Exercises WikilinkIndex, which lists the files under a root folder and resolves wikilink names
 * to them, against real temporary trees. setRoot() and rescan() start a walk on another thread,
 * and its result arrives while the main loop runs, so the tests run the loop until files(),
 * revision() or a breadcrumb shows it. Two constructor arguments, a clock and a walker, let tests
 * fix how long a scan seems to take or hold a walk open while the index changes. Scans also report
 * breadcrumbs to a shared sink, where a recorder collects them.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "editing/WikilinkIndex.h"
#include "model/DiagnosticsBreadcrumbs.h"
#include "TestSupport.h"

namespace wikilinkIndexTests {

using namespace penvarro;
using editing::WikilinkIndex;
using platform::FileURL;

namespace {

struct Breadcrumb {
    std::string category;
    std::string message;
    model::BreadcrumbData data;
};

// Keeps a copy of each breadcrumb in order of arrival. The mutex lets breadcrumbs come from a
// scan's thread while the test reads through messages().
struct BreadcrumbRecorder : model::DiagnosticsBreadcrumbSink {
    std::mutex mutex;
    std::vector<Breadcrumb> crumbs;
    void addBreadcrumb(const std::string& category, const std::string& message,
                       const model::BreadcrumbData& data) override {
        std::lock_guard lock(mutex);
        crumbs.push_back({category, message, data});
    }
    // Returns copies, so the caller can go on reading them after the lock is gone.
    std::vector<Breadcrumb> messages(const std::string& message) {
        std::lock_guard lock(mutex);
        std::vector<Breadcrumb> out;
        for (const auto& c : crumbs)
            if (c.message == message) out.push_back(c);
        return out;
    }
};

class WikilinkIndexTest : public ::testing::Test {
protected:
    // The sink is global to the program, so each test installs a fresh recorder and starts with no
    // breadcrumbs.
    void SetUp() override {
        recorder = std::make_shared<BreadcrumbRecorder>();
        model::setDiagnosticsBreadcrumbSink(recorder);
    }
    // Takes the recorder out again, so that later tests do not report into this one's.
    void TearDown() override { model::setDiagnosticsBreadcrumbSink(nullptr); }

    // Lays out the shared fixture: duplicates, Markdown and other files, and everything the
    // walk must pass over.
    void writeFixture() {
        // b first, so creation order cannot be what puts a/Note.md first.
        dir.write("b/Note.md", "b");
        dir.write("a/Note.md", "a");
        dir.write("Plan.md", "");
        dir.write("tasks.txt", "");
        dir.write("journal/2024/Day.md", "");
        // The capital extension must still count as Markdown when a name is resolved.
        dir.write("Upper.MD", "");
        dir.write("x.md", "");
        dir.write("c/Readme.txt", "");
        // n10 is written before n2, and plain text order would also put it first; the expected
        // list has n2 first, so numbers in names must be compared by value.
        dir.write("nums/n10.md", "");
        dir.write("nums/n2.md", "");
        // From here on nothing may be indexed: hidden files and folders, node_modules at any
        // depth, and names ending in .icloud.
        dir.write(".hidden.md", "");
        dir.write(".git/config.md", "");
        dir.write("node_modules/pkg/n.md", "");
        dir.write("deep/node_modules/m.md", "");
        dir.write("cloud.md.icloud", "");
        // Both links point inside the tree. Following them would list Plan.md and a/Note.md a
        // second time under other paths.
        std::filesystem::create_symlink(dir / "Plan.md", dir / "link.md");
        std::filesystem::create_symlink(dir / "a", dir / "linkdir");
    }

    // Roots `index` at the fixture and waits for the first result.
    void index(WikilinkIndex& idx) {
        // Read before setRoot(), which can itself raise the revision when it empties an index that
        // had files.
        const auto before = idx.revision();
        idx.setRoot(FileURL(dir.path()));
        // A new revision alone could be that emptying, so the wait also asks for files. The folder
        // must therefore hold at least one file that gets indexed, or the wait fails.
        ASSERT_TRUE(test::runMainLoopUntil([&] { return idx.revision() != before && !idx.files().empty(); }));
    }

    std::vector<std::string> relativePaths(const WikilinkIndex& idx) {
        std::vector<std::string> paths;
        for (const auto& e : idx.files()) paths.push_back(e.relativePath);
        return paths;
    }

    test::TempDir dir;
    std::shared_ptr<BreadcrumbRecorder> recorder;
};

} // namespace

TEST_F(WikilinkIndexTest, WalkOrderAndExclusions) {
    writeFixture();
    WikilinkIndex idx;
    index(idx);
    // Order ignores case and compares whole paths, so "Plan.md" falls between the nums folder and
    // "tasks.txt" instead of ahead of the lowercase names.
    const std::vector<std::string> expected = {
        "a/Note.md", "b/Note.md", "c/Readme.txt", "journal/2024/Day.md", "nums/n2.md", "nums/n10.md", "Plan.md",
        "tasks.txt", "Upper.MD",  "x.md",
    };
    EXPECT_EQ(relativePaths(idx), expected);
    // Each entry must agree with itself: its URL is the root plus the relative path, and its name
    // is the last component.
    for (const auto& e : idx.files()) {
        EXPECT_EQ(e.url, FileURL(dir / e.relativePath));
        EXPECT_EQ(e.name, FileURL(dir / e.relativePath).lastPathComponent());
    }
    EXPECT_EQ(idx.rootURL(), FileURL(dir.path()));
}

TEST_F(WikilinkIndexTest, ResolveTable) {
    writeFixture();
    WikilinkIndex idx;
    index(idx);
    // A bare name is matched against file names without regard to case, and the first in walk
    // order wins: "note" gives a/Note.md, and "b/note" is needed for the other. A target with a
    // slash must be the full path from the root, so "2024/Day" finds nothing. Just the Markdown
    // extension may be left out, hence "tasks" fails where "tasks.txt" works. Outer blanks are
    // trimmed, but "Plan#Heading" is not split here; a caller has to cut off the heading first.
    const std::vector<std::pair<std::string, std::optional<std::string>>> table = {
        {"note", "a/Note.md"},
        {"Note.md", "a/Note.md"},
        {"NOTE", "a/Note.md"},
        {"b/note", "b/Note.md"},
        {"B/Note.md", "b/Note.md"},
        {"a/Note", "a/Note.md"},
        {"  Plan\t", "Plan.md"},
        {"plan.md", "Plan.md"},
        {"journal/2024/day", "journal/2024/Day.md"},
        {"2024/Day", std::nullopt},
        {"tasks", std::nullopt},
        {"tasks.txt", "tasks.txt"},
        {"readme", std::nullopt},
        {"c/readme", std::nullopt},
        {"c/readme.txt", "c/Readme.txt"},
        {"upper", "Upper.MD"},
        {"x", "x.md"},
        {"n2", "nums/n2.md"},
        {"", std::nullopt},
        {" \t ", std::nullopt},
        {"./Plan", std::nullopt},
        {"/Plan", std::nullopt},
        {"/Plan.md", std::nullopt},
        {"../Plan", std::nullopt},
        {"Plan#Heading", std::nullopt},
        {std::string("Plan\0", 5), std::nullopt},
        {"link", std::nullopt},
        {"linkdir/Note", std::nullopt},
        {"config", std::nullopt},
        {".hidden", std::nullopt},
        {"n", std::nullopt},
        {"m", std::nullopt},
        {"cloud.md", std::nullopt},
        {"cloud.md.icloud", std::nullopt},
        {"Plan\nx", std::nullopt},
    };
    for (const auto& [target, expected] : table) {
        // The brackets in the failure message make blanks around a target visible.
        auto found = idx.resolve(target);
        if (!expected) {
            EXPECT_EQ(found, std::nullopt) << "[" << target << "]";
        } else {
            EXPECT_EQ(found, FileURL(dir / *expected)) << "[" << target << "]";
        }
    }
}

TEST_F(WikilinkIndexTest, FirstOfTwoEqualNamesIsStable) {
    // Several rounds with fresh folders: the one in name order always wins, whatever order
    // the folders were made or listed in.
    for (int round = 0; round < 5; ++round) {
        test::TempDir tree;
        // The folders are made out of name order. Each file holds its folder's name.
        for (const char* folder : {"zeta", "b", "Alpha", "m"}) tree.write(std::string(folder) + "/Note.md", folder);
        WikilinkIndex idx;
        idx.setRoot(FileURL(tree.path()));
        ASSERT_TRUE(test::runMainLoopUntil([&] { return idx.files().size() == 4; }));
        EXPECT_EQ(idx.resolve("note"), FileURL(tree / "Alpha/Note.md"));
        // Giving the folder still reaches a note that the bare name passes over.
        EXPECT_EQ(idx.resolve("m/note"), FileURL(tree / "m/Note.md"));
    }
}

TEST_F(WikilinkIndexTest, NamesThatAreNotUTF8AreIndexedByTheirBytes) {
    // The bytes 0xff and 0xfe do not occur in valid UTF-8, yet a Linux file name may hold them.
    const std::string name = "bad\xff\xfe";
    dir.write(name + ".md", "");
    dir.write("Äpfel.md", "");
    WikilinkIndex idx;
    index(idx);
    EXPECT_EQ(idx.resolve(name), FileURL(dir / (name + ".md")));
    // Case is ignored for letters outside ASCII as well, even with an invalid name in the same
    // index.
    EXPECT_EQ(idx.resolve("äpfel"), FileURL(dir / "Äpfel.md"));
    // The badly encoded name must not be dropped from the editor's list, nor stop the list from
    // being built.
    auto list = idx.editorFileList();
    ASSERT_EQ(list.size(), 2u);
}

// The display name loses a lowercase ".md" and nothing else: "Note.md" shows as "Note", while
// "Upper.MD" and "diagram.png" keep their endings. path is relative to the root and url is a plain
// absolute path. The entries follow walk order, which puts the sub folder between the two notes.
TEST_F(WikilinkIndexTest, EditorFileListShape) {
    dir.write("Note.md", "");
    dir.write("Upper.MD", "");
    dir.write("sub/diagram.png", "");
    WikilinkIndex idx;
    EXPECT_TRUE(idx.editorFileList().empty());
    index(idx);
    auto list = idx.editorFileList();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "Note");
    EXPECT_EQ(list[0].path, "Note.md");
    EXPECT_EQ(list[0].url, (dir / "Note.md").string());
    EXPECT_EQ(list[1].name, "diagram.png");
    EXPECT_EQ(list[1].path, "sub/diagram.png");
    EXPECT_EQ(list[1].url, (dir / "sub/diagram.png").string());
    EXPECT_EQ(list[2].name, "Upper.MD");
}

TEST_F(WikilinkIndexTest, SameRootChangesNothing) {
    dir.write("a.md", "");
    WikilinkIndex idx;
    index(idx);
    const auto generation = idx.scanGeneration();
    const auto revision = idx.revision();
    // The first indexing has already left a breadcrumb, so the test compares counts instead of
    // expecting none.
    const auto starts = recorder->messages("scan_start").size();
    // Both spellings reduce to the root already set, so neither may count as a change. The sub
    // folder does not exist, so the path has to be tidied as text.
    idx.setRoot(FileURL(dir.path().string() + "/./sub/../"));
    idx.setRoot(FileURL(dir.path().string() + "//"));
    // Gives a scan started by mistake time to show itself; without the wait the checks below would
    // pass too early.
    test::runMainLoopFor(std::chrono::milliseconds(200));
    EXPECT_EQ(idx.scanGeneration(), generation);
    EXPECT_EQ(idx.revision(), revision);
    EXPECT_EQ(recorder->messages("scan_start").size(), starts);
}

// A change of root raises the revision twice: once when the old files are dropped inside
// setRoot(), and once when the new result comes in. Between the two, readers see an empty index,
// not files of the old root.
TEST_F(WikilinkIndexTest, NewRootEmptiesAtOnceAndScans) {
    dir.write("one/a.md", "");
    dir.write("two/b.md", "");
    dir.write("two/c.md", "");
    WikilinkIndex idx;
    idx.setRoot(FileURL(dir / "one"));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return idx.files().size() == 1; }));
    const auto revision = idx.revision();
    const auto generation = idx.scanGeneration();
    idx.setRoot(FileURL(dir / "two"));
    // No main loop has run since setRoot(), so the emptying must have happened within the call.
    EXPECT_TRUE(idx.files().empty());
    EXPECT_EQ(idx.revision(), revision + 1);
    EXPECT_GT(idx.scanGeneration(), generation);
    EXPECT_EQ(idx.resolve("a"), std::nullopt);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return idx.files().size() == 2; }));
    EXPECT_EQ(idx.revision(), revision + 2);
    EXPECT_EQ(idx.resolve("b"), FileURL(dir / "two/b.md"));
}

TEST_F(WikilinkIndexTest, NoRootAndClearEmptyWithoutScanning) {
    dir.write("a.md", "");
    // clear() and setRoot() without a root must behave alike, so both go through the same checks.
    for (bool useClear : {false, true}) {
        WikilinkIndex idx;
        idx.rescan(); // no root: nothing
        idx.clear();  // nothing there: revision stays
        EXPECT_EQ(idx.revision(), 0u);
        index(idx);
        const auto revision = idx.revision();
        // The recorder is shared by both rounds, so the count to compare with is taken afresh each
        // time.
        const auto starts = recorder->messages("scan_start").size();
        if (useClear) {
            idx.clear();
        } else {
            idx.setRoot(std::nullopt);
        }
        EXPECT_EQ(idx.rootURL(), std::nullopt);
        EXPECT_TRUE(idx.files().empty());
        EXPECT_EQ(idx.revision(), revision + 1);
        // With the root gone there is nothing to walk: no scan starts and the revision stays.
        idx.rescan();
        test::runMainLoopFor(std::chrono::milliseconds(200));
        EXPECT_EQ(recorder->messages("scan_start").size(), starts);
        EXPECT_EQ(idx.revision(), revision + 1);
    }
}

// A result is accepted when both its generation and its root are the current ones. The first two
// calls each get one of them wrong and are refused.
TEST_F(WikilinkIndexTest, StaleResultsAreDropped) {
    dir.write("a.md", "");
    WikilinkIndex idx;
    index(idx);
    const FileURL root(dir.path());
    std::vector<WikilinkIndex::Entry> entries = {{"z.md", "z.md", FileURL(dir / "z.md")}};
    EXPECT_FALSE(idx.applyScanResult(entries, idx.scanGeneration() - 1, root));
    EXPECT_FALSE(idx.applyScanResult(entries, idx.scanGeneration(), FileURL(dir / "other")));
    EXPECT_EQ(idx.resolve("z"), std::nullopt);
    // The same entries with matching values are taken, which shows that the refusals above came
    // from the stale generation and root, not from the entries.
    EXPECT_TRUE(idx.applyScanResult(entries, idx.scanGeneration(), root));
    EXPECT_EQ(idx.resolve("z"), FileURL(dir / "z.md"));
}

TEST_F(WikilinkIndexTest, BurstOfRescansWalksOnce) {
    dir.write("a.md", "");
    std::atomic<int> walks{0};
    // The empty first argument gives no clock of its own; the walker counts its calls and then
    // does the real walk.
    WikilinkIndex idx({}, [&](const FileURL& root) {
        ++walks;
        return WikilinkIndex::collectFiles(root);
    });
    index(idx);
    ASSERT_EQ(walks.load(), 1);
    const auto starts = recorder->messages("scan_start").size();
    const auto revision = idx.revision();
    dir.write("b.md", "");
    // All three requests are made before the main loop runs again, so they can be folded into one
    // walk.
    idx.rescan();
    idx.rescan();
    idx.rescan();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return idx.revision() != revision; }));
    // Leaves time for a surplus walk to appear before the count is read.
    test::runMainLoopFor(std::chrono::milliseconds(150));
    EXPECT_EQ(walks.load(), 2);
    EXPECT_EQ(recorder->messages("scan_start").size(), starts + 1);
    EXPECT_EQ(idx.resolve("b"), FileURL(dir / "b.md"));
}

TEST_F(WikilinkIndexTest, RootChangeWhileWalkingDiscardsTheOldResult) {
    dir.write("old/a.md", "");
    // A thousand files is the lowest count of the bucket "1000-4999" expected below.
    for (int i = 0; i < 1000; ++i) dir.write("new/f" + std::to_string(i) + ".md", "");
    std::atomic<bool> release{false};
    std::atomic<int> walking{0};
    const FileURL oldRoot(dir / "old");
    // A clock that stands still: only the entry count decides about closing breadcrumbs, however
    // slow the machine.
    WikilinkIndex idx([] { return 0.0; },
                      [&](const FileURL& root) {
                          // Just the walk of the old root is held back, so the new root can be
                          // scanned without hindrance.
                          if (root == oldRoot) {
                              ++walking;
                              while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                          }
                          return WikilinkIndex::collectFiles(root);
                      });
    idx.setRoot(oldRoot);
    // Waits until the old walk has really begun; a root changed earlier would not test a result
    // that comes too late.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return walking.load() == 1; }));
    idx.setRoot(FileURL(dir / "new"));
    release = true;
    ASSERT_TRUE(test::runMainLoopUntil([&] { return idx.files().size() == 1000; }));
    // Lets the old walk's result arrive as well, so the check that "a" does not resolve means
    // something.
    test::runMainLoopFor(std::chrono::milliseconds(100));
    EXPECT_EQ(idx.resolve("a"), std::nullopt);
    // The old walk was small and quick: no closing breadcrumb for it; the new one is large.
    EXPECT_TRUE(recorder->messages("scan_discarded").empty());
    auto complete = recorder->messages("scan_complete");
    ASSERT_EQ(complete.size(), 1u);
    // A single closing breadcrumb is expected, and it belongs to the new root.
    EXPECT_EQ(std::get<std::string>(complete[0].data.at("fileCountBucket")), "1000-4999");
}

TEST_F(WikilinkIndexTest, BreadcrumbsCarryBucketsAndNoPaths) {
    dir.write("a.md", "");
    dir.write("b.md", "");
    // Each scan reads the clock twice: start and end. 0.3 s apart makes it a slow scan.
    std::atomic<int> reads{0};
    // Even readings give 10.0 and odd ones 10.3, so a scan that reads twice lasts 0.3 s, the 300
    // ms checked below. With just two files, it is the duration that earns the closing breadcrumb.
    WikilinkIndex idx([&] { return (reads++ % 2 == 0) ? 10.0 : 10.3; });
    index(idx);
    test::runMainLoopFor(std::chrono::milliseconds(50));
    auto starts = recorder->messages("scan_start");
    auto complete = recorder->messages("scan_complete");
    ASSERT_EQ(starts.size(), 1u);
    ASSERT_EQ(complete.size(), 1u);
    EXPECT_EQ(starts[0].category, "diagnostics.wikilink");
    // The size of three together with the three lookups means that no other key is present.
    EXPECT_EQ(starts[0].data.size(), 3u);
    EXPECT_TRUE(starts[0].data.count("rootFingerprint"));
    EXPECT_TRUE(starts[0].data.count("rootDepth"));
    EXPECT_TRUE(starts[0].data.count("rootInHomeDirectory"));
    EXPECT_EQ(std::get<std::string>(complete[0].data.at("fileCountBucket")), "1-9");
    EXPECT_EQ(std::get<std::int64_t>(complete[0].data.at("durationMS")), 300);
    for (const auto& crumb : recorder->crumbs) {
        for (const auto& [key, value] : crumb.data) {
            // Other value types cannot carry a path, so text is all that needs searching for the
            // temporary folder's name.
            if (auto text = std::get_if<std::string>(&value)) {
                EXPECT_EQ(text->find(dir.path().filename().string()), std::string::npos) << key;
            }
        }
    }

    // A quick, small scan adds no closing breadcrumb.
    WikilinkIndex quick([] { return 5.0; });
    // Drops what the first index reported, since both indexes write to the same recorder.
    recorder->crumbs.clear();
    index(quick);
    test::runMainLoopFor(std::chrono::milliseconds(50));
    EXPECT_EQ(recorder->messages("scan_start").size(), 1u);
    EXPECT_TRUE(recorder->messages("scan_complete").empty());
}

TEST_F(WikilinkIndexTest, SlowDiscardedScanIsReported) {
    dir.write("old/a.md", "");
    dir.write("new/b.md", "");
    std::atomic<bool> release{false};
    std::atomic<int> walking{0};
    const FileURL oldRoot(dir / "old");
    // Every reading is a second later than the one before, so every scan counts as slow,
    // whichever order the two scans read the clock in.
    std::atomic<int> reads{0};
    // With a start and an end reading, a scan's duration is at least one step. If the other scan
    // reads in between, it grows: a start at 0 and an end at 2 give 2000 ms, which is why the
    // check below is "at least 1000".
    WikilinkIndex idx([&] { return static_cast<double>(reads++); },
                      [&](const FileURL& root) {
                          if (root == oldRoot) {
                              ++walking;
                              while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                          }
                          return WikilinkIndex::collectFiles(root);
                      });
    idx.setRoot(oldRoot);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return walking.load() == 1; }));
    // The root stays the same, so it is the newer scan that makes the walk in progress out of
    // date, not a change of folder.
    idx.rescan();
    release = true;
    // Waits for a breadcrumb instead of files(), as the discarded scan is judged by its report.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !recorder->messages("scan_complete").empty(); }));
    test::runMainLoopFor(std::chrono::milliseconds(50));
    auto discarded = recorder->messages("scan_discarded");
    ASSERT_EQ(discarded.size(), 1u);
    EXPECT_EQ(std::get<std::string>(discarded[0].data.at("fileCountBucket")), "1-9");
    EXPECT_GE(std::get<std::int64_t>(discarded[0].data.at("durationMS")), 1000);
}

TEST_F(WikilinkIndexTest, VanishedOrUnreadableFolders) {
    dir.write("root/a.md", "");
    dir.write("root/locked/secret.md", "");
    WikilinkIndex idx;
    // The superuser can read a folder whatever its permissions, so this part would prove nothing
    // there.
    if (::geteuid() != 0) {
        std::filesystem::permissions(dir / "root/locked", std::filesystem::perms::none);
        index(idx);
        // The unreadable folder is passed over, and the rest of the tree is still indexed.
        ASSERT_EQ(idx.files().size(), 1u);
        EXPECT_EQ(idx.files()[0].name, "a.md");
        // Access is given back so that the folder can be emptied and removed again.
        std::filesystem::permissions(dir / "root/locked", std::filesystem::perms::owner_all);
    }
    // A root that is gone gives an empty index (and still a new revision once scanned).
    idx.setRoot(FileURL(dir / "missing"));
    // Read after setRoot(), so that its own emptying is not taken for the end of the scan. index()
    // would not do here, because it waits for files and there will be none.
    const auto revision = idx.revision();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return idx.revision() != revision; }));
    EXPECT_TRUE(idx.files().empty());
    // Called directly, the walk of a missing folder returns an empty list instead of throwing.
    EXPECT_EQ(WikilinkIndex::collectFiles(FileURL(dir / "missing")).size(), 0u);
}

TEST_F(WikilinkIndexTest, IndexGoneWhileScanning) {
    dir.write("a.md", "");
    // Declared outside the block below because the walk still reads these after the index has been
    // destroyed.
    std::atomic<bool> release{false};
    std::atomic<int> walking{0};
    {
        WikilinkIndex idx({}, [&](const FileURL& root) {
            ++walking;
            while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return WikilinkIndex::collectFiles(root);
        });
        idx.setRoot(FileURL(dir.path()));
        // The block ends with the walk still held. release is set after it, so a destructor that
        // waited for the walk would hang here.
        ASSERT_TRUE(test::runMainLoopUntil([&] { return walking.load() == 1; }));
    }
    release = true;
    // Lets the late result reach the main loop, where it must not touch the destroyed index.
    test::runMainLoopFor(std::chrono::milliseconds(100));
    // Getting this far without a crash or a hang is the result being tested.
    SUCCEED();
}

TEST_F(WikilinkIndexTest, IsTheSidebarsIndexingInterface) {
    dir.write("a.md", "");
    WikilinkIndex concrete;
    // Both calls go through the base class, while the effects are read from the concrete index.
    filetree::WikilinkIndexing& indexing = concrete;
    indexing.setRoot(FileURL(dir.path()));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return concrete.files().size() == 1; }));
    indexing.clear();
    EXPECT_TRUE(concrete.files().empty());
}

} // namespace wikilinkIndexTests
