// The detail pane over a window whose document controller reads and writes real files: what the
// user sees when a file cannot be read, and the edited mark after a reload from disk.
#include "../EditorHostTestSupport.h"
#include "DiskGate.h"
#include "EditorWebViewHostTestAccess.h"

#include "detail/DetailContentView.h"
#include "DetailContentViewTestAccess.h"
#include "detail/UnopenableFileView.h"
#include "documents/DocumentController.h"
#include "editor/EditorWebView.h"
#include "ScriptedAlertPresenter.h"
#include "ScriptedSaveDialogPresenter.h"
#include "ScriptedVersionHistoryService.h"
#include "git/CurrentFileGitTracker.h"
#include "git/GitServiceRegistry.h"
#include "model/AppearanceSettings.h"
#include "platform/NotificationCenter.h"
#include "platform/gtk/SystemAppearance.h"
#include "state/WindowFindState.h"
#include "state/WindowServices.h"
#include "state/WindowState.h"

#include <gtkmm.h>
#include <gtkmm/init.h>

#include <filesystem>
#include <fstream>

using namespace penvarro;
using namespace std::chrono_literals;
using detail::DetailContentView;
using detail::DetailViewKind;
using test::runMainLoopFor;
using test::runMainLoopUntil;

namespace {

// The window state as its document controller sees it.
class WindowStatePort : public documents::DocumentWindowPort {
public:
    // Shares ownership of the window state, so the state lives at least as long as the port that
    // the document controller works through.
    explicit WindowStatePort(std::shared_ptr<state::WindowState> window) : window_(std::move(window)) {}

    std::optional<model::FileItem> file() const override { return window_->file(); }
    void setFile(std::optional<model::FileItem> item) override {
        // A new token on the same item is a change in place (the pane reloads the file).
        if (item && window_->file() && *item == *window_->file()) {
            // The lambda takes item by reference and moves out of it, so it has to run before
            // setFile returns. Going through modifyFile keeps the change on the file already shown
            // instead of switching to another one.
            window_->modifyFile([&](std::optional<model::FileItem>& file) { file = std::move(item); });
        } else {
            // Taken when the window has no file yet, when the new item differs from the shown one,
            // and when item is empty. Going from a.md to b.md ends here, and so does
            // setFile(std::nullopt), which clears the window's file.
            window_->setFile(std::move(item));
        }
    }
    void setForceEditable(bool value) override { window_->setForceEditable(value); }
    void holdEditorEdits() override {
        // The window holds its editor weakly: with no editor, or one that is already gone, lock()
        // gives null and there is nothing to hold. This port only ever turns read-only on.
        if (auto editor = window_->editorWebView().lock()) editor->setReadOnly(true);
    }
    void forgetEditor() override { window_->setEditorWebView({}); }
    void hideFindBar() override { window_->find().setFindMode(editing::FindMode::hidden); }
    void resetFindBar() override {}
    model::NavigationHistory& navigationHistory() override { return window_->services().navigationHistory(); }
    // This window has no undo support: no token is ever found and the undo manager is null, so the
    // tests here run without undo.
    bool removeNewFileUndoToken(const platform::FileURL&) override { return false; }
    platform::UndoManager* undoManager() override { return nullptr; }
    void setDocumentEdited(bool value) override { edited = value; }
    void setSubtitle(const std::string& value) override { subtitle = value; }
    std::shared_ptr<platform::DocumentWindowController> windowController() const override { return controller_; }

