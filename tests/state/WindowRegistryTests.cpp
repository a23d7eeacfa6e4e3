/*
 * Checks the registry of open windows: finding a window by the URL it shows, adding and removing
 * windows with their notifications and log lines, and passing a rename on to each window.
 * RegistryFixture makes windows that have a real WindowState but scripted alerts and save dialogs.
 * A window's sidebar, file operations and document controller are built on first use, and several
 * tests depend on whether that has happened yet. The last test follows one folder rename through
 * undo tokens, sidebar tree and document, in that order.
 */
#include "state/WindowRegistry.h"

#include "documents/DocumentController.h"
#include "ScriptedAlertPresenter.h"
#include "ScriptedSaveDialogPresenter.h"
#include "ScriptedVersionHistoryService.h"
#include "filetree/FileOperationService.h"
#include "filetree/SidebarController.h"
#include "state/WindowServices.h"
#include "state/WindowSidebar.h"
#include "state/WindowState.h"

#include "platform/Log.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace windowRegistryTests {

using namespace penvarro;
using namespace penvarro::state;
using model::FileItem;
using platform::FileURL;
using test::TempDir;
namespace fs = std::filesystem;

namespace {

// The least the registry needs of a window: an object that hands out its WindowState. No widgets
// are involved.
struct TestWindow final : WindowStateOwner {
    std::shared_ptr<WindowState> state;
    explicit TestWindow(std::shared_ptr<WindowState> s) : state(std::move(s)) {}
    const std::shared_ptr<WindowState>& windowState() const override { return state; }
};

// Windows keep pointers to defaults and documents, so a test declares the fixture before its
// windows, which are then destroyed first.
struct RegistryFixture {
    TempDir tmp;
    fs::path root = fs::weakly_canonical(tmp.path());
    platform::Defaults defaults{root / "defaults.json"};
    platform::DocumentRegistry documents{platform::RecentDocuments(root / "recent.xbel")};
    WindowRegistry registry;

    // Without a file the window stays empty. With one, setFile only gives the state its item: no
    // document is opened and no document controller is built, which the relocation tests rely on.
    std::shared_ptr<TestWindow> window(std::optional<FileItem> file) {
        WindowStateContext context;
        context.defaults = &defaults;
        context.documentControllerServices.document
            .versionHistory = std::make_shared<documents::ScriptedVersionHistoryService>();
        context.documentControllerServices.document.alerts = std::make_shared<documents::ScriptedAlertPresenter>();
        context.documentControllerServices.saveDialog = std::make_shared<documents::ScriptedSaveDialogPresenter>();
        context.documentControllerServices.documentRegistry = &documents;
        // No folder is listed as temporary, although the test's own files lie in one.
        context.temporaryDirectories = std::vector<fs::path>{};
        auto w = std::make_shared<TestWindow>(WindowState::create(context));
        if (file) w->state->setFile(*file);
        return w;
    }
    // The name is relative to root, and the file need not exist: "a/x.md" is never written in the
    // first test.
    FileItem item(const std::string& name) const { return fileItemForURL(FileURL(root / name)); }
};

} // namespace

TEST(WindowRegistryTest, FindsTheWindowShowingAStandardisedURL) {
    RegistryFixture f;
    fs::create_directories(f.root / "a");
    auto shown = f.window(f.item("a/x.md"));
    auto other = f.window(f.item("a/y.md"));
    // The untitled and the empty window are registered so that the search has to pass over windows
    // without a matching URL.
    auto untitled = f.window(FileItem::untitled());
    auto empty = f.window(std::nullopt);
    for (const auto& w : {shown, other, untitled, empty}) f.registry.registerController(w);

    // "a/../a/x.md" is reduced to "a/x.md" before it is compared.
    EXPECT_EQ(f.registry.controllerShowingURL(FileURL(f.root / "a/../a/x.md")), shown);
    EXPECT_EQ(f.registry.controllerShowingURL(FileURL(f.root / "a/y.md")), other);
    EXPECT_EQ(f.registry.controllerShowingURL(FileURL(f.root / "a/X.md")), nullptr) << "case is not folded";
    // A folder does not match a window that shows a file inside it.
    EXPECT_EQ(f.registry.controllerShowingURL(FileURL(f.root / "a")), nullptr);

    // A window that went away is never answered.
    f.registry.unregisterController(*shown);
    EXPECT_EQ(f.registry.controllerShowingURL(FileURL(f.root / "a/x.md")), nullptr);
}

