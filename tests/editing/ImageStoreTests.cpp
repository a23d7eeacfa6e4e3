/*
 * Checks where an inserted or pasted image is stored, which file name it gets and which path is
 * written into the Markdown. Settings choose a folder rule, PL when a pin holds the document and
 * TL otherwise; templates are expanded, the folder is created if needed, a free name is found, and
 * the result is turned into an escaped link path. Some tests call these steps one at a time, and
 * others run the whole way through storeBlocking. A fixed local time keeps dated names
 * predictable, and scratch folders let the tests look for overwritten files, leftovers and writes
 * through links.
 */
#include <gtest/gtest.h>

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "editing/ImageStore.h"
#include "platform/Log.h"
#include "TestSupport.h"

namespace imageStoreTests {

using namespace penvarro;
using editing::ImageStore;
using editing::ImageStoreError;
using Kind = editing::ImageStoreError::Kind;
using model::ImageSettings;
using model::PLOnInsertOption;
using model::TLOnInsertOption;
using platform::FileURL;

namespace {

// 5 March 2024, 09:08:07 local time.
ImageStore::TimePoint marchFifth() {
    // The time is built in the local zone because the expected names and folders spell out local
    // time. A fixed UTC value would make 09:08:07 come out differently from one machine to the
    // next.
    GDateTime* dt = g_date_time_new_local(2024, 3, 5, 9, 8, 7);
    const auto seconds = g_date_time_to_unix(dt);
    g_date_time_unref(dt);
    return ImageStore::TimePoint(std::chrono::seconds(seconds));
}

FileURL folder(const std::string& path) {
    return FileURL(std::filesystem::path(path), true);
}

std::vector<std::string> namesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before anyone compares
    // them with a list.
    std::sort(names.begin(), names.end());
    return names;
}

// Runs the asynchronous store to its end and hands back the outcome. The time is fixed, so every
// unnamed image stored through here asks for the same Pasted- name, and repeated stores into one
// folder have to be told apart by their suffix.
editing::ImageStoreOutcome storeBlocking(std::string data, std::optional<std::string> name, FileURL document,
                                         editing::PinnedFolders pins, ImageSettings::Snapshot settings) {
    return platform::runBlocking(ImageStore::store(std::move(data), std::move(name), std::move(document),
                                                   std::move(pins), settings, marchFifth()));
}

} // namespace

TEST(ImageTemplate, ExpansionTable) {
    const auto date = marchFifth();
    const FileURL doc("/n/Plan.md");
    const std::optional<FileURL> pin = folder("/p");
    struct Case {
        std::string pathTemplate;
        bool withPin;
        std::string expected;
    };
    // Expansion only replaces text. Without a pin ${plroot} becomes empty, so "${plroot}/img"
    // turns into "/img". Unknown placeholders, a leading tilde and text that lacks the exact
    // ${...} form stay as they are; whether the result is usable is decided later, by
    // destinationFolder.
    const std::vector<Case> table = {
        {"${plroot}/assets/", true, "/p/assets/"},
        {"${plroot}/img", false, "/img"},
        {"${mddir}/${notename}-${date}", false, "/n/Plan-2024-03-05"},
        {"/shots/${datetime}", false, "/shots/2024-03-05_090807"},
        {"${mddir}/${other}/${notename}", true, "/n/${other}/Plan"},
        {"~/Pictures", false, "~/Pictures"},
        {"${date}${date}", false, "2024-03-052024-03-05"},
        {"$plroot/{mddir}", false, "$plroot/{mddir}"},
    };
    for (const auto& c : table) {
        EXPECT_EQ(ImageStore::expandPathTemplate(c.pathTemplate, c.withPin ? pin : std::nullopt, doc, date), c.expected)
            << c.pathTemplate;
    }
}