    // The edited mark and the subtitle are only recorded, not drawn. The tests read both to learn
    // what the controller told the window.
    bool edited = false;
    std::string subtitle;

private:
    std::shared_ptr<state::WindowState> window_;
    // Made once with the port, so each call of windowController() hands out the same object.
    std::shared_ptr<platform::DocumentWindowController>
        controller_ = std::make_shared<platform::DocumentWindowController>();
};

// Lets the controller's reads through, or holds them while closed.
struct ReadGate : test::DiskGate {
    // Starts open, so a test that never touches the gate reads its files without being held.
    ReadGate() : DiskGate(true) {}
    documents::TextFileReadSharing::Outcome read(const platform::FileURL& url) {
        // Holding comes before the read: while the gate is closed nothing has been read from the
        // disk, and a read that is let through sees the file as it is at that later moment.
        hold(url.lastPathComponent());
        return documents::readTextFileAndState(url);
    }
};

// The order of the members matters, as they are destroyed from the last to the first. The window
// state and the controller are given plain pointers to defaults, center, registry, documents and
// reads, so those are declared before them and outlive them.
class DetailPaneDocumentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // There is no Gtk::Application here to start the toolkit. gtk_init sets up GTK itself and
        // the second call sets up gtkmm's wrappers; both must have run before the first widget is
        // made.
        gtk_init();
        Gtk::init_gtkmm_internals();
    }

    test::TempDir tmp;
    // Resolves symbolic links in the temporary folder's path, so URLs built from root can be
    // compared with the ones the pane reports. It reads tmp, which therefore has to be declared
    // first.
    std::filesystem::path root = std::filesystem::weakly_canonical(tmp.path());
    platform::Defaults defaults{root / "defaults.json"};
    platform::NotificationCenter center;
    git::GitServiceRegistry registry;
    // The list of recent documents lives in the test's own folder, so opening files here leaves
    // the user's real list alone.
    platform::DocumentRegistry documents{platform::RecentDocuments(root / "recently-used.xbel")};
    std::shared_ptr<state::WindowState> window;
    std::shared_ptr<WindowStatePort> port;
    std::shared_ptr<documents::ScriptedAlertPresenter> alerts = std::make_shared<documents::ScriptedAlertPresenter>();
    std::shared_ptr<ReadGate> gate = std::make_shared<ReadGate>();
    // The lambda holds its own share of the gate, so a read can still reach it whatever happens to
    // the fixture's pointer.
    documents::TextFileReadSharing reads{[gate = gate](const platform::FileURL& url) { return gate->read(url); }};
    std::shared_ptr<documents::DocumentController> controller;
    std::unique_ptr<model::AppearanceSettings> appearance;
    std::unique_ptr<platform::gtk::SystemAppearance> system;
    // The one editor that each acquisition returns. Its begins and commits add up over all files a
    // test opens, which is why a test with several files compares against earlier counts.
    std::shared_ptr<test::host::ScriptedEditor> editor = std::make_shared<test::host::ScriptedEditor>();
    std::shared_ptr<test::host::ScriptedContainer> container = std::make_shared<test::host::ScriptedContainer>();
    std::unique_ptr<Gtk::Window> gtkWindow;
    // Not owned: the window owns the managed widget, so this pointer is no longer valid once
    // TearDown has destroyed the window.
    DetailContentView* pane = nullptr;

    void SetUp() override {
        state::WindowStateContext context;
        context.defaults = &defaults;
        context.notificationCenter = &center;
        context.gitRegistry = &registry;
        context.temporaryDirectories = std::vector<std::filesystem::path>{root / "scratch-tmp"};
        window = state::WindowState::create(std::move(context));
        port = std::make_shared<WindowStatePort>(window);
        documents::DocumentControllerServices services;
        services.document.versionHistory = std::make_shared<documents::ScriptedVersionHistoryService>();
        services.document.alerts = alerts;
        services.saveDialog = std::make_shared<documents::ScriptedSaveDialogPresenter>();
        services.documentRegistry = &documents;
        // Sends the controller's file reads through the gate, so a test can stop them halfway.
        services.textFileReads = &reads;
        controller = documents::DocumentController::create(port, services, std::chrono::hours(1));
        appearance = std::make_unique<model::AppearanceSettings>([](const model::FilePreviewAppearance&) {}, defaults);
        system = std::make_unique<platform::gtk::SystemAppearance>(nullptr);

        // This local context has the same name as the fixture's widget pointer and hides it, hence
        // this->pane further down.
        detail::DetailPaneContext pane;
        pane.appearance = appearance.get();
        pane.systemAppearance = system.get();
        pane.hostServices.acquireEditor = [this] { return editor; };
        pane.hostServices.makeContainer = [this](const std::shared_ptr<detail::EditorHostEditor>&) {
            return container;
        };
        // Has to come before the context is moved into the view below; afterwards the local
        // context no longer is the one the pane uses.
        detail::bindDocumentController(pane, controller, window);
        gtkWindow = std::make_unique<Gtk::Window>();
        this->pane = Gtk::make_managed<DetailContentView>(window, std::move(pane));
        gtkWindow->set_child(*this->pane);
        gtkWindow->present();
    }

    void TearDown() override {
        // Opens the gate first: a test that failed with the gate closed leaves a read waiting, and
        // the wait for runningCount() to reach 0 could not succeed.
        gate->setOpen(true);
        runMainLoopUntil([&] { return reads.runningCount() == 0; });
        controller->detachDocument();
        gtkWindow->destroy();
        gtkWindow.reset();
        // Lets work already queued on the main loop run while the members it may refer to still
        // exist.
        runMainLoopFor(20ms);
        // The tracker is asked for only if a test caused it to be built, so that taking down does
        // not bring one into being.
        if (window->services().hasBuiltCurrentFileGitTracker()) window->services().currentFileGitTracker()->teardown();
    }

    // Opens the file and waits for its text to arrive.
    bool open(const std::filesystem::path& path) {
        // The result says whether the file was opened, not whether its text could be read: a
        // folder named notes.md gives true as well, and its failure shows only in the pane.
        const bool opened = platform::runBlocking(controller->openFile(platform::FileURL(path)));
        platform::runBlocking(controller->reading()->waitForContent());
        return opened;
    }
    // Keeps the main loop running until done() holds, for at most ten seconds, and returns whether
    // it held. Tests wrap it in ASSERT_TRUE to stop at a condition that never came.
    bool settleUntil(const std::function<bool()>& done) { return runMainLoopUntil(done, 10s); }
    // What the editor reports after a change of its text (as the change set from its copy).
    void editorReports(const std::string& text) { editor->reportText(text); }
};

} // namespace