// Both paths lead to the same file on disk, yet URLs are compared by their path. Resolving links
// would make this lookup succeed.
TEST(WindowRegistryTest, ALinkIsNotFollowed) {
    RegistryFixture f;
    fs::create_directories(f.root / "real");
    f.tmp.write("real/x.md", "x");
    fs::create_directory_symlink(f.root / "real", f.root / "link");
    auto shown = f.window(f.item("real/x.md"));
    f.registry.registerController(shown);
    EXPECT_EQ(f.registry.controllerShowingURL(FileURL(f.root / "link/x.md")), nullptr);
}

TEST(WindowRegistryTest, RegisteringTwiceKeepsOneEntryAndEveryChangeNotifies) {
    RegistryFixture f;
    platform::LogCapture capture;
    auto placeholder = f.window(std::nullopt);
    auto unsaved = f.window(FileItem::untitled());
    auto titled = f.window(f.item("notes.md"));

    int notified = 0;
    // A tracking reports one change and is then spent, so the handler arms the next one itself. It
    // calls itself by name, hence the std::function. It also holds locals by reference, so the
    // registry must not change once they are gone.
    std::function<void()> arm = [&] {
        platform::withObservationTracking([&] { (void)f.registry.controllers(); },
                                          [&] {
                                              ++notified;
                                              arm();
                                          });
    };
    arm();

    f.registry.registerController(placeholder);
    // The repeat adds no entry, but it still notifies and logs, with the total unchanged at 1.
    f.registry.registerController(placeholder);
    EXPECT_EQ(f.registry.controllers().size(), 1u);
    f.registry.registerController(unsaved);
    f.registry.registerController(titled);
    f.registry.unregisterController(*unsaved);
    // Nothing is left to remove, yet this call notifies and logs as well.
    f.registry.unregisterController(*unsaved);
    EXPECT_EQ(f.registry.controllers().size(), 2u);
    // Four registrations and two removals, counting the two repeats that changed nothing.
    EXPECT_EQ(notified, 6) << "register and unregister always notify";

    std::vector<std::string> messages;
    for (const auto& line : capture.lines("WindowRegistry")) {
        EXPECT_EQ(line.subsystem, "com.penvarro.app");
        messages.push_back(line.message);
    }
    // File names are logged as private and appear as "<private>" unless this variable is exactly
    // "1". The expected text follows the environment the tests are run in, so they pass either
    // way.
    const bool showsPrivate = std::getenv("PENVARRO_LOG_PRIVATE") &&
                              std::string(std::getenv("PENVARRO_LOG_PRIVATE")) == "1";
    auto name = [&](const std::string& n) { return showsPrivate ? n : std::string("<private>"); };
    // A window without a file is logged as "untitled", one with an untitled item as "Untitled.md".
    // The totals are those after each call: 1, 1, 2, 3, then 2 and 2.
    const std::vector<std::string> expected = {
        "[Registry] Registered " + name("untitled") + " (total: 1)",
        "[Registry] Registered " + name("untitled") + " (total: 1)",
        "[Registry] Registered " + name("Untitled.md") + " (total: 2)",
        "[Registry] Registered " + name("notes.md") + " (total: 3)",
        "[Registry] Unregistered (total: 2)",
        "[Registry] Unregistered (total: 2)",
    };
    EXPECT_EQ(messages, expected);
}

TEST(WindowRegistryTest, TheRegisteredFileNamesAreLogged) {
    // Set before anything is logged, so the names appear whatever the outer environment says.
    test::ScopedEnv showPrivate("PENVARRO_LOG_PRIVATE", "1");
    RegistryFixture f;
    platform::LogCapture capture;
    // The test keeps no pointer to these windows, and the totals must still climb from 1 to 3.
    f.registry.registerController(f.window(std::nullopt));
    f.registry.registerController(f.window(FileItem::untitled()));
    f.registry.registerController(f.window(f.item("notes.md")));
    EXPECT_TRUE(capture.contains("[Registry] Registered untitled (total: 1)"));
    EXPECT_TRUE(capture.contains("[Registry] Registered Untitled.md (total: 2)"));
    EXPECT_TRUE(capture.contains("[Registry] Registered notes.md (total: 3)"));
}

// "x/../a.md" reduces to "a.md" although no folder x exists, so old and new are the same URL and
// the call must stop before it builds any service.
TEST(WindowRegistryTest, TwoSpellingsOfOneURLRelocateNothing) {
    RegistryFixture f;
    auto w = f.window(f.item("a.md"));
    f.registry.registerController(w);
    f.registry.propagateFileRelocation(FileURL(f.root / "a.md"), FileURL(f.root / "x/../a.md"));
    EXPECT_FALSE(w->state->sidebar().hasBuiltSidebarController());
    EXPECT_FALSE(w->state->hasBuiltDocumentController());
    EXPECT_EQ(w->state->file()->url(), FileURL(f.root / "a.md"));
}

