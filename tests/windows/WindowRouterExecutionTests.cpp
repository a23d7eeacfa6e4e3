/*
 * Runs the real WindowRouter against a window layer kept in memory, with real files in a temporary
 * directory. A request goes through the router's queue, the router calls the fake port to make,
 * join, present or close windows, and the fake notes the result as tab groups, a key window and a
 * list of events. The same fake object also answers the router's questions about which windows
 * exist, so what one request did is what the next one sees. The tests then read the groups, the
 * events and the captured log.
 */
#include "windows/WindowRouter.h"

#include "model/LaunchTracer.h"
#include "platform/Async.h"
#include "platform/Log.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace windowRouterExecutionTests {

using namespace penvarro;
using namespace penvarro::windows;
using model::OpenRequest;
using platform::FileURL;
using Source = OpenRequest::Source;
using Preference = OpenRequest::Preference;
namespace fs = std::filesystem;

namespace {

// A document window of the fake window layer: a tab in one of its groups.
struct FakeController final : state::WindowStateOwner, platform::DocumentWindowController {
    std::string name; // the file's name, "placeholder" or "untitled"
    std::optional<FileURL> url;
    // Cleared by closeWindow. The controller itself stays in the layer's list of all windows, so
    // lookups have to test this flag.
    bool hasWindow = true;
    // Starts as true, so a false seen later proves that setForceEditable was called.
    bool forceEditable = true;
    // Unset for a window made for a document. captureSidebarSnapshot answers with the root sidebar
    // in that case, and tests may assign a value to stand for a sidebar the user has changed.
    std::optional<model::SidebarSnapshot> sidebar;
    // Remains unset until applySidebarStateSnapshot is called, which lets a test tell "never
    // applied" from "applied with default values".
    std::optional<model::SidebarStateSnapshot> sidebarState;
    std::vector<std::string> namingSessions;
    const std::shared_ptr<state::WindowState>& windowState() const override { return state; }
    std::shared_ptr<state::WindowState> state;
};
using FakePtr = std::shared_ptr<FakeController>;

// The window layer as a list of tab groups (front group first) over real files: a text file
// opens when it is a regular file; a window's openFile can be refused or delayed.
struct FakeWindowLayer final : RouterWindowPort, state::WindowRegistryQuerying {
    // No group is ever left empty, and a controller is in at most one group. A window that has
    // been made but not shown or joined is in none.
    std::vector<std::vector<FakePtr>> groups; // front to back; each in tab order
    // Changed only by present, so it names the window that was last brought to the front.
    FakePtr key;
    std::vector<std::shared_ptr<platform::Document>> documents;
    // Holds every controller ever made, in order of creation and including closed ones.
    std::vector<FakePtr> all;
    bool overrideSet = false;
    // makeController copies the current overrideSet in here. The router sets the override around
    // the making of a window and takes it back, so its value at the moment of creation would be
    // lost without this record.
    std::vector<bool> overrideAtCreation; // per window made, in order
    bool refuseSwitch = false;
    std::chrono::milliseconds openFileDelay{0};
    std::vector<std::string> events;
    Controllers registered;

    // --- Registry ---
    std::shared_ptr<state::WindowStateOwner> controllerShowingURL(const FileURL& url) const override {
        // Closed windows are passed over, so a URL whose window has been closed counts as not
        // shown and can be opened again.
        for (const auto& c : all) {
            if (c->url && *c->url == url && c->hasWindow) return c;
        }
        return nullptr;
    }
    void propagateFileRelocation(const FileURL&, const FileURL&) override {}
    const Controllers& controllers() const override { return registered; }

    // --- Environment ---
    std::optional<Window> mainWindow() const override {
        // With no key window the router gets no anchor from here; this is the state of a fixture
        // before its first request.
        if (!key) return std::nullopt;
        return Window{key, true};
    }
    std::optional<Window> keyWindow() const override { return mainWindow(); }
    // Flattens the groups front to back and lists each tab, not just the selected one: {{a, b},
    // {c}} gives a, b, c.
    std::vector<Window> orderedWindows() const override {
        std::vector<Window> out;
        for (const auto& g : groups) {
            for (const auto& c : g) out.push_back({c, true});
        }
        return out;
    }