TEST(ImageTemplate, CustomFolders) {
    const auto date = marchFifth();
    const FileURL doc("/n/sub/Plan.md");
    struct Case {
        std::string pathTemplate;
        std::optional<std::string> expected; // nullopt: invalidCustomPath
    };
    // After expansion the template is trimmed, must be absolute, and has its dot segments folded:
    // for a document in /n/sub, "${mddir}/../shared/./img" gives /n/shared/img. A tilde is not
    // expanded, so "~/Pictures" counts as relative and is refused. "${plroot}/img" without a pin
    // passes, because "/img" is absolute.
    const std::vector<Case> table = {
        {"  /tmp/imgs \t", "/tmp/imgs"},
        {"${mddir}/../shared/./img", "/n/shared/img"},
        {"${mddir}/${notename}-${date}", "/n/sub/Plan-2024-03-05"},
        {"${plroot}/img", "/img"},
        {"~/Pictures", std::nullopt},
        {"images", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"./x", std::nullopt},
    };
    for (const auto& c : table) {
        ImageSettings::Snapshot settings;
        settings.tlOnInsert = TLOnInsertOption::custom;
        settings.tlCustomPath = c.pathTemplate;
        // A fresh capture for each case keeps a line logged for an earlier template from
        // satisfying the check for this one.
        platform::LogCapture capture;
        auto result = ImageStore::destinationFolder(doc, std::nullopt, settings, false, date);
        if (c.expected) {
            ASSERT_TRUE(result.hasValue()) << c.pathTemplate;
            EXPECT_EQ(result->path(), *c.expected) << c.pathTemplate;
        } else {
            ASSERT_TRUE(result.hasError()) << c.pathTemplate;
            EXPECT_EQ(result.error().kind, Kind::invalidCustomPath);
            EXPECT_TRUE(capture.contains(platform::LogLevel::Error,
                                         "custom TL template did not yield an absolute path: " + c.pathTemplate))
                << c.pathTemplate;
        }
    }
    // The PL rule with its own template and line.
    ImageSettings::Snapshot settings;
    settings.plOnInsert = PLOnInsertOption::custom;
    settings.plCustomPath = "relative/${notename}";
    platform::LogCapture capture;
    // Passing a pin switches to the PL rule, so the TL settings play no part and the log line
    // names the PL template. The line quotes the template as typed, with its placeholder
    // unexpanded.
    auto result = ImageStore::destinationFolder(doc, folder("/n"), settings, false, date);
    ASSERT_TRUE(result.hasError());
    EXPECT_TRUE(capture.contains("custom PL template did not yield an absolute path: relative/${notename}"));
    settings.plCustomPath = "${plroot}/media/${notename}";
    EXPECT_EQ(ImageStore::destinationFolder(doc, folder("/n"), settings, false, date)->path(), "/n/media/Plan");
}

// Each row sets at most the rules it is about, and an empty pl or tl leaves the snapshot's default
// in force. The pin argument alone decides which rule applies, so the last row ignores its PL
// choice and lands in the TL default, /a/b/assets.
TEST(ImageStore, RuleTable) {
    const auto date = marchFifth();
    const std::optional<FileURL> pin = folder("/p");
    struct Case {
        const char* what;
        std::string document;
        bool pinned;
        std::optional<PLOnInsertOption> pl;
        std::optional<TLOnInsertOption> tl;
        // Tells whether the image came with a file name. Under keep-original a named image is left
        // where it is, reported as skipCopy, but a pasted one has no original to point to and goes
        // to the assets folder instead.
        bool named;
        std::optional<std::string> expected; // nullopt: skipCopy
    };
    // A note's own folder swaps only the last extension for ".assets", so "a.b.md" gives
    // "a.b.assets".
    const std::vector<Case> table = {
        {"pl-assets", "/p/sub/doc.md", true, PLOnInsertOption::plAssets, {}, true, "/p/assets"},
        {"pl-attachments", "/p/sub/doc.md", true, PLOnInsertOption::plAttachments, {}, true, "/p/attachments"},
        {"PL mddir-assets", "/p/sub/doc.md", true, PLOnInsertOption::mdDirAssets, {}, true, "/p/sub/assets"},
        {"PL mddir-note-assets",
         "/p/sub/Plan.md",
         true,
         PLOnInsertOption::mdDirNoteAssets,
         {},
         true,
         "/p/sub/Plan.assets"},
        {"PL keep-original named", "/p/doc.md", true, PLOnInsertOption::keepOriginal, {}, true, std::nullopt},
        {"PL keep-original pasted", "/p/sub/doc.md", true, PLOnInsertOption::keepOriginal, {}, false, "/p/assets"},
        {"TL mddir-assets", "/a/b/doc.md", false, {}, TLOnInsertOption::mdDirAssets, true, "/a/b/assets"},
        {"TL mddir-note-assets", "/a/b/a.b.md", false, {}, TLOnInsertOption::mdDirNoteAssets, true, "/a/b/a.b.assets"},
        {"TL keep-original named", "/a/b/doc.md", false, {}, TLOnInsertOption::keepOriginal, true, std::nullopt},
        {"TL keep-original pasted", "/a/b/doc.md", false, {}, TLOnInsertOption::keepOriginal, false, "/a/b/assets"},
        // Outside every pin the TL rule holds, whatever the PL rule says.
        {"TL rule outside pins", "/a/b/doc.md", false, PLOnInsertOption::plAttachments, {}, true, "/a/b/assets"},
    };
    for (const auto& c : table) {
        ImageSettings::Snapshot settings;
        if (c.pl) settings.plOnInsert = *c.pl;
        if (c.tl) settings.tlOnInsert = *c.tl;
        auto result = ImageStore::destinationFolder(FileURL(c.document), c.pinned ? pin : std::nullopt, settings,
                                                    c.named, date);
        if (c.expected) {
            ASSERT_TRUE(result.hasValue()) << c.what;
            EXPECT_EQ(result->path(), *c.expected) << c.what;
        } else {
            ASSERT_TRUE(result.hasError()) << c.what;
            EXPECT_EQ(result.error().kind, Kind::skipCopy) << c.what;
        }
    }
}