// Renames the folder "notes" to "papers" with three windows registered: one with everything built,
// one that only has a file item inside the folder, and one showing a file elsewhere.
TEST(WindowRegistryTest, ARelocationReachesEveryWindowInOrder) {
    RegistryFixture f;
    f.tmp.write("notes/a.md", "a");
    f.tmp.write("notes/keep.md", "k");
    f.tmp.write("other/b.md", "b");

    // One window with a tree, a document and a new-file token; one that built nothing yet.
    auto full = f.window(std::nullopt);
    ASSERT_TRUE(platform::runBlocking(full->state->documentController()->openFile(FileURL(f.root / "notes/a.md"))));
    // Waits for the file's content, so that no loading is under way when the document is moved.
    platform::runBlocking(full->state->documentController()->reading()->waitForContent());
    auto sidebar = full->state->sidebar().sidebarController();
    sidebar->setTreeRoot(FileURL(f.root), std::nullopt);
    // The tree is filled while the main loop runs. Without "notes" in its index, the rename would
    // find no node to move.
    ASSERT_TRUE(
        test::runMainLoopUntil([&] { return sidebar->tree().urlNodeIndex.contains(FileURL(f.root / "notes")); }));
    auto service = full->state->services().fileOperationService();
    auto token = std::make_shared<filetree::FileOperationService::NewFileUndoToken>(FileURL(f.root / "notes/a.md"));
    // The map is keyed by the URL the file was created under. The relocation is expected to change
    // the token's currentURL.
    service->newFileUndoTokensByOriginalURL[token->originalURL] = token;
    auto bare = f.window(f.item("notes/keep.md"));
    auto unrelated = f.window(f.item("other/b.md"));
    for (const auto& w : {full, bare, unrelated}) f.registry.registerController(w);

    std::vector<std::string> steps;
    // When the tree first changes, the handler looks at the token: if it already points into
    // "papers", the tokens were updated before the sidebar. Each tracking fires once, so steps
    // gets at most one entry from each.
    platform::withObservationTracking([&] { (void)sidebar->tree().treeVersion(); },
                                      [&] {
                                          steps.push_back(token->currentURL == FileURL(f.root / "papers/a.md")
                                                              ? "sidebar after tokens"
                                                              : "sidebar first");
                                      });
    platform::withObservationTracking([&] { (void)full->state->file(); }, [&] { steps.push_back("document"); });

    // The folder is moved on disk first; the registry is then told of a rename that has already
    // happened.
    fs::rename(f.root / "notes", f.root / "papers");
    // The new URL ends in a slash and the old one does not. "notes/a.md" must still become
    // "papers/a.md".
    f.registry.propagateFileRelocation(FileURL(f.root / "notes"), FileURL(f.root / "papers/"));

    EXPECT_EQ(steps, (std::vector<std::string>{"sidebar after tokens", "document"}));
    EXPECT_EQ(token->currentURL, FileURL(f.root / "papers/a.md"));
    EXPECT_TRUE(sidebar->tree().urlNodeIndex.contains(FileURL(f.root / "papers")));
    EXPECT_FALSE(sidebar->tree().urlNodeIndex.contains(FileURL(f.root / "notes")));
    // The window's file item and the document's own URL are held separately, so both are checked.
    EXPECT_EQ(full->state->file()->url(), FileURL(f.root / "papers/a.md"));
    EXPECT_EQ(full->state->documentController()->currentDocument()->fileURL(), FileURL(f.root / "papers/a.md"));

    // Windows that never built their services get them built and told.
    EXPECT_TRUE(bare->state->sidebar().hasBuiltSidebarController());
    EXPECT_TRUE(bare->state->services().hasBuiltFileOperationService());
    EXPECT_TRUE(bare->state->hasBuiltDocumentController());
    EXPECT_EQ(bare->state->file()->url(), FileURL(f.root / "papers/keep.md"));
    // "other/b.md" lies outside the renamed folder and keeps its URL.
    EXPECT_EQ(unrelated->state->file()->url(), FileURL(f.root / "other/b.md"));

    full->state->documentController()->stopObservingDocument();
    // Each sidebar controller is torn down while the fixture's settings and directory still exist.
    for (const auto& w : {full, bare, unrelated}) w->state->sidebar().sidebarController()->tearDown();
}

} // namespace windowRegistryTests