    // --- Port ---
    FakePtr makeController(std::string name, std::optional<FileURL> url) {
        auto c = std::make_shared<FakeController>();
        c->name = std::move(name);
        c->url = std::move(url);
        overrideAtCreation.push_back(overrideSet);
        all.push_back(c);
        events.push_back("make " + c->name);
        return c;
    }
    // An empty result means that the file can be opened; otherwise the text is the reason that the
    // router's log line repeats. The URL is taken by value so that the coroutine has its own copy.
    platform::Task<std::optional<std::string>> whyUnopenable(FileURL url) override {
        if (!fs::is_regular_file(url.path())) co_return "The file could not be read.";
        co_return std::nullopt;
    }
    // Gives back the document already open for the URL, if there is one, so that a URL has one
    // document however often it is asked for.
    DocumentPtr openDocument(const FileURL& url) override {
        if (auto doc = documentForURL(url)) return doc;
        auto doc = std::make_shared<platform::Document>();
        doc->setFileURL(url);
        documents.push_back(doc);
        return doc;
    }
    DocumentPtr makeUntitledDocument() override {
        auto doc = std::make_shared<platform::Document>();
        documents.push_back(doc);
        return doc;
    }
    DocumentPtr documentForURL(const FileURL& url) const override {
        for (const auto& d : documents) {
            if (d->hasFileURL() && d->fileURL() == url) return d;
        }
        return nullptr;
    }
    // A document stores its controllers under their platform type, and the cast brings back the
    // fake ones.
    std::vector<Controller> windowControllers(const platform::Document& document) const override {
        std::vector<Controller> out;
        for (const auto& wc : document.windowControllers()) {
            if (auto c = std::dynamic_pointer_cast<FakeController>(wc)) out.push_back(c);
        }
        return out;
    }
    // Makes the controller and ties it to the document but puts it in no group. It appears on
    // screen only when showWindows or joinTab is called for it afterwards.
    void makeWindowControllers(const DocumentPtr& document) override {
        auto c = makeController(document->hasFileURL() ? document->fileURL().lastPathComponent() : "untitled",
                                document->hasFileURL() ? std::optional(document->fileURL()) : std::nullopt);
        document->addWindowController(c);
    }
    void showWindows(const DocumentPtr& document) override {
        auto c = std::dynamic_pointer_cast<FakeController>(document->firstWindowController());
        if (!c) return;
        // The window may have joined a group as a tab already; only one without a group gets a new
        // group at the front.
        if (!groupOf(c)) groups.insert(groups.begin(), {c});
        present(c);
    }
    // A placeholder has neither URL nor document. It starts with the sidebar it is given and takes
    // on a file's name once openFile succeeds.
    Controller makePlaceholder(const model::SidebarSnapshot& snapshot) override {
        auto c = makeController("placeholder", std::nullopt);
        c->sidebar = snapshot;
        return c;
    }
    void setStandaloneOverride(bool manual) override { overrideSet = manual; }
    bool hasWindow(const Controller& controller) const override { return fake(controller)->hasWindow; }
    void joinTab(const Controller& after, const Controller& page) override {
        // A window made but not shown yet gets its top-level when a tab joins it.
        if (!groupOf(fake(after))) groups.insert(groups.begin(), {fake(after)});
        // The page is taken out of its old group first, so that it is never listed twice. The
        // group of the other window is looked up only after that, since removing the last tab of a
        // group erases the group and shifts the ones behind it, which would leave an earlier
        // pointer on the wrong group.
        removeFromGroups(fake(page));
        auto* g = groupOf(fake(after));
        auto at = std::find(g->begin(), g->end(), fake(after));
        // Inserts directly after the given window and not at the end of the group. To keep a, b, c
        // in order after an anchor, the caller has to pass the tab joined last each time.
        g->insert(at + 1, fake(page));
    }
    void present(const Controller& controller) override {
        auto c = fake(controller);
        if (!groupOf(c)) groups.insert(groups.begin(), {c}); // a new top-level of its own
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const auto& g) { return std::find(g.begin(), g.end(), c) != g.end(); });
        // Moves one group to the front and keeps the order of the others: presenting a tab of C in
        // A, B, C gives C, A, B. The tabs inside the group do not move.
        std::rotate(groups.begin(), it, it + 1);
        key = c;
        events.push_back("key " + c->name);
    }
    void closeWindow(const Controller& controller) override {
        fake(controller)->hasWindow = false;
        removeFromGroups(fake(controller));
        events.push_back("close " + fake(controller)->name);
    }
    model::SidebarSnapshot captureSidebarSnapshot(const Controller& controller) const override {
        return fake(controller)->sidebar.value_or(model::SidebarSnapshot::root());
    }
    void applySidebarStateSnapshot(const Controller& controller, const model::SidebarStateSnapshot& snapshot) override {
        fake(controller)->sidebarState = snapshot;
    }
    void refreshAnchorChrome(const Controller&) override {}
    // Waits first and then decides, so the file and refuseSwitch are looked at after the delay.
    // The local c keeps the window alive meanwhile, but url is a reference and is read after the
    // wait, so the caller must keep it alive until the task ends. URL and name change only on
    // success; a refused window keeps what it showed.
    platform::Task<bool> openFile(const Controller& controller, const FileURL& url) override {
        auto c = fake(controller);
        if (openFileDelay.count() > 0) co_await platform::sleepFor(openFileDelay);
        if (refuseSwitch || !fs::exists(url.path())) co_return false;
        c->url = url;
        c->name = url.lastPathComponent();
        co_return true;
    }
    // Turns the window itself into an untitled one: no new controller is made, and its place among
    // the tabs stays the same.
    platform::Task<void> createUntitledDocument(const Controller& controller) override {
        auto c = fake(controller);
        c->url.reset();
        c->name = "untitled";
        co_return;
    }
    void beginNewDocumentNamingSession(const Controller& controller, const FileURL& url) override {
        fake(controller)->namingSessions.push_back(url.lastPathComponent());
    }
    void setForceEditable(const Controller& controller, bool editable) override {
        fake(controller)->forceEditable = editable;
    }

    // --- Helpers ---
    static FakePtr fake(const Controller& c) { return std::dynamic_pointer_cast<FakeController>(c); }
    // The pointer leads into groups and is good only until a group is added, removed or moved. The
    // result is null for a window in no group.
    std::vector<FakePtr>* groupOf(const FakePtr& c) {
        for (auto& g : groups) {
            if (std::find(g.begin(), g.end(), c) != g.end()) return &g;
        }
        return nullptr;
    }
    void removeFromGroups(const FakePtr& c) {
        for (auto& g : groups) g.erase(std::remove(g.begin(), g.end(), c), g.end());
        // Erasing the emptied groups as well keeps the number of groups equal to the number of
        // top-level windows, which tests compare directly.
        groups.erase(std::remove_if(groups.begin(), groups.end(), [](const auto& g) { return g.empty(); }),
                     groups.end());
    }
    std::vector<std::vector<std::string>> tabNames() const {
        std::vector<std::vector<std::string>> out;
        for (const auto& g : groups) {
            out.emplace_back();
            for (const auto& c : g) out.back().push_back(c->name);
        }
        return out;
    }
};

