/*
 * Runs the default-editor service against the real GIO in a throwaway desktop. A test prepares XDG
 * folders, starts this same binary again with an environment pointing at them, and afterwards
 * reads the mimeapps.list the child has changed. The child recognises itself by PENVARRO_GIO_CHILD
 * and registers one extra test, which claims Markdown and hands back the http scheme. Parent and
 * child communicate through the environment, the folders, the exit status and the captured output.
 * The MIME database and desktop entries must therefore be complete before the child starts.
 */
#include "cli/DefaultEditorService.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

#include "TestSupport.h"
#include "model/FileOpenability.h"
#include "LogLines.h"

namespace defaultAppsGIOTests {

using penvarro::cli::DefaultEditorService;
using penvarro::cli::FileTypeCategory;
using penvarro::cli::SystemDefaultApplicationManager;
using penvarro::model::FileOpenability;
using penvarro::platform::runBlocking;
using penvarro::test::TempDir;
namespace fs = std::filesystem;

namespace {

// No file contents are passed, so the name alone decides the type. The string from GIO belongs to
// the caller and is freed after copying; a null becomes an empty string, since std::string cannot
// be built from a null pointer.
std::string guessType(const char* name) {
    gchar* type = g_content_type_guess(name, nullptr, 0, nullptr);
    std::string result = type ? type : "";
    g_free(type);
    return result;
}

// GIO rejects an entry whose program it cannot find, so Exec names the ordinary `true` command.
// The http scheme is declared here because the list below makes this entry its default, which the
// repair then has to undo.
const char* kOurDesktopFile = "[Desktop Entry]\nType=Application\nName=Penvarro\nExec=true %F\n"
                              "MimeType=text/markdown;text/x-swift;x-scheme-handler/http;\n";
// Holds text/markdown before the claim; the child compares the Name given here with the service's
// currentAppName.
const char* kOtherEditor =
    "[Desktop Entry]\nType=Application\nName=Other Editor\nExec=true %F\nMimeType=text/markdown;text/plain;\n";
// Is the https default in the list, which makes it the browser that the repair gives http to.
const char* kBrowser = "[Desktop Entry]\nType=Application\nName=Web Browser\nExec=true %U\n"
                       "MimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n";

// GIO reads the XDG folders once per process, so the desktop under test is a child process
// of this binary with its own folders; this prepares them, runs the child and checks it passed.
// The user's mimeapps.list starts with a comment; with `linked`, it is kept with the user's other
// settings elsewhere behind a symbolic link. Answers the list's text after the child's claims and
// repair.
std::string claimInIsolatedDesktop(const TempDir& root, bool linked) {
    auto data = root / "data", config = root / "config";
    fs::create_directories(data / "mime/packages");
    fs::create_directories(config);
    fs::copy_file(PENVARRO_MIME_PACKAGE, data / "mime/packages/com.penvarro.app.xml");
    std::string mimeFolder = (data / "mime").string();
    // update-mime-database compiles mime/packages into the files that type lookups read. Without
    // this step the child would know none of the types in our package.
    const char* update[] = {"update-mime-database", mimeFolder.c_str(), nullptr};
    // Starts as a failing value, so a spawn that never ran cannot pass the status check below.
    gint status = -1;
    EXPECT_TRUE(g_spawn_sync(nullptr, const_cast<char**>(update), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                             nullptr, nullptr, &status, nullptr));
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr));
    root.write("data/applications/com.penvarro.app.desktop", kOurDesktopFile);
    root.write("data/applications/other-editor.desktop", kOtherEditor);
    root.write("data/applications/web-browser.desktop", kBrowser);
    // Not a key file at all, yet the list names it as the PDF default, so the child's refresh has
    // to cope with it.
    root.write("data/applications/broken.desktop", "this is [not a desktop file\n\x01\xff");
    // Names the real file in both layouts. The chmod, stat and read below act on it directly,
    // whether or not config holds a link.
    const fs::path list = linked ? root / "dotfiles/mimeapps.list" : config / "mimeapps.list";
    root.write(fs::relative(list, root.path()).string(), "# The user's own note about these defaults\n"
                                                         "[Default Applications]\ntext/markdown=other-editor.desktop\n"
                                                         "application/pdf=broken.desktop\n"
                                                         "x-scheme-handler/http=com.penvarro.app.desktop\n"
                                                         "x-scheme-handler/https=web-browser.desktop\n");
    ::chmod(list.c_str(), 0640);
    // A relative link target counts from the folder of the link: config/../dotfiles is
    // root/dotfiles.
    if (linked) fs::create_symlink("../dotfiles/mimeapps.list", config / "mimeapps.list");
    fs::create_directories(root / "sys");
    fs::create_directories(root / "etc");