TEST_F(DetailPaneDocumentTest, AFileThatCannotBeReadShowsTheUnopenableViewNeverAnEmptyEditor) {
    // A folder named like a text file: its name says text, reading it fails.
    std::filesystem::create_directory(root / "notes.md");
    ASSERT_TRUE(open(root / "notes.md"));
    // The pane changes its view from the main loop, so the kind has to be waited for rather than
    // checked straight after the open.
    ASSERT_TRUE(settleUntil([&] { return pane->shownKind() == DetailViewKind::unopenable; }));
    ASSERT_NE(detail::parts(pane).unopenableView(), nullptr);
    EXPECT_EQ(detail::parts(pane).unopenableView()->nameLabel().get_text(), "notes.md");
    EXPECT_EQ(controller->currentDocument(), nullptr);
    // Gives a late, unwanted load the time to arrive; without this pause the check for no commits
    // could pass too early.
    runMainLoopFor(50ms);
    EXPECT_TRUE(editor->commits.empty()) << "no editor ever showed the file";
}

TEST_F(DetailPaneDocumentTest, TheEditorLoadsTheTextOnceItHasArrived) {
    // In a new window (no editor yet) and in a window that shows another file.
    const std::vector<std::pair<std::string, std::string>> files = {{"a.md", "first"}, {"b.md", "second"}};
    // The order is the point: in the first round the editor has loaded nothing, in the second it
    // still holds "first" when b.md is opened.
    for (const auto& [name, text] : files) {
        SCOPED_TRACE(name);
        // The unnamed stream is closed at the end of this statement, so the text is on disk before
        // the file is opened.
        std::ofstream(root / name) << text;
        const auto loadsBefore = editor->begins.size();
        const auto commitsBefore = editor->commits.size();
        // Closed before the open, otherwise the read could finish before the checks on the state
        // in between.
        gate->setOpen(false);
        // Does not use open(): that also waits for the content, which cannot come while this test
        // keeps the gate closed.
        ASSERT_TRUE(platform::runBlocking(controller->openFile(platform::FileURL(root / name))));
        // Exactly one read has reached the gate and stands there, so the following checks do look
        // at a file that is being read.
        ASSERT_TRUE(settleUntil([&] { return gate->waiting == 1; }));
        // The pane follows the file at once (no placeholder) and loads nothing while it is read.
        ASSERT_TRUE(settleUntil([&] {
            // There are no inputs before the pane has first fed an editor, so they are tested
            // before use. In the second round they still name a.md until the pane has followed.
            const auto& inputs = detail::parts(pane).lastEditorInputs();
            return inputs && inputs->file.url() == platform::FileURL(root / name);
        }));
        EXPECT_EQ(pane->shownKind(), DetailViewKind::editor);
        // An unchanged count shows that no load was begun with an empty text while the real one
        // was under way.
        EXPECT_EQ(editor->begins.size(), loadsBefore);
        EXPECT_TRUE(controller->reading()->isReadingContent());

        gate->setOpen(true);
        // The check for emptiness comes first because back() on an empty list is undefined, as it
        // would be in the first round. In the second round back() is "first" until "second" is
        // committed.
        ASSERT_TRUE(settleUntil([&] { return !editor->commits.empty() && editor->commits.back().text == text; }));
        // In the second round commitsBefore is 1 and 2 is expected. An extra load of an empty text
        // ahead of the real one would make it 3.
        EXPECT_EQ(editor->commits.size(), commitsBefore + 1) << "one load, with the text";
        EXPECT_FALSE(port->edited);
    }
}