// Joins a temporary directory, the fake layer and a router. The layer is passed twice, once as the
// port and once as the registry, and has to be declared before the router because members are
// built in order of declaration.
struct RouterFixture {
    test::TempDir tmp;
    FakeWindowLayer windows;
    WindowRouter router{windows, windows};

    // With create set to false only the URL is built. That serves both for a file that must not
    // exist and for naming again one that was written earlier.
    FileURL file(const std::string& name, bool create = true) {
        if (create) tmp.write(name, "# " + name + "\n");
        return FileURL::fromPath(tmp / name);
    }
    OpenRequest request(std::vector<FileURL> urls, Preference preference, Source source = Source::fileManager) {
        OpenRequest r;
        r.urls = std::move(urls);
        r.preference = preference;
        r.source = source;
        return r;
    }
    // Blocks until the request has run to its end, so a test can check the windows on the next
    // line. The lambda holds its own copy of the request.
    void open(OpenRequest request) {
        platform::runBlocking([this, request]() -> platform::Task<void> {
            auto work = router.open(request);
            co_await std::move(work);
        });
    }
    // An existing document window showing `name`, key.
    FakePtr anchorShowing(const std::string& name) {
        // Asks for a window of its own, which makes the new window key; the key window is
        // therefore the one to return.
        open(request({file(name)}, Preference::window));
        return windows.key;
    }
};