TEST(ImageStore, StoresByThePinThatHoldsTheDocument) {
    test::TempDir dir;
    dir.write("p/sub/doc.md", "");
    dir.write("a/b/doc.md", "");
    const editing::PinnedFolders pins = {(dir / "elsewhere").string(), (dir / "p").string()};

    ImageSettings::Snapshot settings; // pl-assets, mddir-assets, relative
    // The payloads are plain text and not pictures: the store writes the bytes it is given, which
    // lets the test recognise each file by its content.
    auto pinned = storeBlocking("PNG1", "x y.png", FileURL(dir / "p/sub/doc.md"), pins, settings);
    ASSERT_TRUE(pinned.hasValue()) << pinned.error();
    EXPECT_EQ(pinned->absoluteURL, FileURL(dir / "p/assets/x y.png"));
    // The link is relative to the document's folder, so from p/sub to p/assets it climbs one
    // level. The space is escaped in the link only; the file on disk keeps it.
    EXPECT_EQ(pinned->markdownPath, "../assets/x%20y.png");
    EXPECT_EQ(test::readFile(dir / "p/assets/x y.png"), "PNG1");

    // The pins are the same but none holds this document, so the TL rule puts the image beside it.
    auto loose = storeBlocking("PNG2", "x y.png", FileURL(dir / "a/b/doc.md"), pins, settings);
    ASSERT_TRUE(loose.hasValue()) << loose.error();
    EXPECT_EQ(loose->absoluteURL, FileURL(dir / "a/b/assets/x y.png"));
    EXPECT_EQ(loose->markdownPath, "assets/x%20y.png");

    settings.useRelativePath = false;
    auto absolute = storeBlocking("PNG3", "shot (1).png", FileURL(dir / "p/sub/doc.md"), pins, settings);
    ASSERT_TRUE(absolute.hasValue());
    EXPECT_EQ(absolute->markdownPath, ImageStore::escapeMarkdownPath((dir / "p/assets/shot (1).png").string()));
    // Parentheses are escaped as well as spaces, because a bare closing one could end a Markdown
    // link target early.
    EXPECT_NE(absolute->markdownPath.find("shot%20%281%29.png"), std::string::npos);

    // A second image of the same name never replaces the first.
    auto again = storeBlocking("PNG4", "x y.png", FileURL(dir / "p/sub/doc.md"), pins, settings);
    ASSERT_TRUE(again.hasValue());
    EXPECT_EQ(again->absoluteURL, FileURL(dir / "p/assets/x y-1.png"));
    EXPECT_EQ(test::readFile(dir / "p/assets/x y.png"), "PNG1");

    // Paste: the Pasted- name in the rule's folder, also under keep-original.
    settings.plOnInsert = PLOnInsertOption::keepOriginal;
    // Without a name there is no original to keep, so keep-original still stores the image. The
    // next call has a name and must write nothing.
    auto pasted = storeBlocking("PNG5", std::nullopt, FileURL(dir / "p/sub/doc.md"), pins, settings);
    ASSERT_TRUE(pasted.hasValue());
    EXPECT_EQ(pasted->absoluteURL, FileURL(dir / "p/assets/Pasted-20240305-090807.png"));
    auto skipped = storeBlocking("PNG6", "shot.png", FileURL(dir / "p/sub/doc.md"), pins, settings);
    ASSERT_TRUE(skipped.hasError());
    EXPECT_EQ(skipped.error().kind, Kind::skipCopy);
    EXPECT_FALSE(std::filesystem::exists(dir / "p/assets/shot.png"));

    // An untitled document has nowhere to store beside.
    auto untitled = storeBlocking("PNG7", "u.png", FileURL(), pins, settings);
    // The document is checked even though the image has a usable name, since both the folder and
    // the relative link are worked out from the document's path.
    ASSERT_TRUE(untitled.hasError());
    EXPECT_EQ(untitled.error().kind, Kind::noDocumentURL);

    // No temporary files are left behind.
    for (const auto& name : namesIn(dir / "p/assets"))
        EXPECT_EQ(name.find(".penvarro-image-"), std::string::npos) << name;
}

