// The sidebar's file icons: one texture per standardized path, the generic icon for files that
// cannot be read, folders tinted.

#include "sidebar/FileIconCache.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace fileIconCacheTests {

using penvarro::sidebar::FileIconCache;
using penvarro::test::runMainLoopUntil;
using penvarro::test::TempDir;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class FileIconCacheTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // No Gtk::Application is created here, so both GTK and the gtkmm wrapper types have to be
        // set up by hand before a texture is wrapped.
        gtk_init();
        Gtk::init_gtkmm_internals();
    }

    void SetUp() override {
        // Links in the temp folder's path are resolved up front, so that a path built from root_
        // can be compared directly with a cache key.
        root_ = fs::weakly_canonical(dir_.path());
        fs::create_directories(root_ / "sub");
        std::ofstream(root_ / "a.md") << "# A\n";
        std::ofstream(root_ / "b.png") << "not really";
        loaded_ = cache_.signalIconLoaded().connect([this](const std::string& key) { loadedKeys_.insert(key); });
    }

    // Members are destroyed in reverse order, so loadedKeys_ goes before cache_. Disconnecting
    // first keeps the slot from inserting into a set that no longer exists.
    void TearDown() override { loaded_.disconnect(); }

    // Asks for `path` and waits until the cache tells its own icon is in.
    Glib::RefPtr<Gdk::Texture> loaded(const std::string& path, bool tinted) {
        cache_.icon(path, tinted);
        const std::string key = FileIconCache::cacheKey(path);
        EXPECT_TRUE(runMainLoopUntil([&] { return loadedKeys_.contains(key); }, 10s)) << path;
        return cache_.icon(path, tinted);
    }

    TempDir dir_;
    fs::path root_;
    FileIconCache cache_;
    std::set<std::string> loadedKeys_;
    sigc::connection loaded_;
};

} // namespace

TEST_F(FileIconCacheTest, OneTexturePerStandardizedPath) {
    const std::string path = (root_ / "a.md").string();
    auto first = cache_.icon(path, false);
    // The first request already returns a texture of the full icon size, before the main loop has
    // run to deliver the file's own icon.
    ASSERT_TRUE(first);
    EXPECT_EQ(first->get_width(), FileIconCache::iconSize);
    auto own = loaded(path, false);
    EXPECT_TRUE(loadedKeys_.contains(path));
    for (const auto& form :
         {path, (root_ / "." / "a.md").string(), (root_ / "sub" / ".." / "a.md").string(), root_.string() + "//a.md"})
        EXPECT_EQ(cache_.icon(form, false), own) << form;
    // The differently spelled paths above all led to one key, so they added no entries.
    EXPECT_EQ(cache_.entryCount(), 1u);
    EXPECT_GT(cache_.byteSize(), 0u);
}

TEST_F(FileIconCacheTest, TildeIsTheHomeFolder) {
    EXPECT_EQ(FileIconCache::cacheKey("~/notes/../a.md"),
              FileIconCache::cacheKey(std::string(g_get_home_dir()) + "/a.md"));
    EXPECT_EQ(FileIconCache::cacheKey("/x/y/"), "/x/y");
}

TEST_F(FileIconCacheTest, VanishedFileGetsTheGenericIconForGood) {
    const std::string gone = (root_ / "gone.md").string();
    auto generic = cache_.icon(gone, false);
    auto after = loaded(gone, false);
    // Comparing the pointers shows that it is the very same texture. The loaded signal arrives for
    // a missing file too, otherwise loaded() would have timed out.
    EXPECT_EQ(after, generic);
    // The folder stand-in is another icon.
    const std::string goneFolder = (root_ / "gone-folder").string();
    EXPECT_NE(loaded(goneFolder, true), after);
}

TEST_F(FileIconCacheTest, AFolderKeepsTheTintItWasFirstAskedWith) {
    const std::string folder = (root_ / "sub").string();
    auto tinted = loaded(folder, true);
    // The tint is not part of the key, so asking again with false finds the entry that was made
    // with true.
    EXPECT_EQ(cache_.icon(folder, false), tinted);
    // Paths with the same icon share it; a file's icon is another texture.
    EXPECT_EQ(loaded(root_.string(), true), tinted);
    EXPECT_NE(loaded((root_ / "a.md").string(), false), tinted);
}

} // namespace fileIconCacheTests