// Sets the variable for one scope, and the destructor clears it even when a failed ASSERT leaves
// the test early. It is used by the tests that look for file names in log lines.
struct ShowPrivate {
    ShowPrivate() { setenv("PENVARRO_LOG_PRIVATE", "1", 1); }
    ~ShowPrivate() { unsetenv("PENVARRO_LOG_PRIVATE"); }
};

using Tabs = std::vector<std::vector<std::string>>;

} // namespace

TEST(WindowRouterExecutionTest, RequestsRunInArrivalOrderEvenWhenTheySuspend) {
    RouterFixture f;
    auto anchor = f.anchorShowing("anchor.md");
    // Set after the anchor is open, so the delay applies only to the requests under test.
    f.windows.openFileDelay = std::chrono::milliseconds(20);
    const auto a = f.file("a.png"); // opens in a placeholder window: its openFile suspends
    const auto b = f.file("b.md");
    std::vector<int> finished;
    platform::runBlocking([&]() -> platform::Task<void> {
        // Three requests issued back to back; the second names the file the first opens.
        auto first = f.router.open(f.request({a}, Preference::window));
        auto second = f.router.open(f.request({a, b}, Preference::tab));
        auto third = f.router.open(f.request({b}, Preference::tab));
        // The third task is awaited first and the first one last, the reverse of the order in
        // which they were issued. If the awaiting started the work, the finishing order would be
        // different; 1, 2, 3 can only come from the queue.
        platform::detach([&, t = std::move(third)]() mutable -> platform::Task<void> {
            co_await std::move(t);
            finished.push_back(3);
        });
        platform::detach([&, t = std::move(second)]() mutable -> platform::Task<void> {
            co_await std::move(t);
            finished.push_back(2);
        });
        co_await std::move(first);
        finished.push_back(1);
        while (finished.size() < 3) co_await platform::sleepFor(std::chrono::milliseconds(5));
    });
    EXPECT_EQ(finished, (std::vector<int>{1, 2, 3}));
    // The second request found a.png shown by the window the first made, and b.md became a tab of
    // the key window (a.png's); the third found b.md shown.
    EXPECT_EQ(f.windows.tabNames(), (Tabs{{"a.png", "b.md"}, {"anchor.md"}}));
    EXPECT_EQ(f.windows.key->name, "b.md");
    (void)anchor;
}

// Three files added to one anchor keep their order and the last becomes key. The override must be
// back to false at the end, or a later window would be made with it by mistake.
TEST(WindowRouterExecutionTest, TabsKeepTheRequestsOrderAfterTheAnchor) {
    RouterFixture f;
    f.anchorShowing("anchor.md");
    f.open(f.request({f.file("a.md"), f.file("b.md"), f.file("c.md")}, Preference::tab));
    EXPECT_EQ(f.windows.tabNames(), (Tabs{{"anchor.md", "a.md", "b.md", "c.md"}}));
    EXPECT_EQ(f.windows.key->name, "c.md");
    // Tabs are created without the standalone override; the anchor's window with it.
    EXPECT_EQ(f.windows.overrideAtCreation, (std::vector<bool>{true, false, false, false}));
    EXPECT_FALSE(f.windows.overrideSet);
}

TEST(WindowRouterExecutionTest, ABatchWithAnUnreadableFileOpensTheRestAndSaysWhichFailed) {
    ShowPrivate show;
    RouterFixture f;
    f.anchorShowing("anchor.md");
    platform::LogCapture capture;
    // The second file is never written, so the batch has a gap in the middle. c.md has to follow
    // a.md directly, and the summary counts one failure out of three.
    f.open(f.request({f.file("a.md"), f.file("b.md", false), f.file("c.md")}, Preference::tab));
    EXPECT_EQ(f.windows.tabNames(), (Tabs{{"anchor.md", "a.md", "c.md"}}));
    EXPECT_TRUE(
        capture.contains(platform::LogLevel::Error, "[Route] Failed to open b.md: The file could not be read."));
    EXPECT_TRUE(capture.contains(platform::LogLevel::Error, "[Route] Batch open: 1/3 failed — b.md"));
    EXPECT_EQ(f.windows.key->name, "c.md");

    // The selected file fails: the anchor ends key.
    capture.clear();
    // Here the last file is the one that fails. d.md does open, but it is not made key in its
    // place: the key window remains c.md, which was the anchor.
    f.open(f.request({f.file("d.md"), f.file("e.md", false)}, Preference::tab));
    EXPECT_EQ(f.windows.key->name, "c.md") << "the anchor (the key window) is made key";
    EXPECT_TRUE(capture.contains("[Route] Batch open: 1/2 failed — e.md"));
}

