#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/xattr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "filetree/LiveFileTreeLoader.h"
#include "model/DiagnosticsBreadcrumbs.h"
#include "model/NaturalCompare.h"
#include "platform/Async.h"
#include "TestSupport.h"

using namespace penvarro;
using filetree::FileNodeSnapshot;
using filetree::FileTreeLoadOptions;
using filetree::LiveFileTreeLoader;
using model::FileNode;
using model::SortCriterion;
using model::SortDirection;
using model::SortPreference;
using platform::FileURL;
namespace fs = std::filesystem;

namespace {

struct Breadcrumb {
    std::string category;
    std::string message;
    model::BreadcrumbData data;
};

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

class FileTreeLoaderTest : public ::testing::Test {
protected:
    void SetUp() override { model::setDiagnosticsBreadcrumbSink(sink); }
    void TearDown() override { model::setDiagnosticsBreadcrumbSink(nullptr); }

    static FileTreeLoadOptions options(bool hidden, bool unopenable) {
        return {hidden, unopenable, FileTreeLoadOptions::defaultExcludedNames()};
    }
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
    static void setModified(const fs::path& path, long seconds) {
        struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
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
    std::sort(expected.begin(), expected.end(),
              [](const std::string& a, const std::string& b) { return model::naturalCompare(a, b) < 0; });
    SortPreference byName;
    byName.criterion = SortCriterion::name;
    byName.direction = SortDirection::ascending;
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
    auto snapshot = [&](const std::string& name, std::optional<long> created) {
        FileNodeSnapshot s;
        s.url = FileURL(dir / "missing" / name);
        if (created) s.creationDate = Date(std::chrono::seconds(*created));
        return s;
    };
    auto order = [&](SortDirection direction) {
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
        struct statx info {};
        ASSERT_EQ(::statx(AT_FDCWD, node->url().path().c_str(), AT_SYMLINK_NOFOLLOW, STATX_MTIME | STATX_BTIME, &info),
                  0);
        ASSERT_TRUE(node->cachedModificationDate) << node->url();
        EXPECT_EQ(node->cachedModificationDate->time_since_epoch(),
                  std::chrono::seconds(info.stx_mtime.tv_sec) + std::chrono::nanoseconds(info.stx_mtime.tv_nsec));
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
    ASSERT_EQ(::setxattr((dir / "tagged.md").c_str(), "user.xdg.tags", tags.data(), tags.size(), 0), 0);
    ASSERT_EQ(::setxattr((dir / "folder").c_str(), "user.xdg.tags", "Green", 5, 0), 0);
    auto nodes = load(dir.path());
    ASSERT_EQ(names(nodes), (std::vector<std::string>{"folder", "plain.md", "tagged.md"}));
    for (const auto& node : nodes)
        EXPECT_EQ(node->finderTags, model::FinderTagSet::read(node->url().path())) << node->url();
    EXPECT_EQ(nodes[2]->finderTags.names(), (std::vector<std::string>{"Work", "Red", "Blue"}));
    EXPECT_EQ(nodes[2]->finderTags.primaryLabelNumber(), 6);
    EXPECT_EQ(nodes[0]->finderTags.primaryLabelNumber(), 2);
}

TEST_F(FileTreeLoaderTest, PreReadsChainsOfSoleSubfoldersFiveLevelsDeep) {
    // root/one holds a chain of six single folders; a hidden file does not break it.
    dir.write("one/c1/c2/c3/c4/c5/c6/leaf.md", "x");
    dir.write("one/c1/.hidden", "x");
    auto top = load(dir.path() / "one");
    ASSERT_EQ(names(top), std::vector<std::string>{"c1"});
    FileNode::Ptr node = top.front();
    for (int level = 1; level <= 5; ++level) {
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
    fs::create_directory_symlink(".", dir / "box" / "loop");
    ASSERT_EQ(::mkfifo((dir / "box" / "pipe").c_str(), 0600), 0);

    auto nodes = load(dir.path() / "box", {}, options(false, true));
    EXPECT_EQ(names(nodes), (std::vector<std::string>{"linked", "loop", "pipe"}));
    for (const auto& node : nodes) {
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
    fs::create_directory_symlink(dir / "target", dir / "outer/wrap/into");
    auto outer = load(dir.path() / "outer");
    ASSERT_EQ(outer.size(), 1u);
    ASSERT_TRUE(outer.front()->cachedDiskCompactSignature);
    EXPECT_EQ(outer.front()->cachedDiskCompactSignature->size(), 1u);
}

TEST_F(FileTreeLoaderTest, NamesThatAreNotUTF8AreListedByTheirBytes) {
    const std::string odd = "caf\xe9.md";
    dir.write(odd, "x");
    auto nodes = load(dir.path());
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes.front()->url().lastPathComponent(), odd);
}

TEST_F(FileTreeLoaderTest, UnreadableFolderFailsWithItsErrorAndOneBreadcrumb) {
    dir.write("plain.md", "x");
    for (const auto& path : {dir / "gone", dir / "plain.md"}) {
        sink->crumbs.clear();
        auto result = platform::runBlocking(loader.loadChildren(FileURL(path, true), {}, options(false, false)));
        ASSERT_TRUE(result.hasError()) << path;
        EXPECT_EQ(result.error().code, path.filename() == "gone" ? ENOENT : ENOTDIR);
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
    for (int duration : {249, 250}) {
        sink->crumbs.clear();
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

    auto previous = *platform::runBlocking(
        loader.refreshTree(FileURL(dir.path(), true), nullptr, {}, options(false, false)));
    auto x = child(previous, "x");
    auto y = child(x, "y");
    ASSERT_TRUE(x && !y) << "x is not pre-read: it holds two entries";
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
    fs::remove_all(dir / "gone");

    sink->crumbs.clear();
    auto refreshed = *platform::runBlocking(
        loader.refreshTree(FileURL(dir.path(), true), previous, {}, options(false, false)));
    ASSERT_TRUE(refreshed);
    EXPECT_NE(refreshed, previous);
    EXPECT_TRUE(refreshed->isExpanded);
    EXPECT_EQ(names(*refreshed->children), (std::vector<std::string>{"chain", "open", "x"}));

    auto newX = child(refreshed, "x");
    EXPECT_FALSE(newX->isExpanded);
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
    EXPECT_EQ(std::get<std::string>(start->data.at("previousChildCountBucket")), "1-9");
    EXPECT_FALSE(sink->find("load_children_failed"));
}

TEST_F(FileTreeLoaderTest, RefreshOfAVanishedFolderGivesAnExpandedNodeWithoutChildren) {
    auto folder = dir / "vanished";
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
    LiveFileTreeLoader timed(ScriptedClock({0, 0, 10, 300}).clock());
    node = *platform::runBlocking(
        timed.refreshTree(FileURL(dir / "secretname", true), nullptr, {}, options(false, false)));
    const auto* complete = sink->find("refresh_tree_complete");
    ASSERT_TRUE(complete);
    EXPECT_EQ(std::get<std::string>(complete->data.at("rootChildCountBucket")), "1-9");
    EXPECT_FALSE(std::get<bool>(complete->data.at("restoredExpandedState")));
    EXPECT_EQ(std::get<std::int64_t>(complete->data.at("durationMS")), 300);
    for (const auto& crumb : sink->crumbs) {
        EXPECT_EQ(crumb.category, "diagnostics.file_tree");
        for (const auto& [key, value] : crumb.data) {
            if (const auto* text = std::get_if<std::string>(&value)) {
                EXPECT_EQ(text->find("secretname"), std::string::npos) << key;
                EXPECT_EQ(text->find('/'), std::string::npos) << key;
            }
        }
    }
}

TEST_F(FileTreeLoaderTest, UnfilteredOptionsShowEverythingButTheExcludedNames) {
    const auto& unfiltered = FileTreeLoadOptions::unfiltered();
    EXPECT_TRUE(unfiltered.showHiddenFiles);
    EXPECT_TRUE(unfiltered.showUnopenableFiles);
    EXPECT_EQ(unfiltered.excludedNames.size(), 24u);
    EXPECT_TRUE(unfiltered.excludedNames.count("node_modules"));
}

} // namespace