TEST_F(DetailPaneDocumentTest, AfterAReloadFromDiskTheNextKeystrokeStillMarksTheDocumentEdited) {
    const auto path = root / "a.md";
    std::ofstream(path) << "one";
    ASSERT_TRUE(open(path));
    // The first text must be in the editor before the file is rewritten, or the later commit could
    // not be told apart as a reload.
    ASSERT_TRUE(settleUntil([&] { return !editor->commits.empty() && editor->commits.back().text == "one"; }));
    EXPECT_FALSE(port->edited);

    // Another program rewrites the file; the unedited document reloads silently and the pane
    // loads the new text into the editor.
    std::ofstream(path, std::ios::trunc) << "from disk";
    // Both writes may fall within one step of the file system's clock. Moving the time two seconds
    // on makes sure the file looks changed.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + 2s);
    // Reports the change to the document directly, so the test does not depend on a file watcher
    // noticing it in time.
    controller->currentDocument()->presentedItemDidChange();
    // The page took the text: what it reports from now on is of that text.
    ASSERT_TRUE(settleUntil([&] {
        // The commit alone is not enough: the editor's epoch must also equal the version of that
        // commit. A report made earlier would still belong to the text "one".
        return editor->commits.back().text == "from disk" &&
               editor->epoch == static_cast<std::int64_t>(editor->commits.back().version);
    }));
    EXPECT_FALSE(port->edited);

    editorReports("from disk"); // the page's echo of the reloaded text
    EXPECT_FALSE(port->edited);
    // Differs by one character from the text the document holds, while the echo before it was
    // equal. That difference alone sets the mark.
    editorReports("from disk!"); // the user's next keystroke
    EXPECT_TRUE(port->edited);
    EXPECT_EQ(port->subtitle, "Edited");
    // The reported text has also reached the document's buffer, so the mark and the content agree.
    EXPECT_EQ(*controller->currentDocument()->contentBuffer().sharedContent(), "from disk!");
}

// --- The same two checks with the real editor page ---

#include "RealPageTest.h"
#include "detail/EditorHostApplication.h"
#include "detail/EditorWebViewHostEditor.h"
#include "detail/NativeScrollEditorContainerHost.h"
#include "editor/EditorModuleCore.h"

namespace {

// Puts the same pane and controller over the real page in view_, which the base fixture provides.
// Reads are not gated here, and edits come from the page itself instead of from a scripted report.
// The members keep the order of the first fixture, for the same reason of lifetime.
class DetailPaneRealPageTest : public test::RealPageTest {
protected:
    static void SetUpTestSuite() {
        test::webViewResourceDir();
        Gtk::init_gtkmm_internals();
    }

    test::TempDir tmp;
    std::filesystem::path root = std::filesystem::weakly_canonical(tmp.path());
    platform::Defaults defaults{root / "defaults.json"};
    platform::NotificationCenter center;
    git::GitServiceRegistry registry;
    platform::DocumentRegistry documents{platform::RecentDocuments(root / "recently-used.xbel")};
    std::shared_ptr<state::WindowState> window;
    std::shared_ptr<WindowStatePort> port;
    std::shared_ptr<documents::DocumentController> controller;
    std::unique_ptr<model::AppearanceSettings> appearance;
    std::unique_ptr<platform::gtk::SystemAppearance> system;
    std::unique_ptr<Gtk::Window> gtkWindow;
    DetailContentView* pane = nullptr;