// A window request makes its first file the anchor for the others as tabs. As a.md cannot be read,
// b.md gets the window and c.md joins it, and the anchor error must not be logged while some file
// can still take that part.
TEST(WindowRouterExecutionTest, ABadFirstFileLetsTheNextOneBecomeTheAnchor) {
    ShowPrivate show;
    RouterFixture f;
    platform::LogCapture capture;
    f.open(f.request({f.file("a.md", false), f.file("b.md"), f.file("c.md")}, Preference::window));
    EXPECT_EQ(f.windows.tabNames(), (Tabs{{"b.md", "c.md"}}));
    EXPECT_EQ(f.windows.key->name, "c.md");
    EXPECT_FALSE(capture.contains("Failed to establish anchor"));
    EXPECT_TRUE(capture.contains("[Route] Batch open: 1/3 failed — a.md"));

    // None opens: the anchor line and the summary.
    capture.clear();
    f.open(f.request({f.file("x.md", false), f.file("y.md", false)}, Preference::window));
    EXPECT_TRUE(
        capture.contains(platform::LogLevel::Error, "[Route] Failed to establish anchor window for batch tabs"));
    EXPECT_TRUE(capture.contains("[Route] Batch open: 2/2 failed — x.md, y.md"));
}

// All three files are shown already, so the events hold only "key" entries and no "make". The
// windows start as c, b, a from front to back. Presenting c changes nothing, a gives a, c, b, and
// b then gives b, a, c, which is the expected order.
TEST(WindowRouterExecutionTest, ActivateExistingEndsWithTheLastKey) {
    RouterFixture f;
    f.open(f.request({f.file("a.md")}, Preference::window));
    f.open(f.request({f.file("b.md")}, Preference::window));
    f.open(f.request({f.file("c.md")}, Preference::window));
    f.windows.events.clear();
    f.open(f.request({f.file("c.md"), f.file("a.md"), f.file("b.md")}, Preference::tab));
    EXPECT_EQ(f.windows.events, (std::vector<std::string>{"key c.md", "key a.md", "key b.md"}));
    EXPECT_EQ(f.windows.tabNames(), (Tabs{{"b.md"}, {"a.md"}, {"c.md"}}));
}

// The same request is sent twice, first refused and then accepted. A refusal leaves the name and
// the tabs alone and starts no naming session; on success the session starts for the new file, in
// the same window.
TEST(WindowRouterExecutionTest, ReplaceThatTheAnchorRefusesChangesNothing) {
    RouterFixture f;
    auto anchor = f.anchorShowing("anchor.md");
    f.windows.refuseSwitch = true;
    f.open(f.request({f.file("a.md")}, Preference::replaceCurrent, Source::newDocument));
    EXPECT_EQ(anchor->name, "anchor.md");
    EXPECT_TRUE(anchor->namingSessions.empty());
    EXPECT_EQ(f.windows.tabNames(), (Tabs{{"anchor.md"}}));

    f.windows.refuseSwitch = false;
    f.open(f.request({f.file("a.md")}, Preference::replaceCurrent, Source::newDocument));
    EXPECT_EQ(anchor->name, "a.md");
    EXPECT_EQ(anchor->namingSessions, (std::vector<std::string>{"a.md"}));
    EXPECT_EQ(f.windows.tabNames(), (Tabs{{"a.md"}}));
}

// The file a.md is named three times, twice in one request and once in the next. Only two windows
// may result, and each document must have exactly one controller.
TEST(WindowRouterExecutionTest, EveryOpenedDocumentHasOneWindowAndAURLTwiceOpensOnce) {
    RouterFixture f;
    const auto a = f.file("a.md");
    f.open(f.request({a, f.file("b.md"), a}, Preference::window));
    f.open(f.request({a}, Preference::window));
    EXPECT_EQ(f.windows.tabNames(), (Tabs{{"a.md", "b.md"}}));
    for (const auto& doc : f.windows.documents) {
        EXPECT_EQ(f.windows.windowControllers(*doc).size(), 1u) << doc->fileURL().path();
    }
}