TEST(ImageStore, SuggestedNamesKeepOnlyTheirLastComponent) {
    test::TempDir dir;
    dir.write("a/doc.md", "");
    ImageSettings::Snapshot settings;
    // A suggested name may come with folders or be no name at all. Only the part after the last
    // slash counts, and when that is empty, a dot name or holds a NUL, the Pasted- name takes its
    // place. These share one time and one folder, so the suffix grows from row to row.
    const std::vector<std::pair<std::string, std::string>> table = {
        {"../../escape.png", "escape.png"},
        {"/etc/cron.d/job.png", "job.png"},
        {"web/path/", "Pasted-20240305-090807.png"},
        {"..", "Pasted-20240305-090807-1.png"},
        {".", "Pasted-20240305-090807-2.png"},
        {"", "Pasted-20240305-090807-3.png"},
        {std::string("bad\0name.png", 12), "Pasted-20240305-090807-4.png"},
    };
    for (const auto& [suggested, stored] : table) {
        auto result = storeBlocking("D", suggested, FileURL(dir / "a/doc.md"), {}, settings);
        ASSERT_TRUE(result.hasValue()) << suggested;
        EXPECT_EQ(result->absoluteURL, FileURL(dir / "a/assets" / stored)) << suggested;
    }
    // This is where "../../escape.png" would land if it were joined to a/assets unchanged.
    EXPECT_FALSE(std::filesystem::exists(dir / "escape.png"));
}

TEST(ImageStore, UniqueNames) {
    test::TempDir dir;
    const FileURL f(dir.path());
    // The number goes before the last extension, so "photo.tar.gz" becomes "photo.tar-1.gz". A
    // name without a dot gets it at the end, and ".png" counts as an extension with nothing before
    // it, giving "-1.png".
    const std::vector<std::pair<std::string, std::string>> table = {
        {"shot.png", "shot-1.png"},
        {"README", "README-1"},
        {"photo.tar.gz", "photo.tar-1.gz"},
        {".png", "-1.png"},
    };
    // The name the store gives `name` in the folder (empty: it stored nothing).
    const auto storedName = [&](const std::string& name) -> std::string {
        auto written = ImageStore::writeImage("D", name, f);
        return written.hasValue() ? written->lastPathComponent() : std::string();
    };
    for (const auto& [name, next] : table) {
        // The first store gets the name itself, and the second finds it taken and moves on to the
        // next.
        EXPECT_EQ(storedName(name), name);
        EXPECT_EQ(storedName(name), next);
    }
    EXPECT_EQ(storedName("shot.png"), "shot-2.png");
    // A folder or a dangling link takes the name as much as a file.
    std::filesystem::create_directories(dir / "img.png");
    std::filesystem::create_symlink(dir / "nowhere", dir / "img-1.png");
    // The plain name is a folder and "-1" is a dangling link, so the first free name is "-2". An
    // existence test that follows links would take "-1" for free.
    EXPECT_EQ(storedName("img.png"), "img-2.png");
    EXPECT_FALSE(std::filesystem::exists(dir / "nowhere")) << "nothing is written through the link";
    // With img.png, -1 and -2 already taken, this fills every suffix up to 999. The store then
    // gives up with noUniqueFilename and does not go on to 1000.
    for (int n = 3; n <= 999; ++n) dir.write("img-" + std::to_string(n) + ".png", "");
    auto written = ImageStore::writeImage("D", "img.png", f);
    ASSERT_TRUE(written.hasError());
    EXPECT_EQ(written.error().kind, Kind::noUniqueFilename);
    for (const auto& name : namesIn(dir.path())) EXPECT_EQ(name.find(".penvarro-image-"), std::string::npos) << name;
}