    void SetUp() override {
        RealPageTest::SetUp();
        // A skip or a fatal failure in the base only leaves the base's SetUp, so it has to be
        // asked for here. Otherwise the rest would be built on a view that may not exist.
        if (IsSkipped() || HasFatalFailure()) return;
        state::WindowStateContext context;
        context.defaults = &defaults;
        context.notificationCenter = &center;
        context.gitRegistry = &registry;
        context.temporaryDirectories = std::vector<std::filesystem::path>{root / "scratch-tmp"};
        window = state::WindowState::create(std::move(context));
        port = std::make_shared<WindowStatePort>(window);
        documents::DocumentControllerServices services;
        services.document.versionHistory = std::make_shared<documents::ScriptedVersionHistoryService>();
        services.document.alerts = std::make_shared<documents::ScriptedAlertPresenter>();
        services.saveDialog = std::make_shared<documents::ScriptedSaveDialogPresenter>();
        services.documentRegistry = &documents;
        controller = documents::DocumentController::create(port, services, std::chrono::hours(1));
        appearance = std::make_unique<model::AppearanceSettings>([](const model::FilePreviewAppearance&) {}, defaults);
        system = std::make_unique<platform::gtk::SystemAppearance>(nullptr);

        detail::DetailPaneContext pane;
        pane.appearance = appearance.get();
        pane.systemAppearance = system.get();
        // Wraps the fixture's one web view, so the pane shows the very page whose content the
        // tests read through view_.
        pane.hostServices.acquireEditor = [this]() -> std::shared_ptr<detail::EditorHostEditor> {
            return detail::EditorWebViewHostEditor::create(view_);
        };
        pane.hostServices.makeContainer = [](const std::shared_ptr<detail::EditorHostEditor>& editor) {
            return std::make_shared<detail::NativeScrollEditorContainerHost>(
                detail::NativeScrollEditorContainerView::create(editor->webView()));
        };
        detail::bindDocumentController(pane, controller, window);
        gtkWindow = std::make_unique<Gtk::Window>();
        gtkWindow->set_default_size(900, 700);
        this->pane = Gtk::make_managed<DetailContentView>(window, std::move(pane));
        gtkWindow->set_child(*this->pane);
        gtkWindow->present();
    }

    void TearDown() override {
        // googletest runs TearDown even after a SetUp that was skipped or failed, so controller,
        // gtkWindow and window may all still be null here.
        if (controller) controller->detachDocument();
        if (gtkWindow) {
            gtkWindow->destroy();
            gtkWindow.reset();
        }
        runMainLoopFor(20ms);
        if (window && window->services().hasBuiltCurrentFileGitTracker())
            window->services().currentFileGitTracker()->teardown();
        // The base goes last, after the pane's window and the tracker have been taken down.
        RealPageTest::TearDown();
    }

    // Opens the file and waits for its text to arrive.
    bool open(const std::filesystem::path& path) {
        const bool opened = platform::runBlocking(controller->openFile(platform::FileURL(path)));
        platform::runBlocking(controller->reading()->waitForContent());
        return opened;
    }
    bool pageShows(const std::string& text) {
        // Asks the editor module for its current content, not the document, so true means that the
        // text got through to the editor. The limit is long because a real page has to start
        // first.
        return runMainLoopUntil([&] { return internals(view_).coreModule().currentContent().toUtf8() == text; }, 30s);
    }
};

} // namespace

TEST_F(DetailPaneRealPageTest, AFileThatCannotBeReadNeverShowsInTheEditor) {
    const auto path = root / "a.md";
    std::ofstream(path) << "readable";
    ASSERT_TRUE(open(path));
    // A known text in the page gives the last check its meaning: an empty load for the folder
    // would replace "readable".
    ASSERT_TRUE(pageShows("readable"));
    std::filesystem::create_directory(root / "notes.md");
    ASSERT_TRUE(open(root / "notes.md"));
    ASSERT_TRUE(runMainLoopUntil([&] { return pane->shownKind() == DetailViewKind::unopenable; }, 10s));
    EXPECT_EQ(detail::parts(pane).unopenableView()->nameLabel().get_text(), "notes.md");
    EXPECT_EQ(controller->currentDocument(), nullptr);
    runMainLoopFor(100ms);
    EXPECT_EQ(internals(view_).coreModule().currentContent().toUtf8(), "readable")
        << "nothing was loaded for the folder";
}

