/*
 * Runs LiveFileTreeLoader and its thread pool against real temporary folders. A load lists one
 * folder, filters and sorts it and pre-reads chains of sole subfolders; a refresh loads the root
 * again and re-opens what was open before. Tests drive the asynchronous calls through runBlocking,
 * or start many at once and turn the main loop until they end. The later tests turn whole trees
 * into text and compare concurrent work with the same work done one folder at a time. Breadcrumbs
 * go to a process-wide sink that the fixture installs and removes around each test.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/xattr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>

#include "filetree/FileTagStore.h"
#include "filetree/FileTreeLoadPool.h"
#include "filetree/LiveFileTreeLoader.h"
#include "model/DiagnosticsBreadcrumbs.h"
#include "model/NaturalCompare.h"
#include "platform/Async.h"
#include "TestSupport.h"

namespace fileTreeLoaderTests {

using namespace penvarro;
using filetree::FileNodeSnapshot;
using filetree::FileTreeLoadOptions;
using filetree::FileTreeLoadPool;
using filetree::FileTreeLoadResult;
using filetree::LiveFileTreeLoader;
using model::FileNode;
using model::SortCriterion;
using model::SortDirection;
using model::SortPreference;
using platform::FileURL;
namespace fs = std::filesystem;

namespace {

// One recorded call, copied in full, so tests can look at it long after the loader has gone on.
struct Breadcrumb {
    std::string category;
    std::string message;
    model::BreadcrumbData data;
};

// Keeps breadcrumbs in the order they arrive. There is no lock, so adding and reading must happen
// on one thread.
class RecordingSink : public model::DiagnosticsBreadcrumbSink {
public:
    void addBreadcrumb(const std::string& category, const std::string& message,
                       const model::BreadcrumbData& data) override {
        crumbs.push_back({category, message, data});
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> result;
        for (const auto& crumb : crumbs) result.push_back(crumb.message);
        return result;
    }
    // Gives the first crumb with this message, or null. The pointer goes into the vector, so it is
    // good only until the next crumb is added or the list is cleared.
    const Breadcrumb* find(const std::string& message) const {
        for (const auto& crumb : crumbs)
            if (crumb.message == message) return &crumb;
        return nullptr;
    }
    std::vector<Breadcrumb> crumbs;
};

// A clock that answers with the given offsets from a fixed start, one per call, then repeats
// the last one.
class ScriptedClock {
public:
    explicit ScriptedClock(std::vector<int> offsetsMS)
        : offsets_(std::make_shared<std::deque<int>>(offsetsMS.begin(), offsetsMS.end())) {}
    // The returned function shares ownership of the offsets, so it works after the ScriptedClock
    // itself is gone, as with the temporaries in the tests. With {1000, 1250} the calls answer
    // 1000, 1250, 1250 and so on. Copies of the function advance the same script, because both the
    // queue and the last value sit behind shared pointers.
    LiveFileTreeLoader::Clock clock() const {
        auto offsets = offsets_;
        auto last = std::make_shared<int>(0);
        return [offsets, last] {
            if (!offsets->empty()) {
                *last = offsets->front();
                offsets->pop_front();
            }
            return std::chrono::steady_clock::time_point(std::chrono::milliseconds(*last));
        };
    }

private:
    std::shared_ptr<std::deque<int>> offsets_;
};

// Gives each test a fresh folder, loader and sink. The sink is registered globally, so it has to
// be taken out again before the next test.
class FileTreeLoaderTest : public ::testing::Test {
protected:
    void SetUp() override { model::setDiagnosticsBreadcrumbSink(sink); }
    void TearDown() override { model::setDiagnosticsBreadcrumbSink(nullptr); }

    static FileTreeLoadOptions options(bool hidden, bool unopenable) {
        return {hidden, unopenable, FileTreeLoadOptions::defaultExcludedNames()};
    }
    // Loads a folder and waits for the result. A failed load marks the test as failed but returns
    // an empty list, so the caller carries on and must not index into the list unchecked.
    std::vector<FileNode::Ptr> load(const fs::path& folder, SortPreference preference = {},
                                    FileTreeLoadOptions opts = options(false, false)) {
        auto result = platform::runBlocking(loader.loadChildren(FileURL(folder, true), preference, opts));
        EXPECT_TRUE(result.hasValue()) << folder;
        return result ? std::move(result).value() : std::vector<FileNode::Ptr>{};
    }
    static std::vector<std::string> names(const std::vector<FileNode::Ptr>& nodes) {
        std::vector<std::string> result;
        for (const auto& node : nodes) result.push_back(node->url().lastPathComponent());
        return result;
    }
    // Sets access and modification time alike, on the entry itself even when it is a link. A
    // failing assertion leaves this helper only, not the test that called it.
    static void setModified(const fs::path& path, long seconds) {
        struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    // Answers null for a null node, for children that were not loaded and for an unknown name, so
    // lookups can be strung together and checked once at the end.
    static FileNode::Ptr child(const FileNode::Ptr& node, const std::string& name) {
        if (!node || !node->children) return nullptr;
        for (const auto& c : *node->children)
            if (c->url().lastPathComponent() == name) return c;
        return nullptr;
    }

    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    LiveFileTreeLoader loader;
    test::TempDir dir;
};

TEST_F(FileTreeLoaderTest, FiltersHiddenExcludedAndUnopenableEntries) {
    dir.write("notes.md", "# notes");
    dir.write(".hidden.md", "x");
    dir.write("archive.zip", "PK");
    dir.write(".git/HEAD", "ref");
    dir.write("node_modules/a.js", "x");
    dir.write(".DS_Store", "x");
    dir.write("sub/a.md", "x");
    dir.write("sub/b.md", "x");
    dir.write(".config/x.md", "x");
    dir.write("media.mp4/x", "x"); // a folder whose name says "video" is still a folder

    // The rows switch the two options independently. .git, .DS_Store and node_modules are in none
    // of them: excluded names stay out even when hidden files are shown. The expected names are a
    // set because order is not the matter here.
    struct Case {
        bool hidden;
        bool unopenable;
        std::set<std::string> expected;
    };
    const Case cases[] = {
        {false, false, {"notes.md", "sub", "media.mp4"}},
        {false, true, {"notes.md", "sub", "media.mp4", "archive.zip"}},
        {true, false, {"notes.md", "sub", "media.mp4", ".hidden.md", ".config"}},
        {true, true, {"notes.md", "sub", "media.mp4", ".hidden.md", ".config", "archive.zip"}},
    };
    for (const auto& c : cases) {
        auto nodes = load(dir.path(), {}, options(c.hidden, c.unopenable));
        auto listed = names(nodes);
        EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), c.expected)
            << "hidden " << c.hidden << " unopenable " << c.unopenable;
    }
}

TEST_F(FileTreeLoaderTest, ALargeFolderIsListedWholeFilteredAndInOrder) {
    // Enough entries that several threads look at them: every kept entry appears once, in order.
    std::vector<std::string> expected;
    // The remainder deals out five kinds, 1000 entries each. Notes, folders and JSON files stay,
    // which makes 3000 expected names; archives fall to the openable filter and dotted names to
    // the hidden one.
    for (int i = 0; i < 5000; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 5) {
        case 0:
            dir.write("note" + n + ".md", "x");
            expected.push_back("note" + n + ".md");
            break;
        case 1: dir.write("archive" + n + ".zip", "PK"); break;
        case 2: dir.write(".hidden" + n + ".md", "x"); break;
        case 3:
            fs::create_directory(dir.path() / ("folder" + n));
            expected.push_back("folder" + n);
            break;
        default:
            dir.write("data" + n + ".json", "{}");
            expected.push_back("data" + n + ".json");
            break;
        }
    }
    // Names were collected in creation order with the kinds mixed. Natural comparison is needed
    // because a plain string sort would put note10.md before note5.md.
    std::sort(expected.begin(), expected.end(),
              [](const std::string& a, const std::string& b) { return model::naturalCompare(a, b) < 0; });
    SortPreference byName;
    byName.criterion = SortCriterion::name;
    byName.direction = SortDirection::ascending;
    // With pinning off, folders take their place by name between the data and note files, so one
    // comparison orders the whole list.
    byName.pinFoldersToTop = false;
    EXPECT_EQ(names(load(dir.path(), byName)), expected);
}

TEST_F(FileTreeLoaderTest, OrdersByEveryCriterionInBothDirections) {
    dir.write("file10.md", "x");
    dir.write("file2.md", "x");
    dir.write("b.txt", "x");
    dir.write("Folder/a.md", "x");
    dir.write("Folder/b.md", "x");
    dir.write("same.md", "x");
    // The dates are set after all writes, since creating an entry in Folder would move that
    // folder's own modification time.
    setModified(dir / "file10.md", 1000);
    setModified(dir / "file2.md", 3000);
    setModified(dir / "b.txt", 2000);
    setModified(dir / "same.md", 2000); // equal to b.txt: the name decides
    setModified(dir / "Folder", 4000);

    using V = std::vector<std::string>;
    struct Case {
        SortPreference preference;
        V expected;
    };
    // Three rules show in these rows. Pinning keeps Folder first in either direction. Equal keys
    // fall back to the name, and that too turns round when descending: b.txt and same.md share
    // 2000, so same.md leads there. An entry without an extension sorts before those with one,
    // hence Folder, the .md files, then b.txt.
    const Case cases[] = {
        {{SortCriterion::name, SortDirection::ascending, true},
         V{"Folder", "b.txt", "file2.md", "file10.md", "same.md"}},
        {{SortCriterion::name, SortDirection::descending, true},
         V{"Folder", "same.md", "file10.md", "file2.md", "b.txt"}},
        {{SortCriterion::name, SortDirection::ascending, false},
         V{"b.txt", "file2.md", "file10.md", "Folder", "same.md"}},
        {{SortCriterion::dateModified, SortDirection::ascending, true},
         V{"Folder", "file10.md", "b.txt", "same.md", "file2.md"}},
        {{SortCriterion::dateModified, SortDirection::descending, true},
         V{"Folder", "file2.md", "same.md", "b.txt", "file10.md"}},
        {{SortCriterion::dateModified, SortDirection::descending, false},
         V{"Folder", "file2.md", "same.md", "b.txt", "file10.md"}},
        {{SortCriterion::dateModified, SortDirection::ascending, false},
         V{"file10.md", "b.txt", "same.md", "file2.md", "Folder"}},
        {{SortCriterion::extension, SortDirection::ascending, false},
         V{"Folder", "file2.md", "file10.md", "same.md", "b.txt"}},
        {{SortCriterion::extension, SortDirection::descending, true},
         V{"Folder", "b.txt", "same.md", "file10.md", "file2.md"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names(load(dir.path(), c.preference)), c.expected)
            << rawValue(c.preference.criterion) << " " << rawValue(c.preference.direction) << " pin "
            << c.preference.pinFoldersToTop;
    }
}

TEST_F(FileTreeLoaderTest, SortsByCreationDateWithUndatedEntriesLatest) {
    using Date = FileNode::Date;
    // Builds a snapshot for a path that does not exist. Creation times cannot be set with
    // utimensat, so the sort gets made-up ones and has to work from the snapshot alone.
    auto snapshot = [&](const std::string& name, std::optional<long> created) {
        FileNodeSnapshot s;
        s.url = FileURL(dir / "missing" / name);
        if (created) s.creationDate = Date(std::chrono::seconds(*created));
        return s;
    };
    auto order = [&](SortDirection direction) {
        // Two entries share 200 and two have no date, which covers both kinds of tie. Ascending
        // gives d.md (100), a.md and e.md (200, by name), then b.md and c.md; descending is the
        // exact reverse, so the undated ones lead.
        LiveFileTreeLoader::Snapshots list{snapshot("c.md", std::nullopt), snapshot("a.md", 200),
                                           snapshot("b.md", std::nullopt), snapshot("d.md", 100),
                                           snapshot("e.md", 200)};
        LiveFileTreeLoader::sortSnapshots(list, {SortCriterion::dateCreated, direction, true});
        std::vector<std::string> result;
        for (const auto& s : list) result.push_back(s.url.lastPathComponent());
        return result;
    };
    EXPECT_EQ(order(SortDirection::ascending), (std::vector<std::string>{"d.md", "a.md", "e.md", "b.md", "c.md"}));
    EXPECT_EQ(order(SortDirection::descending), (std::vector<std::string>{"c.md", "b.md", "e.md", "a.md", "d.md"}));
}

TEST_F(FileTreeLoaderTest, EveryNodeCarriesTheDatesOfItsEntry) {
    dir.write("a.md", "x");
    dir.write("sub/b.md", "x");
    setModified(dir / "a.md", 1234);
    for (const auto& node : load(dir.path())) {
        // The expected dates come straight from the kernel, without following links, so each node
        // is held against its own entry.
        struct statx info {};
        ASSERT_EQ(::statx(AT_FDCWD, node->url().path().c_str(), AT_SYMLINK_NOFOLLOW, STATX_MTIME | STATX_BTIME, &info),
                  0);
        ASSERT_TRUE(node->cachedModificationDate) << node->url();
        // Compared down to the nanosecond: a date cut to whole seconds would fail for the folder,
        // whose time was not set by hand.
        EXPECT_EQ(node->cachedModificationDate->time_since_epoch(),
                  std::chrono::seconds(info.stx_mtime.tv_sec) + std::chrono::nanoseconds(info.stx_mtime.tv_nsec));
        // Not every file system records a birth time. The returned mask says whether this one did,
        // and the node must have no creation date when it did not.
        EXPECT_EQ(node->cachedCreationDate.has_value(), (info.stx_mask & STATX_BTIME) != 0);
        EXPECT_FALSE(node->isExpanded);
        EXPECT_FALSE(node->needsReload);
    }
}

TEST_F(FileTreeLoaderTest, TagsAreReadAsTheModelReadsThem) {
    dir.write("tagged.md", "x");
    dir.write("plain.md", "x");
    dir.write("folder/x.md", "x");
    dir.write("folder/y.md", "x");
    const std::string tags = "Work,Red,Blue";
    // The size leaves out the terminating nul, here as in the 5 for "Green".
    ASSERT_EQ(::setxattr((dir / "tagged.md").c_str(), "user.xdg.tags", tags.data(), tags.size(), 0), 0);
    ASSERT_EQ(::setxattr((dir / "folder").c_str(), "user.xdg.tags", "Green", 5, 0), 0);
    auto nodes = load(dir.path());
    // The checks below use fixed positions, so the order has to be certain first: the folder is at
    // 0 and tagged.md at 2.
    ASSERT_EQ(names(nodes), (std::vector<std::string>{"folder", "plain.md", "tagged.md"}));
    for (const auto& node : nodes)
        EXPECT_EQ(node->fileTags, filetree::FileTagStore::read(node->url().path())) << node->url();
    EXPECT_EQ(nodes[2]->fileTags.names(), (std::vector<std::string>{"Work", "Red", "Blue"}));
    // Red is the first colour name in "Work,Red,Blue", so its label 6 wins over the one for Blue.
    EXPECT_EQ(nodes[2]->fileTags.primaryLabelNumber(), 6);
    EXPECT_EQ(nodes[0]->fileTags.primaryLabelNumber(), 2);
}

TEST_F(FileTreeLoaderTest, PreReadsChainsOfSoleSubfoldersFiveLevelsDeep) {
    // root/one holds a chain of six single folders; a hidden file does not break it.
    dir.write("one/c1/c2/c3/c4/c5/c6/leaf.md", "x");
    dir.write("one/c1/.hidden", "x");
    auto top = load(dir.path() / "one");
    ASSERT_EQ(names(top), std::vector<std::string>{"c1"});
    FileNode::Ptr node = top.front();
    for (int level = 1; level <= 5; ++level) {
        // Each step asserts that the children are there before going into them; the fifth step
        // leaves the node at c6.
        ASSERT_TRUE(node->children) << "level " << level;
        ASSERT_EQ(node->children->size(), 1u);
        node = node->children->front();
        EXPECT_EQ(node->url().lastPathComponent(), "c" + std::to_string(level + 1));
    }
    EXPECT_EQ(node->url().lastPathComponent(), "c6");
    EXPECT_FALSE(node->children) << "the sixth level is not read";

    // Signatures go five levels down from each folder.
    ASSERT_TRUE(top.front()->cachedDiskCompactSignature);
    const auto& signature = *top.front()->cachedDiskCompactSignature;
    // Six entries: the folder c1 itself and the five levels below it, c2 to c6. The signature thus
    // names c6 although its contents were not read.
    ASSERT_EQ(signature.size(), 6u);
    EXPECT_EQ(signature.front(), FileURL(dir / "one/c1"));
    EXPECT_EQ(signature.back(), FileURL(dir / "one/c1/c2/c3/c4/c5/c6"));

    // A chain of exactly five is read completely.
    dir.write("five/d1/d2/d3/d4/d5/x.md", "x");
    auto five = load(dir.path() / "five");
    node = five.front();
    for (int level = 1; level < 5; ++level) node = node->children->front();
    EXPECT_EQ(node->url().lastPathComponent(), "d5");
    ASSERT_TRUE(node->children);
    EXPECT_EQ(names(*node->children), std::vector<std::string>{"x.md"});
}

TEST_F(FileTreeLoaderTest, LinksAndSpecialFilesAreListedButNeverEntered) {
    dir.write("target/inner/deep.md", "x");
    fs::create_directories(dir / "box");
    fs::create_directory_symlink(dir / "target", dir / "box" / "linked");
    // This link points at its own folder, so a loader that followed it would find the same entries
    // again at every level.
    fs::create_directory_symlink(".", dir / "box" / "loop");
    // A pipe without a writer blocks whoever opens it for reading, so it has to be listed without
    // being opened.
    ASSERT_EQ(::mkfifo((dir / "box" / "pipe").c_str(), 0600), 0);

    // Unopenable entries are shown here, so that the pipe is not filtered out before it can be
    // checked.
    auto nodes = load(dir.path() / "box", {}, options(false, true));
    EXPECT_EQ(names(nodes), (std::vector<std::string>{"linked", "loop", "pipe"}));
    for (const auto& node : nodes) {
        // Even a link to a folder counts as no directory, and that keeps pre-reading, signatures
        // and re-opening away from it.
        EXPECT_FALSE(node->isDirectory()) << node->url();
        EXPECT_FALSE(node->children) << node->url();
        EXPECT_FALSE(node->cachedDiskCompactSignature) << node->url();
    }

    // A folder whose only entry is a link to a folder is no chain.
    fs::create_directories(dir / "solo");
    fs::create_directory_symlink(dir / "target", dir / "solo" / "only");
    auto solo = load(dir.path() / "solo", {}, options(false, true));
    ASSERT_EQ(solo.size(), 1u);
    EXPECT_FALSE(solo.front()->children);
    // Links count as entries of nothing but themselves in a signature.
    fs::create_directories(dir / "outer/wrap");
    // The link is the sole entry of wrap and leads to a folder that itself holds a sole subfolder.
    // The signature still stops at wrap, which is why its size is 1.
    fs::create_directory_symlink(dir / "target", dir / "outer/wrap/into");
    auto outer = load(dir.path() / "outer");
    ASSERT_EQ(outer.size(), 1u);
    ASSERT_TRUE(outer.front()->cachedDiskCompactSignature);
    EXPECT_EQ(outer.front()->cachedDiskCompactSignature->size(), 1u);
}

TEST_F(FileTreeLoaderTest, NamesThatAreNotUTF8AreListedByTheirBytes) {
    // The single byte 0xE9 followed by a dot is not valid UTF-8. The name must come back byte for
    // byte, or the path built from it would no longer lead to the file.
    const std::string odd = "caf\xe9.md";
    dir.write(odd, "x");
    auto nodes = load(dir.path());
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes.front()->url().lastPathComponent(), odd);
}

TEST_F(FileTreeLoaderTest, UnreadableFolderFailsWithItsErrorAndOneBreadcrumb) {
    dir.write("plain.md", "x");
    // Two ways to fail: nothing at the path gives ENOENT, a plain file in place of a folder gives
    // ENOTDIR.
    for (const auto& path : {dir / "gone", dir / "plain.md"}) {
        sink->crumbs.clear();
        auto result = platform::runBlocking(loader.loadChildren(FileURL(path, true), {}, options(false, false)));
        ASSERT_TRUE(result.hasError()) << path;
        EXPECT_EQ(result.error().code, path.filename() == "gone" ? ENOENT : ENOTDIR);
        // The whole list is compared, so a second report of the same failure would be noticed too.
        EXPECT_EQ(sink->messages(), (std::vector<std::string>{"load_children_start", "load_children_failed"}));
        const auto* failed = sink->find("load_children_failed");
        ASSERT_TRUE(failed);
        EXPECT_EQ(std::get<std::string>(failed->data.at("errorType")), "FileTreeLoadError");
        EXPECT_TRUE(failed->data.count("durationMS"));
    }
}

TEST_F(FileTreeLoaderTest, SlowLoadsAloneLeaveACompletionBreadcrumb) {
    dir.write("a.md", "x");
    dir.write("b.md", "x");
    // One value on each side of the limit: 249 ms stays silent and 250 ms is the first duration
    // that is reported.
    for (int duration : {249, 250}) {
        sink->crumbs.clear();
        // The first reading marks the start at 1000 and the next the end, so the measured time is
        // exactly the chosen duration and the test needs no waiting.
        LiveFileTreeLoader timed(ScriptedClock({1000, 1000 + duration}).clock());
        auto result = platform::runBlocking(timed.loadChildren(FileURL(dir.path(), true), {}, options(true, true)));
        ASSERT_TRUE(result.hasValue());
        if (duration < 250) {
            EXPECT_EQ(sink->messages(), std::vector<std::string>{"load_children_start"});
            continue;
        }
        EXPECT_EQ(sink->messages(), (std::vector<std::string>{"load_children_start", "load_children_complete"}));
        const auto& data = sink->find("load_children_complete")->data;
        EXPECT_EQ(std::get<std::int64_t>(data.at("durationMS")), 250);
        // The folder holds two files; the breadcrumb carries a range in place of the exact count.
        EXPECT_EQ(std::get<std::string>(data.at("childCountBucket")), "1-9");
        EXPECT_EQ(std::get<std::string>(data.at("sortCriterion")), "name");
        EXPECT_EQ(std::get<std::string>(data.at("sortDirection")), "ascending");
        EXPECT_TRUE(std::get<bool>(data.at("showHiddenFiles")));
        EXPECT_TRUE(data.count("directoryFingerprint"));
    }
}

TEST_F(FileTreeLoaderTest, RefreshReopensOnlyBelowReopenedFoldersAndFollowsChainTails) {
    // x holds several entries, y inside it; chain holds only solo, which holds only inner;
    // gone vanishes.
    dir.write("x/y/a.md", "x");
    dir.write("x/other.md", "x");
    dir.write("chain/solo/inner/b.md", "x");
    dir.write("chain/solo/inner/c.md", "x");
    dir.write("open/z/d.md", "x");
    dir.write("open/more.md", "x");
    dir.write("gone/e.md", "x");

    // Without a previous tree nothing is re-opened, so this gives a fresh root on which the open
    // state is then built by hand.
    auto previous = *platform::runBlocking(
        loader.refreshTree(FileURL(dir.path(), true), nullptr, {}, options(false, false)));
    auto x = child(previous, "x");
    auto y = child(x, "y");
    ASSERT_TRUE(x && !y) << "x is not pre-read: it holds two entries";
    // x gets its children but stays closed. This makes y an open folder inside a closed one, which
    // the refresh must not bring back.
    x->children = load(dir / "x");
    y = child(x, "y");
    ASSERT_TRUE(y);
    y->isExpanded = true; // open inside a collapsed folder
    y->children = load(dir / "x/y");
    auto chain = child(previous, "chain");
    chain->isExpanded = true;
    chain->children = load(dir / "chain");
    auto solo = child(chain, "solo");
    auto inner = child(solo, "inner");
    ASSERT_TRUE(inner) << "solo's chain is pre-read";
    ASSERT_TRUE(inner->children);
    // Neither solo nor the chain's head is marked here, so the refresh has to find out by itself
    // that solo leads to an open folder.
    inner->isExpanded = true; // only the tail of solo's chain was open
    auto open = child(previous, "open");
    open->isExpanded = true;
    open->children = load(dir / "open");
    child(open, "z")->isExpanded = true;
    child(open, "z")->children = load(dir / "open/z");
    auto gone = child(previous, "gone");
    gone->isExpanded = true;
    gone->children = load(dir / "gone");
    previous->isExpanded = false; // the new root is expanded anyway
    // The folder goes after it was marked open, so the old tree names something that the new
    // listing no longer has.
    fs::remove_all(dir / "gone");

    sink->crumbs.clear();
    auto refreshed = *platform::runBlocking(
        loader.refreshTree(FileURL(dir.path(), true), previous, {}, options(false, false)));
    ASSERT_TRUE(refreshed);
    // A refresh builds new nodes and leaves the old root alone; holders of the previous tree do
    // not see it change.
    EXPECT_NE(refreshed, previous);
    EXPECT_TRUE(refreshed->isExpanded);
    EXPECT_EQ(names(*refreshed->children), (std::vector<std::string>{"chain", "open", "x"}));

    auto newX = child(refreshed, "x");
    EXPECT_FALSE(newX->isExpanded);
    // Two conditions keep x unread: it was not open, and its two entries make it no chain to read
    // ahead.
    EXPECT_FALSE(newX->children) << "nothing below a folder that stays closed is read";
    auto newChain = child(refreshed, "chain");
    EXPECT_TRUE(newChain->isExpanded);
    auto newSolo = child(newChain, "solo");
    auto newInner = child(newSolo, "inner");
    ASSERT_TRUE(newSolo && newInner);
    EXPECT_TRUE(newSolo->isExpanded) << "the head of a chain opens with its tail";
    EXPECT_TRUE(newInner->isExpanded);
    ASSERT_TRUE(newInner->children);
    EXPECT_EQ(newInner->children->size(), 2u);
    auto newOpen = child(refreshed, "open");
    EXPECT_TRUE(newOpen->isExpanded);
    auto newZ = child(newOpen, "z");
    ASSERT_TRUE(newZ);
    EXPECT_TRUE(newZ->isExpanded);
    ASSERT_TRUE(newZ->children) << "a re-opened folder is read again";
    EXPECT_EQ(names(*newZ->children), std::vector<std::string>{"d.md"});

    const auto* start = sink->find("refresh_tree_start");
    ASSERT_TRUE(start);
    // chain, open, z, y, inner, gone: y counts although it is not re-opened.
    EXPECT_EQ(std::get<std::string>(start->data.at("expandedCountBucket")), "1-9");
    // The old root had four children: chain, gone, open and x.
    EXPECT_EQ(std::get<std::string>(start->data.at("previousChildCountBucket")), "1-9");
    // No load is tried for the vanished folder, because re-opening goes by the new listing and not
    // by the old set of open folders.
    EXPECT_FALSE(sink->find("load_children_failed"));
}

TEST_F(FileTreeLoaderTest, RefreshOfAVanishedFolderGivesAnExpandedNodeWithoutChildren) {
    auto folder = dir / "vanished";
    // A refresh whose root cannot be read still gives a node; the failure shows in the absent
    // children and the breadcrumbs.
    auto node = *platform::runBlocking(loader.refreshTree(FileURL(folder, true), nullptr, {}, options(false, false)));
    ASSERT_TRUE(node);
    EXPECT_TRUE(node->isExpanded);
    EXPECT_TRUE(node->isDirectory());
    EXPECT_FALSE(node->children);
    EXPECT_EQ(sink->messages(),
              (std::vector<std::string>{"refresh_tree_start", "load_children_start", "load_children_failed"}));

    // A slow refresh reports what it found, and no breadcrumb ever names a path.
    sink->crumbs.clear();
    dir.write("secretname/a.md", "x");
    // The readings nest: the refresh starts at 0, the load within it runs from 0 to 10, and the
    // refresh ends at 300. The load is too quick to be reported, while the refresh lasts 300 ms
    // and is.
    LiveFileTreeLoader timed(ScriptedClock({0, 0, 10, 300}).clock());
    node = *platform::runBlocking(
        timed.refreshTree(FileURL(dir / "secretname", true), nullptr, {}, options(false, false)));
    const auto* complete = sink->find("refresh_tree_complete");
    ASSERT_TRUE(complete);
    EXPECT_EQ(std::get<std::string>(complete->data.at("rootChildCountBucket")), "1-9");
    // No previous tree was given, so there was no open state to restore.
    EXPECT_FALSE(std::get<bool>(complete->data.at("restoredExpandedState")));
    EXPECT_EQ(std::get<std::int64_t>(complete->data.at("durationMS")), 300);
    for (const auto& crumb : sink->crumbs) {
        EXPECT_EQ(crumb.category, "diagnostics.file_tree");
        for (const auto& [key, value] : crumb.data) {
            // Only text values could carry part of a path. The slash is looked for as well, which
            // also catches a path that lacks the folder's name.
            if (const auto* text = std::get_if<std::string>(&value)) {
                EXPECT_EQ(text->find("secretname"), std::string::npos) << key;
                EXPECT_EQ(text->find('/'), std::string::npos) << key;
            }
        }
    }
}

TEST_F(FileTreeLoaderTest, TheTreeNeverListsTheFixedNames) {
    const auto& excluded = FileTreeLoadOptions::defaultExcludedNames();
    // The exact count makes any change to the fixed list show up here, so the number has to change
    // along with it.
    EXPECT_EQ(excluded.size(), 24u);
    EXPECT_TRUE(excluded.count("node_modules"));
}

// --- Many folders at once ---

// Everything a node says, and its children below it, one line per node: two trees are the
// same when their descriptions are.
void describe(const FileNode& node, int depth, std::ostringstream& out) {
    out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << node.url().path() << " dir " << node.isDirectory()
        << " package " << node.isPackage() << " opens " << static_cast<int>(node.openability().value()) << " tags";
    for (const auto& tag : node.fileTags.names()) out << " " << tag;
    // A missing label prints as -1, which keeps it apart from label 0 for no colour.
    out << " label " << node.fileTags.primaryLabelNumber().value_or(-1);
    if (node.cachedModificationDate) out << " modified " << node.cachedModificationDate->time_since_epoch().count();
    if (node.cachedCreationDate) out << " created " << node.cachedCreationDate->time_since_epoch().count();
    if (node.cachedDiskCompactSignature) {
        out << " signature";
        for (const auto& url : *node.cachedDiskCompactSignature) out << " " << url.path();
    }
    out << " expanded " << node.isExpanded << " reload " << node.needsReload;
    // Children that were not read and an empty folder are different states: the one prints
    // "absent", the other "children 0".
    if (!node.children) {
        out << " children absent\n";
        return;
    }
    out << " children " << node.children->size() << "\n";
    for (const auto& child : *node.children) describe(*child, depth + 1, out);
}

std::string describe(const std::vector<FileNode::Ptr>& nodes) {
    std::ostringstream out;
    for (const auto& node : nodes) describe(*node, 0, out);
    return out.str();
}

// A failure becomes text as well, so failed loads can be compared in the same way as trees.
std::string describe(const FileTreeLoadResult& result) {
    if (!result) return "error " + std::to_string(result.error().code);
    return describe(result.value());
}

// A few hundred entries: nested folders, hidden and excluded entries, files the program
// cannot open, tags, links to folders and files, a dangling link, a pipe, empty folders and
// chains of sole subfolders.
void makeMixedTree(const test::TempDir& dir) {
    for (int a = 0; a < 6; ++a) {
        const std::string area = "area " + std::to_string(a) + "/";
        for (int t = 0; t < 5; ++t) {
            const std::string topic = area + "topic " + std::to_string(t) + "/";
            for (const char* name : {"note 1.md", "note 10.md", "note 2.md", ".hidden.md", "pic.png", "archive.zip",
                                     "doc.pdf", "data.json"})
                dir.write(topic + name, "x");
        }
        dir.write(area + ".private/secret.md", "x");
        dir.write(area + "node_modules/m.js", "x");
        // Two files in the last folder end the chain there, so solo, deeper and inside form one
        // chain with inside as its tail.
        dir.write(area + "solo/deeper/inside/leaf.md", "x");
        dir.write(area + "solo/deeper/inside/other.md", "x");
        fs::create_directories(dir / (area + "empty"));
        fs::create_directory_symlink(dir / (area + "topic 0"), dir / (area + "link to topic"));
        fs::create_symlink(dir / (area + "topic 1/note 1.md"), dir / (area + "link.md"));
        // The target is never created, so this link cannot be resolved and has to be described
        // from the link itself.
        fs::create_symlink(dir / "nowhere", dir / (area + "dangling.md"));
    }
    dir.write("readme.md", "x");
    dir.write("tool.exe", "x");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    const std::string tags = "Work,Red";
    ASSERT_EQ(::setxattr((dir / "readme.md").c_str(), "user.xdg.tags", tags.data(), tags.size(), 0), 0);
    ASSERT_EQ(::setxattr((dir / "area 1/topic 2").c_str(), "user.xdg.tags", "Green", 5, 0), 0);
}

// Every folder below `root` (links not followed), parents before their children.
std::vector<fs::path> foldersBelow(const fs::path& root) {
    std::vector<fs::path> folders;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_directory() && !entry.is_symlink()) folders.push_back(entry.path());
    }
    std::sort(folders.begin(), folders.end());
    return folders;
}

// Waits on the main loop (at most a minute) until `condition` holds.
void runUntil(const std::function<bool()>& condition) {
    auto wait = [&]() -> platform::Task<void> {
        while (!condition()) co_await platform::sleepFor(std::chrono::milliseconds(1));
    };
    platform::runBlocking(wait, std::chrono::seconds(60));
}

// Loads started together, their results kept in the order of the folders.
struct LoadsAtOnce {
    // An empty slot means the load has not ended; a load that failed fills its slot with the
    // error.
    std::vector<std::optional<FileTreeLoadResult>> results;
    std::size_t remaining = 0;
};

// The task and the shared pointer are taken by value, so they live in the coroutine for as long as
// the load runs, even after the caller has returned.
platform::Task<void> keepResult(platform::Task<FileTreeLoadResult> load, std::shared_ptr<LoadsAtOnce> loads,
                                std::size_t index) {
    // The result is stored before the count goes down, so whoever sees zero remaining finds every
    // slot filled.
    loads->results[index] = co_await std::move(load);
    --loads->remaining;
}

// Starts the loads of all `folders` before any can finish.
std::shared_ptr<LoadsAtOnce> startLoads(LiveFileTreeLoader& loader, const std::vector<fs::path>& folders,
                                        SortPreference preference, const FileTreeLoadOptions& options) {
    auto loads = std::make_shared<LoadsAtOnce>();
    // Slots and count are set up before the first start, because a load may write to its own slot
    // as soon as it ends. The index ties the result to its folder whatever the order of finishing.
    loads->results.resize(folders.size());
    loads->remaining = folders.size();
    for (std::size_t i = 0; i < folders.size(); ++i) {
        platform::detach(keepResult(loader.loadChildren(FileURL(folders[i], true), preference, options), loads, i),
                         platform::StartMode::Immediately);
    }
    return loads;
}

// Keeps every thread of the shared loader pool busy until let go, so that loads started
// meanwhile wait in its queue.
class LoaderThreadsHeld {
public:
    LoaderThreadsHeld() : state_(std::make_shared<State>()) {
        const std::size_t threads = FileTreeLoadPool::shared().threadCount();
        for (std::size_t i = 0; i < threads; ++i) {
            // The job owns a share of the state. The destructor gives permits without waiting for
            // the threads to wake, so they may still use the mutex when this object is gone.
            FileTreeLoadPool::shared().submit([state = state_] {
                std::unique_lock lock(state->mutex);
                ++state->holding;
                state->changed.notify_all();
                state->changed.wait(lock, [&] { return state->permits > 0; });
                // Each job uses up one permit, so letGo(1) frees exactly one thread although all
                // of them are woken; the others find no permit and go on waiting.
                --state->permits;
                --state->holding;
            });
        }
        std::unique_lock lock(state_->mutex);
        // The wait ends after a minute at the latest, and the answer is kept for held(). Tests
        // assert it, since with a free thread the loads would not stay queued.
        held_ = state_->changed.wait_for(lock, std::chrono::seconds(60), [&] { return state_->holding == threads; });
    }
    // Gives one permit for each thread, which is enough whatever was let go earlier. Permits left
    // over do no harm, as the state belongs to this one object.
    ~LoaderThreadsHeld() { letGo(FileTreeLoadPool::shared().threadCount()); }
    LoaderThreadsHeld(const LoaderThreadsHeld&) = delete;
    LoaderThreadsHeld& operator=(const LoaderThreadsHeld&) = delete;

    // Tells whether all threads were caught during construction; it does not change when some are
    // let go later.
    bool held() const { return held_; }
    // Frees `count` more threads.
    void letGo(std::size_t count) {
        std::lock_guard lock(state_->mutex);
        state_->permits += count;
        state_->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t holding = 0;
        std::size_t permits = 0;
    };
    std::shared_ptr<State> state_;
    bool held_ = false;
};

// Re-opening done by hand, one folder after another, as the rule reads: each folder of the
// set (or whose chain ends in one) is opened with its chain's last folder, which is read when
// it is not loaded yet, and the same is done below it.
void restoreOneByOne(LiveFileTreeLoader& loader, const FileNode::Ptr& node, const std::unordered_set<FileURL>& open,
                     const SortPreference& preference, const FileTreeLoadOptions& options) {
    if (!node->isFolder() || !node->children || node->children->empty()) return;
    for (const auto& child : *node->children) {
        if (!child->isFolder()) continue;
        // Follows the sole subfolders that are already loaded. For "area 2/solo" with its chain
        // read ahead, the tail is "inside".
        FileNode::Ptr tail = child;
        while (auto next = FileNode::singleChildDirectory(*tail)) tail = next;
        // Either end of the chain may be in the set: with only ".../solo/deeper/inside" in it,
        // solo opens too. A folder that matches neither way is skipped with everything below it,
        // even if the set names folders inside.
        if (!open.count(child->url()) && !open.count(tail->url())) continue;
        // Head and tail are marked, and the folders between them are left as they are.
        child->isExpanded = true;
        tail->isExpanded = true;
        // A tail that was read ahead keeps its children. If the load fails, they stay absent while
        // the folder remains marked as expanded.
        if (!tail->children) {
            auto loaded = platform::runBlocking(loader.loadChildren(tail->url(), preference, options));
            if (loaded) tail->children = std::move(loaded).value();
        }
        // Goes on from the tail, since the folders between it and the head hold nothing else.
        restoreOneByOne(loader, tail, open, preference, options);
    }
}

TEST_F(FileTreeLoaderTest, LoadsStartedTogetherGiveTheTreesOfLoadsOneAfterAnother) {
    makeMixedTree(dir);
    const auto folders = foldersBelow(dir.path());
    // The mixed tree gives 72 folders. The check guards the point of the test: there must be far
    // more loads than threads, so that some have to queue.
    ASSERT_GT(folders.size(), 60u);
    struct Case {
        SortPreference preference;
        FileTreeLoadOptions options;
    };
    const Case cases[] = {
        {{SortCriterion::name, SortDirection::ascending, true}, options(false, false)},
        {{SortCriterion::dateModified, SortDirection::descending, false}, options(true, true)},
    };
    for (const auto& c : cases) {
        // The expected texts come from the same loader, one load at a time, before the concurrent
        // ones start; the disk does not change in between.
        std::vector<std::string> oneByOne;
        for (const auto& folder : folders)
            oneByOne.push_back(
                describe(platform::runBlocking(loader.loadChildren(FileURL(folder, true), c.preference, c.options))));
        auto loads = startLoads(loader, folders, c.preference, c.options);
        runUntil([&] { return loads->remaining == 0; });
        for (std::size_t i = 0; i < folders.size(); ++i) {
            ASSERT_TRUE(loads->results[i]) << folders[i];
            EXPECT_EQ(describe(*loads->results[i]), oneByOne[i]) << folders[i];
        }
    }
    // Each load left its own start breadcrumb.
    const auto messages = sink->messages();
    // Two cases, each with one pass alone and one together, give four starts per folder: 4 * 72 =
    // 288.
    EXPECT_EQ(static_cast<std::size_t>(std::count(messages.begin(), messages.end(), "load_children_start")),
              4 * folders.size());
}

TEST_F(FileTreeLoaderTest, RestoringSideBySideOpensWhatRestoringOneByOneOpens) {
    makeMixedTree(dir);
    const SortPreference preference{SortCriterion::name, SortDirection::ascending, true};
    const auto opts = options(true, false);
    const FileURL root(dir.path(), true);

    std::unordered_set<FileURL> everything;
    // The set also holds the node_modules folders. They are not listed, so naming them must have
    // no effect in either way of restoring.
    for (const auto& folder : foldersBelow(dir.path())) everything.insert(FileURL(folder, true));
    // Some open inside closed folders, a chain's last folder alone, a folder that is gone.
    std::unordered_set<FileURL> some{
        FileURL(dir / "area 0", true),         FileURL(dir / "area 0/topic 3", true),
        FileURL(dir / "area 1/topic 2", true), FileURL(dir / "area 2/solo/deeper/inside", true),
        FileURL(dir / "area 2", true),         FileURL(dir / "area 4/.private", true),
        FileURL(dir / "area 5/missing", true)};
    for (const auto* open : {&everything, &some}) {
        // The two trees start from separate loads, because restoring changes nodes in place and
        // shared nodes would hide a difference.
        auto expected = FileNode::make(root, true, false, model::FileOpenability::textEditor);
        expected->children = load(dir.path(), preference, opts);
        restoreOneByOne(loader, expected, *open, preference, opts);

        auto restored = FileNode::make(root, true, false, model::FileOpenability::textEditor);
        restored->children = load(dir.path(), preference, opts);
        platform::runBlocking(loader.restoreExpansion(restored, *open, preference, opts));
        // Just the children are compared. The root's own flags may differ, as a refresh expands
        // its root in any case.
        EXPECT_EQ(describe(*restored->children), describe(*expected->children)) << open->size() << " open";

        // The refresh of the tree as it was left re-opens the same folders.
        auto refreshed = *platform::runBlocking(loader.refreshTree(root, expected, preference, opts));
        ASSERT_TRUE(refreshed && refreshed->children);
        EXPECT_EQ(describe(*refreshed->children), describe(*expected->children)) << open->size() << " open";
    }
}

TEST_F(FileTreeLoaderTest, AFolderRemovedWhileLoadsWaitFailsAsWhenLoadedAlone) {
    makeMixedTree(dir);
    const auto folders = foldersBelow(dir.path());
    const auto opts = options(false, false);
    // Declared outside the block, as the loads finish only after the threads are let go at its
    // end.
    std::shared_ptr<LoadsAtOnce> loads;
    {
        LoaderThreadsHeld held;
        ASSERT_TRUE(held.held());
        loads = startLoads(loader, folders, {}, opts);
        // The loads have been asked for but no thread has read a folder yet, so the queued ones
        // must meet the disk as it is after these changes.
        fs::remove_all(dir / "area 2/topic 3");
        fs::remove_all(dir / "area 3/topic 1");
        dir.write("area 3/topic 1", "now a file");
    }
    runUntil([&] { return loads->remaining == 0; });
    for (std::size_t i = 0; i < folders.size(); ++i) {
        ASSERT_TRUE(loads->results[i]);
        // The comparison loads run now, on the changed disk. They cover the parents that lost an
        // entry as well as the folder that became a file.
        EXPECT_EQ(describe(*loads->results[i]),
                  describe(platform::runBlocking(loader.loadChildren(FileURL(folders[i], true), {}, opts))))
            << folders[i];
        if (folders[i] == dir / "area 2/topic 3") {
            ASSERT_TRUE(loads->results[i]->hasError());
            EXPECT_EQ(loads->results[i]->error().code, ENOENT);
        }
    }
}

TEST_F(FileTreeLoaderTest, AFolderRemovedWhileRestoringIsLeftUnreadAsWhenRestoringOneByOne) {
    makeMixedTree(dir);
    const FileURL root(dir.path(), true);
    const auto opts = options(false, false);
    std::unordered_set<FileURL> everything;
    for (const auto& folder : foldersBelow(dir.path())) everything.insert(FileURL(folder, true));
    auto restored = FileNode::make(root, true, false, model::FileOpenability::textEditor);
    // Both trees are listed before anything is removed, so both still have a node for area 2 and
    // each restore has to cope with its absence.
    restored->children = load(dir.path(), {}, opts);
    auto expected = FileNode::make(root, true, false, model::FileOpenability::textEditor);
    expected->children = load(dir.path(), {}, opts);

    auto finished = std::make_shared<bool>(false);
    // The flag is held by copy, the rest by reference. The closure must outlive the coroutine,
    // which it does because the test waits for the flag before it ends.
    auto restore = [&, finished]() -> platform::Task<void> {
        co_await loader.restoreExpansion(restored, everything, {}, opts);
        *finished = true;
    };
    {
        LoaderThreadsHeld held;
        ASSERT_TRUE(held.held());
        platform::detach(restore, platform::StartMode::Immediately);
        // The areas wait to be read; one of them goes, and a folder of another one.
        fs::remove_all(dir / "area 2");
        fs::remove_all(dir / "area 3/topic 1");
    }
    runUntil([&] { return *finished; });
    // The reference restore runs last, on a disk that already lacks both folders, and so meets the
    // same state as the held loads did.
    restoreOneByOne(loader, expected, everything, {}, opts);
    EXPECT_EQ(describe(*restored->children), describe(*expected->children));
    auto area2 = child(restored, "area 2");
    ASSERT_TRUE(area2);
    // The folder was to be opened and is marked so, although reading it failed; absent children
    // are the sign that nothing was read.
    EXPECT_TRUE(area2->isExpanded);
    EXPECT_FALSE(area2->children);
}

// A refresh of a whole open tree, cancelled or not, outliving the loader that started it.
struct RefreshOutcome {
    bool finished = false;
    bool cancelled = false;
    FileNode::Ptr node;
};

// Turns the three ways a refresh can end (a node, no node, a cancellation) into fields the test
// can look at. The finished flag is set last and in each of these cases, so a waiter does not hang
// on a cancelled refresh.
platform::Task<void> refreshInto(platform::Task<std::optional<FileNode::Ptr>> refresh,
                                 std::shared_ptr<RefreshOutcome> outcome) {
    try {
        auto node = co_await std::move(refresh);
        outcome->node = node ? *node : nullptr;
    } catch (const platform::CancelledError&) {
        outcome->cancelled = true;
    }
    outcome->finished = true;
}

TEST_F(FileTreeLoaderTest, CancellingOrDroppingTheLoaderWhileLoadsRunIsSafe) {
    makeMixedTree(dir);
    const FileURL root(dir.path(), true);
    const auto opts = options(true, true);
    auto previous = FileNode::make(root, true, false, model::FileOpenability::textEditor);
    previous->children = load(dir.path(), {}, opts);
    std::unordered_set<FileURL> everything;
    for (const auto& folder : foldersBelow(dir.path())) everything.insert(FileURL(folder, true));
    // Opens the whole tree first. A refresh of it then has to load many folders, which leaves time
    // to cancel in the middle.
    platform::runBlocking(loader.restoreExpansion(previous, everything, {}, opts));
    const std::string whole = describe(*previous->children);

    enum class Ending { cancelledWhileQueued, cancelledWhileRestoring, loaderDropped };
    // Twelve rounds give each ending four turns, since the timing of the threads differs from
    // round to round.
    for (int round = 0; round < 12; ++round) {
        const auto ending = static_cast<Ending>(round % 3);
        auto outcome = std::make_shared<RefreshOutcome>();
        // A placeholder that is replaced when the refresh starts. It has to exist outside the
        // block, because it is asked whether it finished after the threads are free.
        platform::DetachedTask running(platform::CancellationToken(), std::make_shared<std::atomic<bool>>(true));
        {
            LoaderThreadsHeld held;
            ASSERT_TRUE(held.held());
            // The start breadcrumbs are counted from zero in each round. The round before has
            // ended by now, so none of its crumbs can slip in.
            sink->crumbs.clear();
            // A loader of its own for each round, as the fixture's loader lives too long to be
            // dropped during a refresh.
            auto owner = std::make_unique<LiveFileTreeLoader>();
            running = platform::detach(refreshInto(owner->refreshTree(root, previous, {}, opts), outcome),
                                       platform::StartMode::Immediately);
            owner.reset(); // the loader goes while its refresh runs
            auto loadsStarted = [&] {
                const auto messages = sink->messages();
                return std::count(messages.begin(), messages.end(), "load_children_start");
            };
            if (ending == Ending::cancelledWhileQueued) {
                // The root's listing waits for a thread.
                runUntil([&] { return loadsStarted() == 1; });
                running.cancel();
            } else if (ending == Ending::cancelledWhileRestoring) {
                // One thread reads the root, then the folders below it as the restore asks.
                held.letGo(1);
                // More than one start means the root has been listed and a folder below it asked
                // for, so the cancel comes during the restore.
                runUntil([&] { return loadsStarted() > 1; });
                running.cancel();
            }
        }
        runUntil([&] { return outcome->finished; });
        EXPECT_TRUE(running.isFinished());
        // With every thread held, the root cannot have been read, so this ending must be a
        // cancellation. A cancel during the restore may come too late, and then the complete tree
        // is accepted as well.
        if (ending == Ending::cancelledWhileQueued) {
            EXPECT_TRUE(outcome->cancelled) << round;
        } else if (ending == Ending::loaderDropped || !outcome->cancelled) {
            // Not cancelled, or the cancel came after the last folder was read: all is there.
            ASSERT_TRUE(outcome->node && outcome->node->children) << round;
            EXPECT_EQ(describe(*outcome->node->children), whole);
        }
    }
    // Whatever was cancelled, the threads read folders again.
    EXPECT_EQ(load(dir.path(), {}, opts).size(), previous->children->size());
}

TEST_F(FileTreeLoaderTest, LoaderThreadsServeWaitedForLoadsFirstAndFinishTheirQueueWhenDestroyed) {
    std::vector<std::string> order;
    std::mutex orderMutex;
    // Makes a job that notes its name when it runs. The lock lets the pool's thread write to a
    // list that the test owns.
    auto record = [&](std::string name) {
        return [&, name] {
            std::lock_guard lock(orderMutex);
            order.push_back(name);
        };
    };
    {
        std::mutex gate;
        std::unique_lock closed(gate);
        std::atomic<bool> started{false};
        // A single thread makes the order of the jobs observable.
        FileTreeLoadPool pool(1); // after what its jobs use: it goes first
        EXPECT_EQ(pool.threadCount(), 1u);
        pool.submit([&] {
            started = true;
            std::lock_guard wait(gate);
        });
        // The thread must be inside the first job before the others are submitted; otherwise it
        // could take one of them while the queue is still being filled.
        runUntil([&] { return started.load(); });
        pool.submit(record("batch 1"), FileTreeLoadPool::Priority::batch);
        pool.submit(record("batch 2"), FileTreeLoadPool::Priority::batch);
        pool.submit(record("waited for"), FileTreeLoadPool::Priority::interactive);
        // The gate has to open before the pool is destroyed. The destructor finishes the queue,
        // and the first job would otherwise wait for a lock that is released only afterwards.
        closed.unlock();
        // Destroying the pool runs what is still queued.
    }
    // The interactive job was submitted last and still runs first; jobs of equal priority keep
    // their order of submission.
    EXPECT_EQ(order, (std::vector<std::string>{"waited for", "batch 1", "batch 2"}));

    std::atomic<int> ran{0};
    {
        FileTreeLoadPool pool(3);
        // Far more jobs than threads, so most are still queued when the pool is destroyed at once;
        // a dropped job would leave the count below 200.
        for (int i = 0; i < 200; ++i) pool.submit([&] { ++ran; }, FileTreeLoadPool::Priority::batch);
    }
    EXPECT_EQ(ran.load(), 200);
    EXPECT_GE(FileTreeLoadPool::defaultThreadCount(), 1u);
    EXPECT_LE(FileTreeLoadPool::defaultThreadCount(), 6u);
}

} // namespace

} // namespace fileTreeLoaderTests