TEST(ImageStore, ConcurrentStoresOfOneNameKeepBoth) {
    test::TempDir dir;
    // The folder does not exist yet, so in the first round the two writers may also compete to
    // create it.
    const FileURL f(dir / "assets");
    for (int round = 0; round < 20; ++round) {
        // A new name for each round makes both threads compete for the plain name again, not for a
        // later suffix.
        const std::string name = "same" + std::to_string(round) + ".png";
        std::optional<platform::Result<FileURL, ImageStoreError>> a, b;
        std::thread t1([&] { a = ImageStore::writeImage("first", name, f); });
        std::thread t2([&] { b = ImageStore::writeImage("second", name, f); });
        t1.join();
        t2.join();
        ASSERT_TRUE(a->hasValue() && b->hasValue());
        EXPECT_NE(**a, **b);
        // Either thread may get the plain name, so the contents are compared as a set. Had one
        // write replaced the other, the set would hold a single entry.
        std::set<std::string> contents = {test::readFile((*a)->fsPath()), test::readFile((*b)->fsPath())};
        EXPECT_EQ(contents, (std::set<std::string>{"first", "second"}));
    }
}

TEST(ImageStore, WriteFailuresReportTheErrorAndLeaveNothing) {
    // Permission bits do not stop root, so the writes below would succeed and the expected EACCES
    // would not come.
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    test::TempDir dir;
    dir.write("ro/doc.md", "");
    dir.write("ro/assets/existing.png", "OLD");
    // Read and execute without write lets the folder be entered and listed, while creating a file
    // in it fails.
    std::filesystem::permissions(dir / "ro/assets",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    std::filesystem::permissions(dir / "ro", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    ImageSettings::Snapshot settings;

    platform::LogCapture capture;
    // The assets folder already exists, so creating it is no obstacle and the failure comes from
    // writing the file. The old file and the folder listing must be unchanged afterwards, with no
    // temporary file left.
    auto write = storeBlocking("NEW", "existing.png", FileURL(dir / "ro/doc.md"), {}, settings);
    ASSERT_TRUE(write.hasError());
    EXPECT_EQ(write.error().kind, Kind::writeFailed);
    EXPECT_EQ(write.error().code, EACCES);
    EXPECT_TRUE(capture.contains(platform::LogLevel::Error, "write image failed: "));
    EXPECT_EQ(test::readFile(dir / "ro/assets/existing.png"), "OLD");
    EXPECT_EQ(namesIn(dir / "ro/assets"), std::vector<std::string>{"existing.png"});

    // This rule needs a new folder, ro/doc.assets, so the failure now comes one step earlier, when
    // the folder is made inside the read-only ro.
    settings.tlOnInsert = TLOnInsertOption::mdDirNoteAssets;
    auto mkdir = storeBlocking("NEW", "a.png", FileURL(dir / "ro/doc.md"), {}, settings);
    ASSERT_TRUE(mkdir.hasError());
    EXPECT_EQ(mkdir.error().kind, Kind::directoryCreationFailed);
    EXPECT_EQ(mkdir.error().code, EACCES);
    EXPECT_TRUE(capture.contains(platform::LogLevel::Error, "create assets directory failed: "));
    EXPECT_NE(mkdir.error().description().find("directoryCreationFailed("), std::string::npos);
    // Deleting entries needs write permission on the folder that holds them, so both folders get
    // it back before the scratch folder goes out of scope.
    std::filesystem::permissions(dir / "ro", std::filesystem::perms::owner_all);
    std::filesystem::permissions(dir / "ro/assets", std::filesystem::perms::owner_all);
}

TEST(ImageStore, WrittenFilesGetTheUsualMode) {
    test::TempDir dir;
    // The umask belongs to the whole process. It is set to a known value for this one write and
    // put back before any check can leave the test.
    const mode_t old = ::umask(022);
    auto written = ImageStore::writeImage("D", "m.png", FileURL(dir.path()));
    ::umask(old);
    ASSERT_TRUE(written.hasValue());
    struct stat st {};
    ASSERT_EQ(::stat(written->path().c_str(), &st), 0);
    // An ordinary new file gets 0666 without the umask bits, here 0666 & ~022 = 0644. The 0777
    // mask drops the file type bits that st_mode also carries. A file left private to its owner,
    // such as 0600, would fail.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(ImageStore, RelativePathsAndEscaping) {
    struct Case {
        std::string folder;
        std::string file;
        std::string relative;
    };
    // The shared leading folders are dropped, each remaining folder adds one "..", and the rest of
    // the file's path follows: /a/b/c and /x/y.png share only the root, which gives three climbs
    // and then x/y.png. A path equal to the folder gives "." and not an empty string.
    const std::vector<Case> table = {
        {"/a/b", "/a/b/x.png", "x.png"},
        {"/a/b", "/a/b", "."},
        {"/a/b", "/a/assets/x.png", "../assets/x.png"},
        {"/a/b/c", "/x/y.png", "../../../x/y.png"},
        {"/", "/x/y.png", "x/y.png"},
        {"/a/b", "/", "../.."},
    };
    for (const auto& c : table)
        EXPECT_EQ(ImageStore::relativePath(folder(c.folder), FileURL(c.file)), c.relative) << c.file;

    // Only the space and the parentheses change. Brackets, non-ASCII letters and an existing "%20"
    // stay, so a percent sign in the input is not escaped again.
    EXPECT_EQ(ImageStore::escapeMarkdownPath("a b(1)/ü%20[x].png"), "a%20b%281%29/ü%20[x].png");
    EXPECT_EQ(ImageStore::markdownPath(FileURL("/a/assets/(1).png"), FileURL("/a/b/doc.md")), "../assets/%281%29.png");
    EXPECT_EQ(ImageStore::markdownPath(FileURL("/a/b/x y.png"), FileURL("/a/b/doc.md")), "x%20y.png");
    EXPECT_EQ(ImageStore::pastedImageFilename(marchFifth()), "Pasted-20240305-090807.png");
}

// These failures come from the kind of thing in the way and not from permission bits, so they also
// cover runs as root, where the read-only test is skipped. The exact error number is left open and
// only has to be non-zero.
TEST(ImageStore, FailuresThatHoldForEveryUser) {
    test::TempDir dir;
    dir.write("doc.md", "");
    dir.write("blocker", "a file where a folder should go");
    ImageSettings::Snapshot settings;
    settings.tlOnInsert = TLOnInsertOption::custom;

    platform::LogCapture capture;
    // A regular file stands where a parent folder is needed, so the folder cannot be made, and the
    // file in the way must keep its content.
    settings.tlCustomPath = (dir / "blocker/assets").string();
    auto mkdir = storeBlocking("NEW", "a.png", FileURL(dir / "doc.md"), {}, settings);
    ASSERT_TRUE(mkdir.hasError());
    EXPECT_EQ(mkdir.error().kind, Kind::directoryCreationFailed);
    EXPECT_NE(mkdir.error().code, 0);
    EXPECT_TRUE(capture.contains(platform::LogLevel::Error, "create assets directory failed: "));
    EXPECT_EQ(test::readFile(dir / "blocker"), "a file where a folder should go");

    // /proc takes no new files, not even from root.
    settings.tlCustomPath = "/proc";
    auto write = storeBlocking("NEW", "a.png", FileURL(dir / "doc.md"), {}, settings);
    ASSERT_TRUE(write.hasError());
    EXPECT_EQ(write.error().kind, Kind::writeFailed);
    EXPECT_NE(write.error().code, 0);
    EXPECT_TRUE(capture.contains(platform::LogLevel::Error, "write image failed: "));
}

// A link on the way to the destination could send the image to a folder the user did not choose,
// so the store must refuse it. The rows put the link at the last folder, further up the path,
// inside a pin and outside the document's folder. The image is unnamed, so no rule can skip the
// copy.
TEST(ImageStore, APlantedLinkBelowTheDocumentsFolderIsRefused) {
    struct Case {
        const char* what;
        std::string link; // made as a link to "elsewhere", relative to the scratch folder
        std::string document;
        editing::PinnedFolders pins;
        std::function<void(ImageSettings::Snapshot&)> rules;
    };
    test::TempDir dir;
    // The table's pins are written below this base only to have absolute paths; each case later
    // moves them into its own scratch folder. Resolving the base first keeps links in the
    // temporary path itself out of the comparison.
    const auto base = std::filesystem::weakly_canonical(dir.path());
    const std::vector<Case> table = {
        {"assets beside the document", "doc/assets", "doc/doc.md", {}, [](auto&) {}},
        {"the note's own assets folder",
         "doc/doc.assets",
         "doc/doc.md",
         {},
         [](auto& s) { s.tlOnInsert = TLOnInsertOption::mdDirNoteAssets; }},
        {"a folder deeper in a custom template",
         "doc/img",
         "doc/doc.md",
         {},
         [](auto& s) {
             // The link is at img, while the destination is the dated folder below it, so checking
             // only the last component would miss it.
             s.tlOnInsert = TLOnInsertOption::custom;
             s.tlCustomPath = "${mddir}/img/${date}";
         }},
        {"the pinned folder's assets",
         "pin/assets",
         "pin/sub/doc.md",
         {(base / "pin").string()},
         [](auto& s) { s.plOnInsert = PLOnInsertOption::plAssets; }},
        {"a template leading out of the document's folder",
         "shared",
         "doc/doc.md",
         {},
         [](auto& s) {
             s.tlOnInsert = TLOnInsertOption::custom;
             s.tlCustomPath = "${mddir}/../shared";
         }},
        {"a template leading out of the document's folder and the pin",
         "shared",
         "pin/doc.md",
         {(base / "pin").string()},
         [](auto& s) {
             s.plOnInsert = PLOnInsertOption::custom;
             s.plCustomPath = "${mddir}/../shared";
         }},
        {"a link deeper on a template's way out",
         "out/deeper",
         "doc/doc.md",
         {},
         [](auto& s) {
             // The path first climbs out of doc and then meets the link at out/deeper, one level
             // above the img folder it asks for.
             s.tlOnInsert = TLOnInsertOption::custom;
             s.tlCustomPath = "${mddir}/../out/deeper/img";
         }},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.what);
        test::TempDir scratch;
        const auto root = std::filesystem::weakly_canonical(scratch.path());
        scratch.write(c.document, "# doc\n");
        std::filesystem::create_directories(root / "elsewhere");
        // The link's parent has to exist before the link can be made, and in some rows the
        // document does not create it, as with out.
        std::filesystem::create_directories((root / c.link).parent_path());
        std::filesystem::create_symlink(root / "elsewhere", root / c.link);
        editing::PinnedFolders pins;
        // Moves the pin from the table's base to this case's root: base/pin is "pin" relative to
        // the base and becomes root/pin.
        for (const auto& pin : c.pins) pins.push_back((root / std::filesystem::relative(pin, base)).string());
        ImageSettings::Snapshot settings;
        c.rules(settings);

        platform::LogCapture capture;
        auto result = storeBlocking("PNG", std::nullopt, FileURL(root / c.document), pins, settings);
        ASSERT_TRUE(result.hasError());
        EXPECT_EQ(result.error().kind, Kind::destinationIsLink);
        EXPECT_NE(result.error().description().find("symbolic link"), std::string::npos);
        EXPECT_TRUE(capture.contains(platform::LogLevel::Error, "refused to store image: "));
        // An error alone would not prove that nothing was written first, so the link's target must
        // still be empty, and the link itself must not have been replaced by a real folder.
        EXPECT_TRUE(std::filesystem::is_empty(root / "elsewhere"));
        EXPECT_TRUE(std::filesystem::is_symlink(root / c.link));
    }
}

// The counterpart to the refusals above: a link in the path by which the document itself was
// opened is accepted, because the check concerns what lies beyond the document's folder.
TEST(ImageStore, ADocumentOpenedThroughALinkAndFoldersItMakesStillWork) {
    test::TempDir dir;
    const auto root = std::filesystem::weakly_canonical(dir.path());
    dir.write("real/doc.md", "# doc\n");
    std::filesystem::create_symlink(root / "real", root / "linked");
    ImageSettings::Snapshot settings;
    settings.tlOnInsert = TLOnInsertOption::custom;
    // Neither images nor the dated folder exists, so the store has to make two levels, and folders
    // it has just made must not count as links.
    settings.tlCustomPath = "${mddir}/images/${date}";
    auto result = storeBlocking("PNG", "shot.png", FileURL(root / "linked/doc.md"), {}, settings);
    ASSERT_TRUE(result.hasValue()) << result.error();
    // The file is read through the real folder, which shows that the write went through the link.
    // The Markdown path stays relative to the document, so neither "linked" nor "real" appears in
    // it.
    EXPECT_EQ(test::readFile(root / "real/images/2024-03-05/shot.png"), "PNG");
    EXPECT_EQ(result->markdownPath, "images/2024-03-05/shot.png");
}

} // namespace imageStoreTests