TEST(WindowRouterExecutionTest, NonTextFilesOpenInPlaceholderWindows) {
    RouterFixture f;
    auto anchor = f.anchorShowing("anchor.md");
    model::SidebarStateSnapshot snapshot;
    snapshot.scrollOffset = {0, 42};
    // Neither file has a text ending, so they take the placeholder path: a window is made empty,
    // joined as a tab and then told to open the file.
    auto r = f.request({f.file("p.png"), f.file("q.pdf")}, Preference::tab);
    r.sidebarSnapshot = snapshot;
    f.open(r);
    EXPECT_EQ(f.windows.tabNames(), (Tabs{{"anchor.md", "p.png", "q.pdf"}}));
    // Passing false builds the URL again without writing the file a second time.
    auto p = FakeWindowLayer::fake(f.windows.controllerShowingURL(f.file("p.png", false)));
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->forceEditable);
    ASSERT_TRUE(p->sidebarState);
    EXPECT_EQ(p->sidebarState->scrollOffset.y, 42);

    // A non-text file its window cannot show: the window made for it closes; it counts as failed.
    platform::LogCapture capture;
    f.open(f.request({f.file("gone.png", false)}, Preference::window));
    // The window still has the name "placeholder" when it closes, because openFile renames it only
    // on success and the file does not exist.
    EXPECT_EQ(f.windows.events.back(), "close placeholder");
    EXPECT_TRUE(capture.contains("Batch open: 1/1 failed"));
    (void)anchor;
}

TEST(WindowRouterExecutionTest, PlaceholdersTakeTheAnchorsSidebar) {
    RouterFixture f;
    auto anchor = f.anchorShowing("anchor.md");
    // Given a sidebar other than root, so a placeholder that copies the anchor can be told from
    // one that falls back to root.
    anchor->sidebar = model::SidebarSnapshot{model::SidebarSnapshot::RootWithCurrent{FileURL::fromPath(f.tmp.path())}};
    f.open(f.request({}, Preference::tab, Source::sidebarNewTab)); // an empty request opens a window
    ASSERT_EQ(f.windows.groups.size(), 2u);
    EXPECT_EQ(f.windows.key->name, "placeholder");
    EXPECT_EQ(f.windows.key->sidebar, anchor->sidebar);
    // A window of its own is made with the override set, even though the request said tab; the
    // second placeholder below joins the anchor and is made without it.
    EXPECT_EQ(f.windows.overrideAtCreation.back(), true);

    // New Window through the queue: a tab of the anchor with its sidebar.
    platform::runBlocking([&]() -> platform::Task<void> {
        auto work = f.router.enqueue([&]() -> platform::Task<void> {
            // The anchor is passed explicitly because the key window is now the first placeholder.
            // The new tab must land next to anchor.md and not next to the key window.
            auto inner = f.router.openPlaceholderWindow(Preference::tab, anchor);
            co_await std::move(inner);
        });
        co_await std::move(work);
    });
    EXPECT_EQ(f.windows.tabNames(), (Tabs{{"anchor.md", "placeholder"}, {"placeholder"}}));
    EXPECT_EQ(f.windows.key->sidebar, anchor->sidebar);
    EXPECT_EQ(f.windows.overrideAtCreation.back(), false);

    // Without any window: root sidebar, a window of its own.
    RouterFixture empty;
    // With no window to copy from, the sidebar must be the root one.
    empty.open(empty.request({}, Preference::tab, Source::dockReopen));
    ASSERT_TRUE(empty.windows.key);
    EXPECT_EQ(empty.windows.key->sidebar, model::SidebarSnapshot::root());
}