TEST_F(DetailPaneRealPageTest, AfterAReloadFromDiskTheNextKeystrokeMarksTheDocumentEdited) {
    const auto path = root / "a.md";
    std::ofstream(path) << "one";
    ASSERT_TRUE(open(path));
    ASSERT_TRUE(pageShows("one"));
    EXPECT_FALSE(port->edited);

    std::ofstream(path, std::ios::trunc) << "from disk";
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + 2s);
    controller->currentDocument()->presentedItemDidChange();
    ASSERT_TRUE(pageShows("from disk"));
    // The page sends its reports on its own time. This leaves room for an echo of the reload to
    // arrive and, if it were taken for an edit, to set the mark.
    runMainLoopFor(100ms);
    EXPECT_FALSE(port->edited) << "the reload itself is no edit";

    // Inserts through the page's own script, so the change takes the page's whole way back to the
    // document. At position 0 it turns "from disk" into "xfrom disk".
    test::js(*view_, "webModules.core.insertText({ text: 'x', from: 0, to: 0 })");
    ASSERT_TRUE(runMainLoopUntil([&] { return port->edited; }, 10s)) << "the keystroke after the reload marked nothing";
    EXPECT_EQ(port->subtitle, "Edited");
    EXPECT_EQ(*controller->currentDocument()->contentBuffer().sharedContent(), "xfrom disk");
}

// --- The program's pane: made from the application state and the editor pool ---

#include "detail/DetailPaneFactory.h"
#include "editor/EditorPool.h"
#include "state/AppState.h"
#include "EditorWebViewTestAccess.h"

TEST_F(DetailPaneRealPageTest, TheProgramsPaneShowsAWindowsFileFromThePool) {
    // Only this test's pane follows the controller: the fixture's goes first (two panes of one
    // document would each hand the controller their editor, the later one winning).
    // It is gone only once its last holder lets it go: until then it still answers the opens.
    bool fixturePaneGone = false;
    // A weak reference tells of the widget's end without keeping it alive. The callback has no
    // captures, as a C function pointer requires, and gets the flag through its data pointer.
    g_object_weak_ref(
        G_OBJECT(pane->gobj()), +[](gpointer gone, GObject*) { *static_cast<bool*>(gone) = true; }, &fixturePaneGone);
    // Drops the window's hold on the pane. The fixture's pointer is cleared next, since nothing
    // keeps the widget valid from here on.
    gtkWindow->unset_child();
    pane = nullptr;
    ASSERT_TRUE(runMainLoopUntil([&] { return fixturePaneGone; }, 30s)) << "the fixture's pane lives on";
    state::AppState::Options options;
    options.defaults = &defaults;
    options.gitRegistry = &registry;
    options.documentRegistry = &documents;
    state::AppState app(std::move(options));
    const auto path = root / "b.md";
    std::ofstream(path) << "# From the pool";
    detail::DetailPaneContext base;
    // Neither acquireEditor nor makeContainer is set, so the editor that shows up below does not
    // come from the fixture's lambdas around view_.
    base.systemAppearance = system.get();
    detail::bindDocumentController(base, controller, window);
    auto* programPane = detail::makeDetailPane(window, app, std::move(base));
    gtkWindow->set_child(*programPane);
    ASSERT_TRUE(open(path));
    ASSERT_TRUE(runMainLoopUntil([&] { return programPane->shownKind() == DetailViewKind::editor; }, 10s));
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            // The host, its editor and the web view come into being one after another, so each is
            // tested before the next is asked for. Until all are there the condition is simply
            // false.
            auto* host = detail::parts(programPane).editorHost();
            auto view = host && detail::internals(host).editor() ? detail::internals(host).editor()->webView()
                                                                 : nullptr;
            return view && internals(view).coreModule().currentContent().toUtf8() == "# From the pool";
        },
        30s));
    // The acquired editor is the controller's.
    EXPECT_EQ(window->editorWebView().lock(),
              detail::internals(detail::parts(programPane).editorHost()).editor()->webView());
    // The pane was made from app, a local that ends with this function, so it is taken out of the
    // window while app still exists.
    gtkWindow->unset_child();
}