    // A private copy of the environment: g_environ_setenv takes the array and returns the one to
    // go on with, hence the reassignments. The parent's own environment does not change.
    gchar** env = g_get_environ();
    env = g_environ_setenv(env, "PENVARRO_GIO_CHILD", "1", TRUE);
    // Guessed here in the parent, outside the child's folders, so the child can tell whether our
    // package changed the type of .ts files.
    env = g_environ_setenv(env, "PENVARRO_TS_TYPE", guessType("x.ts").c_str(), TRUE);
    env = g_environ_setenv(env, "XDG_DATA_HOME", data.c_str(), TRUE);
    env = g_environ_setenv(env, "XDG_CONFIG_HOME", config.c_str(), TRUE);
    // /usr/share stays in the search path so that the system's own MIME types remain visible next
    // to our package.
    env = g_environ_setenv(env, "XDG_DATA_DIRS", ((root / "sys").string() + ":/usr/share").c_str(), TRUE);
    env = g_environ_setenv(env, "XDG_CONFIG_DIRS", (root / "etc").c_str(), TRUE);
    env = g_environ_setenv(env, "GIO_USE_VFS", "local", TRUE);
    // The filter keeps the child from running the parent tests again, which would start further
    // children.
    const char* argv[] = {"/proc/self/exe", "--gtest_filter=DefaultAppsGIOChild.*", nullptr};
    gchar* out = nullptr;
    gchar* err = nullptr;
    EXPECT_TRUE(g_spawn_sync(nullptr, const_cast<char**>(argv), env, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err,
                             &status, nullptr));
    g_strfreev(env);
    std::string output = std::string(out ? out : "") + (err ? err : "");
    g_free(out);
    g_free(err);
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << output;
    // A zero exit status is not enough: a filter that matches no test can also end in success, so
    // the output must report one test that passed.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;

