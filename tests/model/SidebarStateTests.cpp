/*
 * Checks what the sidebar keeps between runs and how its value types compare. The fixture tests
 * write through SidebarSettings and SidebarPersistence, or plant raw records in a Defaults store,
 * then read back through the same classes. That covers both the round trip and the fallback for
 * records that do not decode. The remaining tests need no fixture: they cover the JSON form and
 * identity of pinned locations, snapshot equality, and the single shared settings object.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "model/PinnedLocation.h"
#include "model/SidebarPersistence.h"
#include "model/SidebarSettings.h"
#include "model/SidebarSnapshot.h"
#include <nlohmann/json.hpp>

namespace sidebarStateTests {

using namespace penvarro::model;
using penvarro::platform::Defaults;
using penvarro::platform::FileURL;

namespace {

// The order of the two members matters: the store's file lies inside the directory, so dir has to
// be built first and, as members are destroyed in reverse, removed last.
class SidebarStateTests : public ::testing::Test {
protected:
    penvarro::test::TempDir dir;
    Defaults defaults{dir / "defaults.json"};

    // Puts the text under the key as raw bytes, past the encoders under test, so a test can plant
    // records that the real save path would not write.
    void storeData(const std::string& key, const std::string& text) {
        defaults.set(key, Defaults::Bytes(text.begin(), text.end()));
    }
    // A missing key gives an empty string here, the same as a record with no bytes; tests that
    // must tell the two apart ask defaults directly.
    std::string storedText(const std::string& key) {
        auto data = defaults.dataForKey(key);
        return data ? std::string(data->begin(), data->end()) : std::string();
    }
    static FileURL url(const std::string& path) { return FileURL(std::filesystem::path(path)); }
    static FileNode::Ptr folder(const std::string& path) {
        return FileNode::make(url(path), true, false, FileOpenability::textEditor);
    }
};

} // namespace

TEST_F(SidebarStateTests, NothingStoredReadsAsDefaults) {
    SidebarSettings settings(defaults);
    EXPECT_TRUE(settings.showHiddenFiles());
    EXPECT_TRUE(settings.showUnopenableFiles());
    EXPECT_EQ(SidebarPersistence::loadSortPreference(url("/any"), defaults), SortPreference{});
    EXPECT_TRUE(SidebarPersistence::loadExpandedDirectories(url("/any"), defaults).empty());
    EXPECT_TRUE(SidebarPersistence::isSectionExpanded(SidebarOutlineItemID::pinnedLocationsSection(), defaults));
    EXPECT_TRUE(SidebarPersistence::isSectionExpanded(SidebarOutlineItemID::browseSection(), defaults));
    // Reading must not write: after every load above, the store still has no key, so a default is
    // not frozen into the file by merely being looked at.
    EXPECT_TRUE(defaults.keys().empty());
}

TEST_F(SidebarStateTests, SettingsRecordReading) {
    struct Case {
        std::string stored;
        bool hidden;
        bool unopenable;
    };
    // In the first row the absent field keeps its default of true. The last three rows are text
    // that does not parse, a field of the wrong type, and valid JSON that is not an object; each
    // reads as true for both.
    const Case cases[] = {
        {R"({"showHiddenFiles": false})", false, true},
        {R"({"showUnopenableFiles": false, "showHiddenFiles": true})", true, false},
        {"not json", true, true},
        {R"({"showHiddenFiles": "no"})", true, true},
        {R"([false])", true, true},
    };
    for (const auto& c : cases) {
        storeData(SidebarSettings::defaultsKey, c.stored);
        // Built anew for each row, after the record is in place, so no value carries over from the
        // row before.
        SidebarSettings settings(defaults);
        EXPECT_EQ(settings.showHiddenFiles(), c.hidden) << c.stored;
        EXPECT_EQ(settings.showUnopenableFiles(), c.unopenable) << c.stored;
    }
}

TEST_F(SidebarStateTests, AssigningTheSameValueRewritesWithoutTellingObservers) {
    SidebarSettings settings(defaults);
    int changes = 0;
    // The getter call in the first lambda is what registers interest in showHiddenFiles; the
    // second lambda runs on a change and counts it.
    penvarro::platform::withObservationTracking([&] { (void)settings.showHiddenFiles(); }, [&] { ++changes; });
    settings.setShowHiddenFiles(true);
    EXPECT_EQ(changes, 0);
    // true was already the value, yet a full record with both fields now exists. Comparing parsed
    // JSON keeps the check independent of spacing and key order.
    EXPECT_EQ(nlohmann::json::parse(storedText("sidebarSettings")),
              nlohmann::json::parse(R"({"showHiddenFiles":true,"showUnopenableFiles":true})"));
    settings.setShowHiddenFiles(false);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(nlohmann::json::parse(storedText("sidebarSettings"))["showHiddenFiles"], false);
    // A second object over the same store shows that the value was written there and not just held
    // in the first object.
    SidebarSettings reloaded(defaults);
    EXPECT_FALSE(reloaded.showHiddenFiles());
}

TEST_F(SidebarStateTests, SortPreferencePerFolder) {
    SortPreference byDate{SortCriterion::dateModified, SortDirection::descending, false};
    // Saved under /r/./a and loaded under /r/a: the key is made from the normalised path, so two
    // spellings of a folder share one record.
    SidebarPersistence::saveSortPreference(byDate, url("/r/./a"), defaults);
    EXPECT_EQ(SidebarPersistence::loadSortPreference(url("/r/a"), defaults), byDate);
    EXPECT_TRUE(defaults.dataForKey("sidebar.sortPreference./r/a"));
    // The criterion "size" does not decode, and the load answers with the default preference
    // instead of throwing.
    storeData("sidebar.sortPreference./r/b", R"({"criterion":"size","direction":"ascending","pinFoldersToTop":true})");
    EXPECT_EQ(SidebarPersistence::loadSortPreference(url("/r/b"), defaults), SortPreference{});
}

TEST_F(SidebarStateTests, ExpandedFolders) {
    auto root = folder("/r");
    root->isExpanded = true;
    auto a = folder("/r/a");
    auto b = folder("/r/a/b");
    b->isExpanded = true;
    auto file = FileNode::make(url("/r/f.md"), false, false, FileOpenability::textEditor);
    // Both a folder and a package. It is marked expanded below so that its absence from the
    // collected paths comes from being a package.
    auto pkg = FileNode::make(url("/r/p.app"), true, true, FileOpenability::external);
    pkg->isExpanded = true;
    a->children = std::vector<FileNode::Ptr>{b};
    root->children = std::vector<FileNode::Ptr>{a, file, pkg};
    std::vector<std::string> paths;
    // One path results from three expanded nodes: the root is not listed, the package is skipped,
    // and /r/a/b is found although its parent /r/a is collapsed. Collapsing a folder therefore
    // keeps the state of those beneath it.
    SidebarPersistence::collectExpandedPaths(*root, *root, paths);
    EXPECT_EQ(paths, std::vector<std::string>{"/r/a/b"});

    // /r/x/.. and /r/. both name /r, so the save and the load have to meet at the same key.
    SidebarPersistence::saveExpandedDirectories(paths, url("/r/x/.."), defaults);
    auto loaded = SidebarPersistence::loadExpandedDirectories(url("/r/."), defaults);
    EXPECT_EQ(loaded, (std::unordered_set<FileURL>{url("/r/a/b")}));

    auto fresh = folder("/r/a/b");
    // Same URL as the folder above but not a folder: a matching path alone must not mark a node as
    // expanded.
    auto freshFile = FileNode::make(url("/r/a/b"), false, false, FileOpenability::textEditor);
    SidebarPersistence::restoreExpandedState({fresh, freshFile}, loaded);
    EXPECT_TRUE(fresh->isExpanded);
    EXPECT_FALSE(freshFile->isExpanded);

    // Saving an empty list removes the key, so folders with nothing expanded leave no entry
    // behind.
    SidebarPersistence::saveExpandedDirectories({}, url("/r"), defaults);
    EXPECT_FALSE(defaults.objectForKey("sidebar.expandedDirs./r"));

    // One element that is not a string discards the whole list, the valid "/q/a" included.
    defaults.set("sidebar.expandedDirs./q", nlohmann::json::array({"/q/a", 3}));
    EXPECT_TRUE(SidebarPersistence::loadExpandedDirectories(url("/q"), defaults).empty());
}

TEST_F(SidebarStateTests, PathsThatAreNotUTF8AreLeftOutAndDoNotBreakTheStore) {
    // The byte FF cannot occur in UTF-8, and JSON text must be UTF-8. Only the bad path is
    // dropped; its neighbour is still saved.
    SidebarPersistence::saveExpandedDirectories({"/r/ok", "/r/bad\xff"}, url("/r"), defaults);
    EXPECT_EQ(SidebarPersistence::loadExpandedDirectories(url("/r"), defaults),
              (std::unordered_set<FileURL>{url("/r/ok")}));
    // Here the folder's own path is not UTF-8, and that path is part of the key, so the whole save
    // has to be passed over.
    SidebarPersistence::saveExpandedDirectories({"/q\xfe/a"}, url("/q\xfe"), defaults);
    SidebarPersistence::saveSortPreference({SortCriterion::extension, SortDirection::ascending, true}, url("/z\xff"),
                                           defaults);
    EXPECT_EQ(SidebarPersistence::loadSortPreference(url("/z\xff"), defaults), SortPreference{});
    // The store still takes ordinary writes.
    SidebarPersistence::saveSortPreference({SortCriterion::extension, SortDirection::ascending, true}, url("/z"),
                                           defaults);
    EXPECT_EQ(SidebarPersistence::loadSortPreference(url("/z"), defaults).criterion, SortCriterion::extension);
}

TEST_F(SidebarStateTests, SectionKeys) {
    EXPECT_EQ(SidebarPersistence::sectionExpandedKey(SidebarOutlineItemID::pinnedLocationsSection()),
              "sidebar.section.pinnedLocations.expanded");
    // The stored key says currentLocation, not browse. Changing it would leave states saved under
    // the old key unread.
    EXPECT_EQ(SidebarPersistence::sectionExpandedKey(SidebarOutlineItemID::browseSection()),
              "sidebar.section.currentLocation.expanded");
    // Pinned locations and file nodes are not sections; they all fall to one shared "unknown" key,
    // so the key is of no use for telling them apart.
    EXPECT_EQ(SidebarPersistence::sectionExpandedKey(SidebarOutlineItemID::pinnedLocation(UUID::random())),
              "sidebar.section.unknown.expanded");
    EXPECT_EQ(SidebarPersistence::sectionExpandedKey(SidebarOutlineItemID::fileNode(url("/a"))),
              "sidebar.section.unknown.expanded");
    defaults.set("sidebar.section.pinnedLocations.expanded", false);
    // A string is not a boolean, so this section reads as expanded, the same as with nothing
    // stored.
    defaults.set("sidebar.section.currentLocation.expanded", "no");
    EXPECT_FALSE(SidebarPersistence::isSectionExpanded(SidebarOutlineItemID::pinnedLocationsSection(), defaults));
    EXPECT_TRUE(SidebarPersistence::isSectionExpanded(SidebarOutlineItemID::browseSection(), defaults));
}

TEST(PinnedLocationTests, IdentityAndStoredForm) {
    auto id = UUID::random();
    PinnedLocation a{id, "Notes", {1, 2, 3, 250}, "/home/u/Notes", 2};
    PinnedLocation b{id, "Other", {}, "/elsewhere", 9};
    // Every field but the id differs, so equality and hash rest on the id alone. Comparing two
    // locations thus says nothing about their contents, which is why the decoded fields are
    // checked one by one below.
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<PinnedLocation>()(a), std::hash<PinnedLocation>()(b));

    auto text = PinnedLocation::encodeList({a});
    // Key order is part of the expected text. In the Base64, bytes 1, 2, 3 give "AQID"; 250 is
    // 0xFA, which splits into 62 and 32, giving "+g" and two padding signs.
    EXPECT_EQ(text, "[{\"id\":\"" + id.string() +
                        "\",\"name\":\"Notes\",\"bookmarkData\":\"AQID+g==\",\"lastKnownPath\":\"/home/u/Notes\","
                        "\"sortOrder\":2}]");
    auto decoded = PinnedLocation::decodeList(text);
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0].name, "Notes");
    EXPECT_EQ(decoded[0].bookmarkData, (PinnedLocation::Bytes{1, 2, 3, 250}));
    EXPECT_EQ(decoded[0].sortOrder, 2);

    // Dumping and parsing gives a fresh valid record; most cases below start from one, so that a
    // single broken field explains the failure.
    auto json = nlohmann::json::parse(a.toJSON().dump());
    json.erase("sortOrder");
    EXPECT_THROW(PinnedLocation::fromJSON(json), DecodingError);
    json = nlohmann::json::parse(a.toJSON().dump());
    json["name"] = 5;
    EXPECT_THROW(PinnedLocation::fromJSON(json), DecodingError);
    // Bookmark data that is not Base64 (padding inside the text, or too much of it) fails.
    for (const char* bad : {"AB=C", "A===", "AQID+g=", "AQ ID"}) {
        json = nlohmann::json::parse(a.toJSON().dump());
        json["bookmarkData"] = bad;
        EXPECT_THROW(PinnedLocation::fromJSON(json), DecodingError) << bad;
    }
    // json still holds the record from the loop's last pass, wrong in bookmarkData only, so
    // replacing that field makes it valid again.
    json["bookmarkData"] = "";
    EXPECT_TRUE(PinnedLocation::fromJSON(json).bookmarkData.empty());
    json["bookmarkData"] = "AQ==";
    EXPECT_EQ(PinnedLocation::fromJSON(json).bookmarkData, (PinnedLocation::Bytes{1}));
    // A sort order beyond the integer range fails rather than wrapping around.
    json = nlohmann::json::parse(a.toJSON().dump());
    // This is 2^64 - 1, which a plain conversion to a signed 64-bit integer would turn into -1.
    json["sortOrder"] = std::uint64_t{18446744073709551615u};
    EXPECT_THROW(PinnedLocation::fromJSON(json), DecodingError);
    json["sortOrder"] = 3.5;
    EXPECT_THROW(PinnedLocation::fromJSON(json), DecodingError);
    // A number written with a fraction point is accepted if its value is whole: 3.0 reads as 3,
    // while 3.5 above is refused.
    json["sortOrder"] = 3.0;
    EXPECT_EQ(PinnedLocation::fromJSON(json).sortOrder, 3);
    json = nlohmann::json::parse(a.toJSON().dump());
    json["id"] = "not-a-uuid";
    EXPECT_THROW(PinnedLocation::fromJSON(json), DecodingError);
    json = nlohmann::json::parse(a.toJSON().dump());
    json["id"] = "0f8fad5b-d9cb-469f-a165-70867728950e";
    // Lower-case ids are accepted but come back in upper case, so compare ids as UUIDs and not by
    // their stored text.
    EXPECT_EQ(PinnedLocation::fromJSON(json).id.string(), "0F8FAD5B-D9CB-469F-A165-70867728950E");

    PinnedLocation odd{UUID::random(), "bad\xff", {}, "/p\xfe", 0};
    auto oddList = PinnedLocation::decodeList(PinnedLocation::encodeList({odd}));
    ASSERT_EQ(oddList.size(), 1u);
    // The stray byte was replaced by U+FFFD, which is EF BF BD in UTF-8, so one odd name does not
    // cost the list its entry.
    EXPECT_EQ(oddList[0].name, "bad\xef\xbf\xbd");
}

TEST(SidebarSnapshotTests, Equality) {
    auto a = UUID::random();
    auto b = UUID::random();
    EXPECT_NE(SidebarSnapshot{SidebarSnapshot::Tree{a}}, SidebarSnapshot{SidebarSnapshot::Tree{b}});
    EXPECT_EQ(SidebarSnapshot{SidebarSnapshot::Tree{a}}, SidebarSnapshot{SidebarSnapshot::Tree{a}});
    EXPECT_EQ(SidebarSnapshot::root(), SidebarSnapshot::root());
    EXPECT_NE(SidebarSnapshot::root(), SidebarSnapshot{SidebarSnapshot::Tree{a}});
    auto folder = FileURL(std::filesystem::path("/r/a"));
    EXPECT_EQ(SidebarSnapshot{SidebarSnapshot::RootWithCurrent{folder}},
              SidebarSnapshot{SidebarSnapshot::RootWithCurrent{folder}});
    EXPECT_NE(SidebarSnapshot{SidebarSnapshot::RootWithCurrent{folder}}, SidebarSnapshot::root());
    EXPECT_NE(SidebarSnapshot{SidebarSnapshot::RootWithCurrent{folder}},
              SidebarSnapshot{SidebarSnapshot::RootWithCurrent{FileURL(std::filesystem::path("/r/b"))}});
    // The same folder written with and without a trailing separator: two different URLs.
    EXPECT_NE(SidebarSnapshot{SidebarSnapshot::RootWithCurrent{FileURL(std::filesystem::path("/r/a/"))}},
              SidebarSnapshot{SidebarSnapshot::RootWithCurrent{folder}});
    // "." components are normalised away before comparing, whereas the trailing separator counts.
    EXPECT_EQ(SidebarSnapshot{SidebarSnapshot::RootWithCurrent{FileURL(std::filesystem::path("/r/a/"))}},
              SidebarSnapshot{SidebarSnapshot::RootWithCurrent{FileURL(std::filesystem::path("/r/./a/"))}});
}

TEST(SharedSettingsTests, OneInstanceEach) {
    EXPECT_EQ(&SidebarSettings::shared(), &SidebarSettings::shared());
    // Holds only while nothing earlier in the process has switched the shared object to false, so
    // other tests should build their own settings over a temporary store.
    EXPECT_TRUE(SidebarSettings::shared().showHiddenFiles());
}

} // namespace sidebarStateTests