TEST(WindowRouterExecutionTest, UntitledInPlaceAsTabAndAsWindow) {
    RouterFixture f;
    auto anchor = f.anchorShowing("anchor.md");
    // Replacing reuses the anchor's controller, so the key window is the same object and only its
    // name has changed.
    f.open(f.request({}, Preference::replaceCurrent, Source::newDocument));
    EXPECT_EQ(f.windows.tabNames(), (Tabs{{"untitled"}}));
    EXPECT_EQ(f.windows.key, anchor);

    f.open(f.request({}, Preference::tab, Source::newDocument));
    EXPECT_EQ(f.windows.tabNames(), (Tabs{{"untitled", "untitled"}}));
    // Both tabs are called "untitled", so the names cannot tell them apart; comparing the
    // controllers shows that a second window was made.
    EXPECT_NE(f.windows.key, anchor);
    EXPECT_EQ(f.windows.overrideAtCreation.back(), false);

    f.open(f.request({}, Preference::window, Source::newDocument));
    EXPECT_EQ(f.windows.groups.size(), 2u);
    EXPECT_EQ(f.windows.overrideAtCreation.back(), true);
    EXPECT_FALSE(f.windows.overrideSet);
    for (const auto& doc : f.windows.documents) {
        EXPECT_EQ(f.windows.windowControllers(*doc).size(), 1u);
    }

    // Tab without any window: the document's own window.
    RouterFixture empty;
    // A tab needs a window to join. With none there, the request must still succeed and give one
    // group with one tab.
    empty.open(empty.request({}, Preference::tab, Source::newDocument));
    EXPECT_EQ(empty.windows.tabNames(), (Tabs{{"untitled"}}));
}

// The tracer is shared by the whole process, so other tests may have added samples before this
// one. A mark must have a count of exactly 1 however many requests ran, while spans add up and are
// compared with the number taken at the start.
TEST(WindowRouterExecutionTest, LaunchMarksOncePerProcessAndSpansEveryTime) {
    auto& tracer = model::LaunchTracer::shared();
    auto count = [&](const std::string& name) {
        return std::count_if(tracer.samples().begin(), tracer.samples().end(),
                             [&](const auto& s) { return s.name == name; });
    };
    const auto spansBefore = count("doc.makeWindowControllers (untitled)");
    RouterFixture f;
    f.anchorShowing("anchor.md");
    for (int i = 0; i < 3; ++i) {
        f.open(f.request({}, Preference::tab, Source::newDocument));
        f.open(f.request({f.file("f" + std::to_string(i) + ".md")}, Preference::tab, Source::cli));
    }
    EXPECT_EQ(count("WindowRouter.open ENTER (newDocument)"), 1);
    EXPECT_EQ(count("WindowRouter.open ENTER (cli)"), 1);
    EXPECT_EQ(count("First window: present (untitled tab)"), 1);
    EXPECT_EQ(count("createUntitledDocument: makeUntitledDocument"), 1);
    // The loop sends three untitled requests and three for named files, and only the untitled ones
    // count under this name, which gives 3.
    EXPECT_EQ(count("doc.makeWindowControllers (untitled)") - spansBefore, 3);
}

TEST(WindowRouterExecutionTest, TheDocumentPathReportsTheDocumentAndWhetherItWasOpen) {
    RouterFixture f;
    const auto a = f.file("a.md");
    // Goes through the queue as open does, but returns the pair of document and whether it was
    // already open. The request is copied into each lambda, so it lives as long as the work that
    // uses it.
    auto run = [&](OpenRequest r) {
        return platform::runBlocking([&f, r]() -> platform::Task<WindowRouter::DocumentResult> {
            auto work = f.router.enqueueReturningDocument([&f, r]() -> platform::Task<WindowRouter::DocumentResult> {
                auto inner = f.router.performOpenReturningDocument(r);
                co_return co_await std::move(inner);
            });
            co_return co_await std::move(work);
        });
    };
    auto [first, wasOpen] = run(f.request({a}, Preference::window));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->fileURL(), a);
    EXPECT_FALSE(wasOpen);
    // The second run must return the very same document object, not a second one for the same URL,
    // and report it as open before.
    auto [again, wasOpenAgain] = run(f.request({a}, Preference::window));
    EXPECT_EQ(again, first);
    EXPECT_TRUE(wasOpenAgain);
    // A file that cannot be opened gives a null document, and false for having been open.
    auto [missing, missingOpen] = run(f.request({f.file("gone.md", false)}, Preference::window));
    EXPECT_FALSE(missing);
    EXPECT_FALSE(missingOpen);
    // An untitled request also reports no document, so a null result by itself does not mean that
    // something failed.
    auto [none, noneOpen] = run(f.request({}, Preference::window, Source::newDocument));
    EXPECT_FALSE(none);
    EXPECT_FALSE(noneOpen);
}

} // namespace windowRouterExecutionTests