    struct stat info {};
    EXPECT_EQ(::stat(list.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "the list keeps its permissions";
    std::string mimeapps = penvarro::test::readFile(list);
    EXPECT_NE(mimeapps.find("text/markdown=com.penvarro.app.desktop"), std::string::npos) << mimeapps;
    EXPECT_NE(mimeapps.find("x-scheme-handler/http=web-browser.desktop"), std::string::npos) << mimeapps;
    // rfind with position 0 matches at the very start or not at all, so the comment must still be
    // the first line.
    EXPECT_EQ(mimeapps.rfind("# The user's own note about these defaults\n", 0), 0u) << mimeapps;
    return mimeapps;
}

TEST(DefaultAppsGIO, ClaimsAndTypesInAnIsolatedDesktop) {
    TempDir root;
    claimInIsolatedDesktop(root, false);
    EXPECT_FALSE(fs::is_symlink(root / "config/mimeapps.list"));
}

// A list kept elsewhere behind a link is edited where it is, through the link, which stays.
TEST(DefaultAppsGIO, ALinkedListIsEditedThroughItsLink) {
    TempDir root;
    claimInIsolatedDesktop(root, true);
    ASSERT_TRUE(fs::is_symlink(root / "config/mimeapps.list"));
    EXPECT_EQ(fs::read_symlink(root / "config/mimeapps.list"), "../dotfiles/mimeapps.list");
    std::vector<std::string> configFiles;
    for (const auto& entry : fs::directory_iterator(root / "config")) configFiles.push_back(entry.path().filename());
    EXPECT_EQ(configFiles, std::vector<std::string>{"mimeapps.list"}) << "nothing left beside it";
}

// Answers a reference into the service's list. The callers copy rows they compare across a
// refresh, because a refresh brings new statuses. A missing row throws, which fails the test with
// the id in the message.
const DefaultEditorService::TypeStatus& statusOf(const DefaultEditorService& service, FileTypeCategory category,
                                                 const std::string& id) {
    for (const auto& c : service.statuses()) {
        if (c.category != category) continue;
        for (const auto& s : c.typeStatuses) {
            if (s.id == id) return s;
        }
    }
    throw std::runtime_error("no row " + id);
}

// Must run in the child, as it relies on the prepared folders and on PENVARRO_TS_TYPE. It checks
// the types first, then the manager, then a refresh, a claim and the repair, each building on the
// state before it.
void runInIsolatedDesktop() {
    // Our MIME package: the names the system lacks get our types; .ts keeps its system type.
    EXPECT_EQ(FileOpenability::contentTypeForName("x.swift"), "text/x-swift");
    EXPECT_EQ(FileOpenability::contentTypeForName("x.text"), "text/plain");
    EXPECT_EQ(FileOpenability::contentTypeForName("x.mdown"), "text/x-penvarro-markdown");
    EXPECT_EQ(guessType("x.ts"), std::getenv("PENVARRO_TS_TYPE"));
    EXPECT_EQ(guessType("x.mts"), "text/x-typescript");

    auto manager = std::make_shared<SystemDefaultApplicationManager>();
    EXPECT_TRUE(manager->knowsType("text/x-swift"));
    EXPECT_TRUE(manager->knowsType("text/x-markdown")) << "an alias counts as its type";
    EXPECT_FALSE(manager->knowsType("text/x-no-such-type"));
    EXPECT_TRUE(manager->hasApplication("com.penvarro.app.desktop"));

    // Has to exist before the first refresh, since the waits below count the log lines it has
    // caught.
    penvarro::platform::LogCapture capture;
    const auto refreshes = [&] {
        return penvarro::test::countLogLines(capture, "DefaultEditor",
                                             "[DefaultEditor] Default applications refreshed");
    };
    DefaultEditorService service(manager);
    service.updateState(true);
    ASSERT_TRUE(penvarro::test::runMainLoopUntil([&] { return refreshes() == 1; }));
    auto before = statusOf(service, FileTypeCategory::markdown, "text/markdown#md");
    EXPECT_FALSE(before.isPenvarro);
    EXPECT_EQ(before.currentAppName, "Other Editor");

    runBlocking(service.claimType("text/markdown", FileTypeCategory::markdown));
    // The claim starts a refresh of its own. Until that second one is applied, the rows still show
    // the other editor.
    ASSERT_TRUE(penvarro::test::runMainLoopUntil([&] { return refreshes() == 2; }));
    auto after = statusOf(service, FileTypeCategory::markdown, "text/markdown#md");
    // A default naming a broken .desktop file is no application, not a crash.
    EXPECT_FALSE(statusOf(service, FileTypeCategory::pdf, "application/pdf").isPenvarro);
    EXPECT_TRUE(after.isPenvarro);
    EXPECT_EQ(after.currentAppName, "Penvarro");
    // The .md and .markdown rows share one type, so claiming it through either changes both.
    EXPECT_TRUE(statusOf(service, FileTypeCategory::markdown, "text/markdown#markdown").isPenvarro);

    // The repair hands the http scheme we hold to the https handler; https stays as it is.
    runBlocking(service.repairLegacyHTMLDefaultHijack());
    // Asked of the manager and not of the statuses, because the repair does not refresh them.
    auto http = manager->defaultApplication("x-scheme-handler/http");
    ASSERT_TRUE(http);
    EXPECT_EQ(http->id, "web-browser.desktop");
}

// The child's test exists only in the child process.
class IsolatedDesktopChild : public testing::Test {
    void TestBody() override { runInIsolatedDesktop(); }
};
// The initializer runs before main, and so before RUN_ALL_TESTS, by which time tests must be
// registered. The bool exists just to trigger it; in the parent nothing is registered. GoogleTest
// owns and deletes the object the factory creates.
[[maybe_unused]] const bool childRegistered = [] {
    if (std::getenv("PENVARRO_GIO_CHILD")) {
        testing::RegisterTest("DefaultAppsGIOChild", "InIsolatedDesktop", nullptr, nullptr, __FILE__, __LINE__,
                              []() -> testing::Test* { return new IsolatedDesktopChild; });
    }
    return true;
}();

} // namespace

} // namespace defaultAppsGIOTests
