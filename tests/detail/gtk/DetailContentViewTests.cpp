// The detail pane over a real window state, with the editor view host driving a scripted
// editor (the real web view's adapter is the host's), under a display.
#include "../EditorHostTestSupport.h"

#include "detail/DetailContentView.h"
#include "DetailContentViewTestAccess.h"
#include "detail/PlaceholderView.h"
#include "detail/UnopenableFileView.h"
#include "git/CurrentFileGitTracker.h"
#include "git/GitServiceRegistry.h"
#include "model/AppearanceSettings.h"
#include "LogLines.h"
#include "platform/NotificationCenter.h"
#include "platform/gtk/SystemAppearance.h"
#include "editing/FindBarState.h"
#include "editor/EditorImageLoader.h"
#include "filetree/LocationStore.h"
#include "preview/ImageFileView.h"
#include "preview/PDFFileView.h"
#include "preview/PDFPageView.h"
#include "preview/StaticHTMLPreviewView.h"
#include "../../preview/PDFTestSupport.h"
#include "../../editor/PictureFixtures.h"
#include "state/WindowCompareState.h"
#include "state/WindowFindState.h"
#include "state/WindowHTMLState.h"
#include "state/WindowServices.h"
#include "state/WindowSidebar.h"
#include "state/WindowState.h"

#include <giomm/simpleactiongroup.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <webkit/webkit.h>

#include <algorithm>
#include <filesystem>

using namespace penvarro;
using namespace std::chrono_literals;
using detail::DetailContentView;
using detail::DetailViewKind;
using editing::FindMode;
using model::HTMLDisplayMode;
using model::HTMLPreviewPhase;
using test::runMainLoopFor;
using test::runMainLoopUntil;
using FailureReason = editor::EditorSessionStateMachine::FailureReason;

namespace {

// The window's document as the pane sees it: its text, and each edit as "id:text".
struct PaneDocument : documents::DocumentEditPort {
    // Keeps references, not copies, so both the text and the list must outlive this object. The
    // fixture declares them ahead of its document member for that reason, as members are destroyed
    // in reverse order.
    PaneDocument(std::string& text, std::vector<std::string>& changes) : text(text), changes(changes) {}
    std::string& text;
    std::vector<std::string>& changes;
    // Each call hands out a fresh copy, so changing the fixture's text later does not alter what
    // the host already holds.
    std::shared_ptr<const std::string> contentForEditor() override { return std::make_shared<const std::string>(text); }
    // Reduces a change set to its full text and passes it to the other overload, so an edit leaves
    // the same "id:text" record whichever way it was reported.
    void contentDidChange(const std::string& id, const model::EditorContentChange& change) override {
        contentDidChange(id, change.text.toUtf8());
    }
    void contentDidChange(const std::string& id, std::string edited) override { changes.push_back(id + ":" + edited); }
};

// Holds everything a pane needs around one window state. Building the pane is left to makePane, so
// a test can set the file, the editor's readiness or the pins first, and can check both a pane
// that starts with a file and one that gets it later.
class DetailPaneViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }

    // Loads of the HTML preview that have finished, as the preview logs each.
    std::size_t htmlPreviewLoads() const {
        // The count covers the whole test and does not go back, so a test that waits for another
        // load takes the number beforehand and waits for a larger one.
        return test::countLogLines(capture, preview::StaticHTMLPreviewView::Coordinator::logCategory,
                                   "[HTMLPreview] Loaded ");
    }

    // Declared ahead of the window state and the GTK window, so it is there before either is built
    // and goes after both.
    platform::LogCapture capture;
    test::TempDir tmp;
    // Resolves symbolic links in the temporary path up front, so that URLs built from it do not
    // differ from resolved ones by spelling alone.
    std::filesystem::path root = std::filesystem::weakly_canonical(tmp.path());
    // Settings live in a file inside the temporary directory, so a test neither reads nor changes
    // the user's own.
    platform::Defaults defaults{root / "defaults.json"};
    platform::NotificationCenter center;
    git::GitServiceRegistry registry;
    std::shared_ptr<state::WindowState> window;
    std::unique_ptr<model::AppearanceSettings> appearance;
    std::unique_ptr<platform::gtk::SystemAppearance> system;
    std::shared_ptr<test::host::ScriptedEditor> editor = std::make_shared<test::host::ScriptedEditor>();
    std::shared_ptr<test::host::ScriptedContainer> container = std::make_shared<test::host::ScriptedContainer>();
    // When set, the host takes this editor instead of the scripted one.
    std::shared_ptr<detail::EditorHostEditor> realEditor;
    std::unique_ptr<Gtk::Window> gtkWindow;
    // Null until makePane. The widget is managed, so the GTK window owns it once it is the child,
    // and this pointer must not be used after TearDown destroys that window.
    DetailContentView* pane = nullptr;
    std::vector<std::string> changes;
    std::string documentText = "# Document";
    std::shared_ptr<PaneDocument> document = std::make_shared<PaneDocument>(documentText, changes);
    // The pins the pane follows; none when null.
    std::shared_ptr<filetree::LocationStore> locationStore;

    void SetUp() override {
        // The context carries bare pointers to the fixture's members, which is why defaults,
        // center and registry are declared before the window state that uses them.
        state::WindowStateContext context;
        context.defaults = &defaults;
        context.notificationCenter = &center;
        context.gitRegistry = &registry;
        context.temporaryDirectories = std::vector<std::filesystem::path>{root / "scratch-tmp"};
        window = state::WindowState::create(std::move(context));
        appearance = std::make_unique<model::AppearanceSettings>([](const model::FilePreviewAppearance&) {}, defaults);
        gtkWindow = std::make_unique<Gtk::Window>();
        gtkWindow->set_default_size(900, 700);
        gtkWindow->present();
    }

    // The GTK window goes first and takes the pane with it, then the loop handles what that
    // queued, and the git tracker is stopped last, when no pane is left to use it. The check for a
    // built tracker keeps this from creating one merely to tear it down.
    void TearDown() override {
        if (gtkWindow) gtkWindow->destroy();
        gtkWindow.reset();
        runMainLoopFor(20ms);
        if (window->services().hasBuiltCurrentFileGitTracker()) window->services().currentFileGitTracker()->teardown();
    }

    // Builds the pane and puts it in the window. The pin store is copied into the context here, so
    // a test that wants pins must set locationStore before this call; the editor is looked up
    // later, when the host acquires one.
    void makePane() {
        detail::DetailPaneContext context;
        context.appearance = appearance.get();
        // A private bus-less system appearance: the toolkit decides (light).
        system = std::make_unique<platform::gtk::SystemAppearance>(nullptr);
        context.systemAppearance = system.get();
        context.hostServices.acquireEditor = [this]() -> std::shared_ptr<detail::EditorHostEditor> {
            // Decided at the moment of acquisition, so a fixture that fills realEditor in its
            // SetUp gets its web view without a makePane of its own.
            if (realEditor) return realEditor;
            return editor;
        };
        // The scripted container is used for a real editor as well, so the web view is not put
        // into the GTK window. The link tooltip test depends on this.
        context.hostServices.makeContainer = [this](const std::shared_ptr<detail::EditorHostEditor>&) {
            return container;
        };
        context.document = document;
        context.locationStore = locationStore;
        pane = Gtk::make_managed<DetailContentView>(window, std::move(context));
        gtkWindow->set_child(*pane);
    }

    // Writes the file before making the item, so whatever is derived from the file on disk finds
    // it there. The content does not become the editor's text: that comes from PaneDocument, which
    // is why commits read "# Document" and not "text".
    model::FileItem item(const std::string& name, const std::string& content = "text\n") {
        tmp.write(name, content);
        return state::fileItemForURL(platform::FileURL(root / name));
    }

    // Lets the pane follow the last change (its loop runs on a later turn).
    bool settleUntil(const std::function<bool()>& done) { return runMainLoopUntil(done, 10s); }
};

} // namespace

TEST_F(DetailPaneViewTest, EachKindOfFileGetsItsView) {
    // Built while the window has no file, so the first state checked is the empty one; the
    // placeholder is there without a turn of the loop.
    makePane();
    EXPECT_EQ(pane->shownKind(), DetailViewKind::placeholder);
    ASSERT_NE(detail::parts(pane).placeholder(), nullptr);

    window->setFile(item("notes.md"));
    ASSERT_TRUE(settleUntil([&] { return pane->shownKind() == DetailViewKind::editor; }));
    EXPECT_EQ(detail::parts(pane).placeholder(), nullptr) << "the placeholder goes with the empty window";
    ASSERT_NE(detail::parts(pane).editorHost(), nullptr);
    // The kind changes before the host has committed the document, so the commit gets its own
    // wait. It also ensures that commits.back() has something to return from here on.
    ASSERT_TRUE(settleUntil([&] { return !editor->commits.empty(); }));
    EXPECT_EQ(editor->commits.back().text, "# Document");
    EXPECT_EQ(editor->commits.back().filename, "notes.md");

    // The length is given because the content holds a zero byte. Built from the literal alone, the
    // string would stop at that byte and have 4 characters instead of 6.
    window->setFile(item("archive.zip", std::string("PK\x03\x04\x00\x01", 6)));
    ASSERT_TRUE(settleUntil([&] { return pane->shownKind() == DetailViewKind::unopenable; }));
    ASSERT_NE(detail::parts(pane).unopenableView(), nullptr);
    EXPECT_EQ(detail::parts(pane).unopenableView()->nameLabel().get_text(), "archive.zip");

    // These eight bytes are the PNG signature with no picture after it. The image view is chosen
    // all the same, so this test says nothing about decoding; AnImageShowsTheImageViewer covers
    // that with a real picture.
    window->setFile(item("photo.png", std::string("\x89PNG\r\n\x1a\n", 8)));
    ASSERT_TRUE(settleUntil([&] { return pane->shownKind() == DetailViewKind::image; }));
    EXPECT_NE(dynamic_cast<preview::ImageFileView*>(detail::parts(pane).shownView()), nullptr);

    window->setFile(model::FileItem::untitled());
    ASSERT_TRUE(settleUntil([&] { return pane->shownKind() == DetailViewKind::editor; }));
    // The editor kind alone is no proof here: until the new commit arrives, the last one is still
    // that of notes.md.
    ASSERT_TRUE(settleUntil([&] { return editor->commits.back().filename == "Untitled.md"; }));
}

TEST_F(DetailPaneViewTest, ThePlaceholderRunsTheApplicationsActions) {
    auto group = Gio::SimpleActionGroup::create();
    std::vector<std::string> ran;
    group->add_action("placeholderNewDocument", [&] { ran.push_back("new"); });
    group->add_action("openDocument", [&] { ran.push_back("open"); });
    // GTK looks up an action by walking from the widget towards its window, so a group inserted on
    // the window under "app" stands in for the application's actions. No Gtk::Application is
    // needed.
    gtkWindow->insert_action_group("app", group);
    makePane();
    ASSERT_NE(detail::parts(pane).placeholder(), nullptr);
    g_signal_emit_by_name(detail::parts(pane).placeholder()->newDocumentButton().gobj(), "clicked");
    // Calls the key handler directly with no modifiers, so the test does not depend on keyboard
    // focus or on the window being active.
    detail::parts(pane).placeholder()->keyboardView().handleKey(GDK_KEY_o, 0);
    EXPECT_EQ(ran, (std::vector<std::string>{"new", "open"}));
}

TEST_F(DetailPaneViewTest, AnUnrelatedChangeStartsNoNewLoad) {
    window->setFile(item("notes.md"));
    makePane();
    ASSERT_TRUE(settleUntil([&] { return !editor->commits.empty(); }));
    // Lets the tail of the first load pass before the counts are taken; a late begin or commit of
    // that load would otherwise look like one caused by the find bar.
    runMainLoopFor(50ms);
    const auto begins = editor->begins.size();
    const auto commits = editor->commits.size();
    window->find().setFindMode(FindMode::find);
    ASSERT_TRUE(settleUntil([&] { return detail::parts(pane).findBarRevealer().get_reveal_child(); }));
    // The two modes are told apart by height: 32 with the find row alone, 60 once replace is
    // added.
    EXPECT_EQ(detail::parts(pane).findBar().barHeight(), 32);
    window->find().setFindMode(FindMode::replace);
    ASSERT_TRUE(settleUntil([&] { return detail::parts(pane).findBar().barHeight() == 60; }));
    // The bar having its new height does not rule out a load that starts a turn later, so the loop
    // runs a little longer before the counts are compared.
    runMainLoopFor(50ms);
    EXPECT_EQ(editor->begins.size(), begins);
    EXPECT_EQ(editor->commits.size(), commits);

    // An appearance change reaches the page field by field, still without a load.
    appearance->setEditorFontSize(21);
    // The call arrives on a later turn, as the pane follows the settings through the loop. The
    // recorded field is optional, so the expected value is wrapped to tell 21 apart from a size
    // that was not sent.
    ASSERT_TRUE(settleUntil([&] { return !editor->appearanceCalls.empty(); }));
    EXPECT_EQ(editor->appearanceCalls.back().fontSize, std::optional<double>(21));
    EXPECT_EQ(editor->commits.size(), commits);
}

TEST_F(DetailPaneViewTest, TheFailureOverlayFollowsTheEditorHost) {
    // Must come before makePane, so that the host meets an editor that is not ready and has to
    // wait for it.
    editor->ready = false;
    window->setFile(item("notes.md"));
    makePane();
    EXPECT_FALSE(detail::parts(pane).failureOverlay().get_visible());
    // The page never reports ready: the host gives up and the overlay names it.
    for (auto& weak : editor->listeners) {
        // The listeners are held weakly, so one that has gone is skipped. Reporting the timeout by
        // hand spares the test the real wait.
        if (auto listener = weak.lock()) listener->onReadyTimeout();
    }
    ASSERT_TRUE(settleUntil([&] { return detail::parts(pane).failureOverlay().get_visible(); }));
    EXPECT_EQ(detail::parts(pane).failureOverlay().title().get_text(), "Editor failed to initialize");
    // The button runs the host's reload action.
    const int reloads = editor->reloads;
    g_signal_emit_by_name(detail::parts(pane).failureOverlay().reloadButton().gobj(), "clicked");
    EXPECT_EQ(editor->reloads, reloads + 1);
    // Asking for a reload does not clear the failure. The overlay stays until the page is ready
    // again and the document has been committed.
    EXPECT_TRUE(detail::parts(pane).failureOverlay().get_visible());
    // The reloaded page is ready and the document commits: the overlay goes.
    editor->ready = true;
    ASSERT_TRUE(editor->readyHandler);
    // Plays the reloaded page reporting ready. The handler is asserted first because calling an
    // empty std::function throws, and the flag is set before it so that the host finds the editor
    // ready when it looks.
    editor->readyHandler();
    ASSERT_TRUE(settleUntil([&] { return !detail::parts(pane).failureOverlay().get_visible(); }));
    ASSERT_FALSE(editor->commits.empty());
    EXPECT_EQ(editor->commits.back().text, "# Document");
}

TEST_F(DetailPaneViewTest, HTMLShowsCodeOrPreviewWithoutReloading) {
    // The name is in capitals on purpose: the file must still be taken for HTML, so the extension
    // is matched without regard to case.
    window->setFile(item("INDEX.HTML", "<p>hi</p>\n"));
    window->html().setHTMLDisplayMode(HTMLDisplayMode::code, false);
    makePane();
    // Checked without waiting: the file was set before makePane, so the pane has the right kind
    // from its construction.
    ASSERT_EQ(pane->shownKind(), DetailViewKind::html);
    ASSERT_TRUE(settleUntil([&] { return !editor->commits.empty(); }));
    // Both layers exist at once and the mode is told by their opacity. The hidden editor therefore
    // keeps its page, which is what lets a mode switch go by without a load.
    EXPECT_EQ(detail::parts(pane).editorLayer().get_opacity(), 1);
    EXPECT_EQ(detail::parts(pane).previewLayer().get_opacity(), 0);
    window->find().setFindMode(FindMode::replace);
    ASSERT_TRUE(settleUntil([&] { return detail::parts(pane).findBar().barHeight() == 60; }));

    const auto commits = editor->commits.size();
    window->html().switchHTMLDisplayMode(HTMLDisplayMode::preview, false);
    ASSERT_TRUE(settleUntil([&] { return detail::parts(pane).previewLayer().get_opacity() == 1; }));
    EXPECT_EQ(detail::parts(pane).editorLayer().get_opacity(), 0);
    // A GTK widget at opacity 0 still takes pointer input. Without this the invisible editor could
    // catch clicks meant for the preview.
    EXPECT_FALSE(detail::parts(pane).editorLayer().get_can_target());
    // Replace falls back to find: a find-only bar of 32 over the preview, none over the code.
    EXPECT_EQ(window->find().findMode(), FindMode::find);
    EXPECT_FALSE(detail::parts(pane).findBarRevealer().get_reveal_child());
    EXPECT_TRUE(detail::parts(pane).previewFindBarRevealer().get_reveal_child());
    EXPECT_EQ(detail::parts(pane).previewFindBar().barHeight(), 32);
    EXPECT_EQ(detail::parts(pane).previewFindBar().mode(), FindMode::find);
    // Choosing replace in the preview is refused too.
    window->find().setFindMode(FindMode::replace);
    // The mode is accepted for a moment and put back when the pane reacts, hence a wait instead of
    // an immediate check.
    ASSERT_TRUE(settleUntil([&] { return window->find().findMode() == FindMode::find; }));
    // The preview's own load ends before the phases below are set by hand.
    ASSERT_TRUE(runMainLoopUntil([&] { return htmlPreviewLoads() >= 1; }, 60s));
    // The end of a real load also sets the phase. Had it come later, it could have overwritten the
    // loading and failed phases the test is about to set.
    ASSERT_TRUE(settleUntil([&] { return window->html().htmlPreviewPhase().isIdle(); }));

    window->html().setHTMLPreviewPhase(HTMLPreviewPhase::loading());
    ASSERT_TRUE(settleUntil([&] { return detail::parts(pane).previewLoadingCard().get_visible(); }));
    window->html().setHTMLPreviewPhase(HTMLPreviewPhase::failed("The HTML preview process stopped."));
    ASSERT_TRUE(settleUntil([&] { return detail::parts(pane).previewFailureOverlay().get_visible(); }));
    EXPECT_FALSE(detail::parts(pane).previewLoadingCard().get_visible());
    // Retry works by changing the reload token, which the pane then follows. The token differs as
    // soon as the click returns; the overlay's going and the new load come on later turns, so each
    // has its own wait.
    const auto previewToken = window->html().htmlPreviewReloadToken();
    const auto loadsBeforeRetry = htmlPreviewLoads();
    g_signal_emit_by_name(detail::parts(pane).previewFailureOverlay().retryButton().gobj(), "clicked");
    EXPECT_NE(window->html().htmlPreviewReloadToken(), previewToken);
    ASSERT_TRUE(settleUntil([&] { return !detail::parts(pane).previewFailureOverlay().get_visible(); }));
    ASSERT_TRUE(runMainLoopUntil([&] { return htmlPreviewLoads() > loadsBeforeRetry; }, 60s));

    // Back to the code: no new load of the editor for the mode switch alone.
    runMainLoopFor(50ms);
    // Taken anew after the retry, since the retry may itself reload the editor. The count from
    // before the preview would then blame the mode switch for that commit.
    const auto commitsAfterRetry = editor->commits.size();
    // A failure set by hand, whose text does not matter; it is there to bring up the overlay that
    // carries the button back to the code.
    window->html().setHTMLPreviewPhase(HTMLPreviewPhase::failed("x"));
    ASSERT_TRUE(settleUntil([&] { return detail::parts(pane).previewFailureOverlay().get_visible(); }));
    g_signal_emit_by_name(detail::parts(pane).previewFailureOverlay().backToCodeButton().gobj(), "clicked");
    ASSERT_TRUE(settleUntil([&] { return detail::parts(pane).editorLayer().get_opacity() == 1; }));
    EXPECT_EQ(window->html().htmlDisplayMode(), HTMLDisplayMode::code);
    // Gives a load wrongly started by the switch time to show itself before the counts are
    // compared.
    runMainLoopFor(50ms);
    EXPECT_EQ(editor->commits.size(), commitsAfterRetry);
    EXPECT_GE(commitsAfterRetry, commits); // the retry's new file token reloads the same file
}

TEST_F(DetailPaneViewTest, AnHTMLFileShowsItsLivePreviewAndRetryReloadsAfterAFailure) {
    window->setFile(item("page.html", "<!doctype html><p id='t'>Live preview</p>\n"));
    window->html().setHTMLDisplayMode(HTMLDisplayMode::preview, false);
    makePane();
    ASSERT_EQ(pane->shownKind(), DetailViewKind::html);
    std::vector<HTMLPreviewPhase> phases;
    auto observe = [&] { phases.push_back(window->html().htmlPreviewPhase()); };
    // Records the starting phase, which also gives phases.back() an element to read in the wait
    // below.
    observe();
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            // The phase is sampled whenever the wait evaluates its condition, and kept when it
            // differs from the last one. The list thus holds the sequence of phases without
            // repeats, and it must contain a loading one.
            if (phases.back() != window->html().htmlPreviewPhase()) observe();
            return htmlPreviewLoads() >= 1;
        },
        60s));
    ASSERT_TRUE(settleUntil([&] { return window->html().htmlPreviewPhase().isIdle(); }));
    EXPECT_TRUE(std::any_of(phases.begin(), phases.end(), [](const auto& p) { return p.isLoading(); }))
        << "the pane showed the preview loading";
    const auto& coordinator = detail::parts(pane).htmlPreview().coordinator();
    // The coordinator is asserted before its web view is taken, because both are used through
    // pointers from here on.
    ASSERT_TRUE(coordinator);
    auto* web = coordinator->webView();
    ASSERT_NE(web, nullptr);
    EXPECT_NE(std::string(webkit_web_view_get_uri(web)).find("page.html"), std::string::npos);
    EXPECT_TRUE(window->find().findBarState()->hasSearchHandler()) << "the preview is the find bar's target";
    EXPECT_TRUE(settleUntil([&] { return !detail::parts(pane).previewLoadingCard().get_visible(); }));

    // The page's process ends: the overlay says so; Retry loads the page again.
    webkit_web_view_terminate_web_process(web);
    ASSERT_TRUE(settleUntil([&] { return detail::parts(pane).previewFailureOverlay().get_visible(); }));
    // The message is dereferenced, which needs a failed phase; the wait for the overlay above has
    // established that.
    EXPECT_EQ(*window->html().htmlPreviewPhase().failureMessage(), "The HTML preview process stopped.");
    const auto loads = htmlPreviewLoads();
    g_signal_emit_by_name(detail::parts(pane).previewFailureOverlay().retryButton().gobj(), "clicked");
    ASSERT_TRUE(runMainLoopUntil([&] { return htmlPreviewLoads() > loads; }, 60s));
    ASSERT_TRUE(settleUntil([&] { return window->html().htmlPreviewPhase().isIdle(); }));
    EXPECT_TRUE(settleUntil([&] { return !detail::parts(pane).previewFailureOverlay().get_visible(); }));

    // To the code: the editor is the find bar's target again.
    window->html().switchHTMLDisplayMode(HTMLDisplayMode::code, false);
    ASSERT_TRUE(settleUntil([&] { return detail::parts(pane).editorLayer().get_opacity() == 1; }));
    // The editor is not a search handler of its own. Having no handler set is what sends the find
    // bar back to it, so this is false here and was true for the preview.
    EXPECT_FALSE(window->find().findBarState()->hasSearchHandler());
}

TEST_F(DetailPaneViewTest, TheCompareHUDAndSessionFollowTheWindow) {
    window->setFile(item("a.md"));
    makePane();
    // The pane mirrors the window's value in both directions: setting it reveals the notice, and
    // none hides it again. The state is set directly, so no comparison has to run.
    window->compare().setActiveCompareHUD(state::ActiveCompareHUD::largeDocPending());
    ASSERT_TRUE(settleUntil([&] { return detail::parts(pane).compareHUDRevealer().get_reveal_child(); }));
    window->compare().setActiveCompareHUD(state::ActiveCompareHUD::none());
    ASSERT_TRUE(settleUntil([&] { return !detail::parts(pane).compareHUDRevealer().get_reveal_child(); }));

    // Another text file while the editor shows: the compare session no longer applies.
    window->compare().setCompareSessionKind(editor::CompareSessionKind::ready);
    // Lets the pane see the session before the file changes, so that the clearing below comes from
    // the new file and not from a pane that had not yet caught up.
    runMainLoopFor(20ms);
    window->setFile(item("b.md"));
    ASSERT_TRUE(settleUntil([&] { return !window->compare().compareSessionKind().has_value(); }));
}

TEST_F(DetailPaneViewTest, APDFShowsTheViewerWithItsOwnFindBar) {
    // Three pages, with the searched word on the last one alone. That gives one match in all, on
    // the page with index 2.
    test::writeTextPDF(root / "doc.pdf", {{"alpha"}, {"beta"}, {"the word"}});
    // Made from the URL and not through item(), which would write its text content over the PDF.
    window->setFile(state::fileItemForURL(platform::FileURL(root / "doc.pdf")));
    makePane();
    ASSERT_TRUE(settleUntil([&] { return pane->shownKind() == DetailViewKind::pdf; }));
    auto* view = detail::parts(pane).pdfView();
    ASSERT_NE(view, nullptr);
    // The view is in place before the document has loaded. The page count and the search
    // controller are looked at once the model says it is showing.
    ASSERT_TRUE(settleUntil([&] { return view->model().phase() == preview::PDFViewerModel::Phase::showing; }));
    EXPECT_EQ(view->model().document()->pageCount(), 3);
    auto findBar = window->find().findBarState();
    EXPECT_TRUE(findBar->isSearchHandler(view->model().searchController().get()));
    EXPECT_FALSE(detail::parts(pane).pdfFindBarRevealer()->get_reveal_child());

    // Ctrl+F sets the window's find mode: the PDF's own bar opens and the text is searched.
    findBar->setSearchText("word");
    window->find().setFindMode(FindMode::find);
    ASSERT_TRUE(settleUntil([&] { return detail::parts(pane).pdfFindBarRevealer()->get_reveal_child(); }));
    EXPECT_FALSE(detail::parts(pane).findBarRevealer().get_reveal_child()) << "not the hidden editor page's bar";
    // The two numbers count differently: the current match index starts at 1, the page at 0. The
    // single match is thus match 1 of 1 on page 2, the third page.
    ASSERT_TRUE(settleUntil([&] { return findBar->matchCount() == 1 && findBar->currentMatchIndex() == 1; }));
    ASSERT_TRUE(view->pageView().selectedMatch());
    EXPECT_EQ(view->pageView().selectedMatch()->page, 2);

    // Another file: the viewer goes and takes its search target with it.
    window->setFile(item("photo.txt"));
    ASSERT_TRUE(settleUntil([&] { return pane->shownKind() == DetailViewKind::editor; }));
    EXPECT_EQ(detail::parts(pane).pdfView(), nullptr);
    // A handler left behind would send the next search to a document no longer shown.
    EXPECT_FALSE(findBar->hasSearchHandler());
}

TEST_F(DetailPaneViewTest, AnImageShowsTheImageViewer) {
    // A real picture with unequal sides, so that width and height swapped on the way, 20 by 40,
    // would fail the comparison below.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 20);
    ASSERT_EQ(cairo_surface_write_to_png(surface, (root / "photo.png").c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);
    window->setFile(state::fileItemForURL(platform::FileURL(root / "photo.png")));
    // The PNG is complete on disk before the pane is built, as the viewer reads it from there.
    makePane();
    ASSERT_TRUE(settleUntil([&] { return pane->shownKind() == DetailViewKind::image; }));
    auto* view = dynamic_cast<preview::ImageFileView*>(detail::parts(pane).shownView());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(settleUntil([&] { return view->model().phase() == preview::ImageViewerModel::Phase::showing; }));
    EXPECT_EQ(view->model().imageSize(), (preview::ImagePixelSize{40, 20}));
}

TEST_F(DetailPaneViewTest, EditsReachTheDocumentUnderTheItemsID) {
    const auto file = item("notes.md");
    window->setFile(file);
    makePane();
    ASSERT_TRUE(settleUntil([&] { return !editor->commits.empty(); }));
    // The host must have been given its inputs before the report, since the edit is recorded under
    // the item's ID.
    ASSERT_TRUE(detail::parts(pane).lastEditorInputs());
    // The editor's report reaches the document through the host, as the page's change set.
    editor->emit([](detail::EditorHostListener& l) {
        const auto typed = platform::Utf16Text::fromUtf8("typed");
        // This local list hides the fixture's member of the same name, which the expectation below
        // reads. The report points to the list and does not own it, so the list has to live until
        // the listener call returns.
        const std::vector<model::TextChange> changes{{0, 0, "typed"}};
        l.onContentChanged({typed, &changes, 0});
    });
    // Compares the whole list, so the edit must arrive exactly once and under the ID of the item
    // shown: the file's ID, a colon and "typed".
    EXPECT_EQ(changes, std::vector<std::string>{file.id() + ":typed"});
}

// --- The wiring of an acquired editor, on a real web view with the test page ---

#include "WebViewTestSupport.h"
#include "EditorWebViewTestAccess.h"
#include "editor/EditorMessageHandler.h"
#include "detail/EditorWebViewHostEditor.h"
#include "detail/LinkTooltip.h"
#include "editing/FindBarState.h"
#include "editing/WikilinkIndex.h"
#include "filetree/SidebarController.h"

namespace {

// Stands in for the shared tooltip panel and records calls instead of drawing. Whoever showed last
// is the owner, and the panel counts as visible while there is one, so a test can pretend that
// somebody else's tooltip is up by setting owner directly.
class RecordingTooltips : public detail::TooltipPanelPort {
public:
    const void* currentOwner() const override { return owner; }
    bool isVisible() const override { return owner != nullptr; }
    void show(const std::string& label, const std::vector<model::AppShortcut>& shortcuts, Gtk::Widget&,
              const editor::EditorRect&, const void* who) override {
        shown.push_back(label);
        shortcutCounts.push_back(shortcuts.size());
        owner = who;
    }
    void hide() override {
        // Counts each call, even with nothing on show, so an unneeded hide is noticed as well.
        ++hides;
        owner = nullptr;
    }
    const void* owner = nullptr;
    std::vector<std::string> shown;
    std::vector<std::size_t> shortcutCounts;
    int hides = 0;
};

// Runs the same pane with a real web view in place of the scripted editor. Reports go in through
// the bridge's message handler, and what the pane sends is read back from the calls the page
// received.
class DetailPaneWiringTest : public DetailPaneViewTest {
protected:
    std::shared_ptr<editor::EditorWebView> webView;
    std::shared_ptr<RecordingTooltips> tooltips = std::make_shared<RecordingTooltips>();

    void SetUp() override {
        DetailPaneViewTest::SetUp();
        webView = test::makeReadyEditor();
        // Filled in before a test calls makePane, so the host acquires this editor and not the
        // scripted one.
        realEditor = detail::EditorWebViewHostEditor::create(webView);
        // The shared tooltip panel belongs to the whole process, not to the fixture. TearDown sets
        // it back to null, so later tests do not report to this recorder.
        detail::TooltipPanelPort::setShared(tooltips);
        // These are the process's standard defaults, not the fixture's own file, so a value left
        // there would reach this test. Removing the key makes sure its absence is what gets
        // tested.
        platform::Defaults::standard().remove("UseCompareWorker");
    }
    void TearDown() override {
        detail::TooltipPanelPort::setShared(nullptr);
        // The controller is stopped while the window state is still whole, ahead of the base
        // teardown. As with the git tracker, it is not built just to be stopped.
        if (window->sidebar().hasBuiltSidebarController()) window->sidebar().sidebarController()->tearDown();
        DetailPaneViewTest::TearDown();
    }
    editor::EditorWebView& view() { return *webView; }
    // A report of the page, delivered the way the page sends it.
    void pageSays(const std::string& module, const std::string& method, const nlohmann::json& parameters) {
        // The message carries the token the handler expects, and its parameters as a JSON string,
        // not as a nested object. The empty reply is checked on each call, so a report that is
        // turned down fails here and not in some later expectation.
        auto& handler = editor::internals(view()).messageHandler();
        EXPECT_EQ(handler.dispatchMessage({{"moduleName", module},
                                           {"methodName", method},
                                           {"parameters", parameters.dump()},
                                           {"token", handler.expectedToken()}}),
                  editor::BridgeReply{});
    }
};

} // namespace

TEST_F(DetailPaneWiringTest, TheAcquiredEditorReportsToTheWindow) {
    const auto file = item("notes.md");
    window->setFile(file);
    makePane();
    // The compare worker follows the (absent) default: on.
    ASSERT_TRUE(settleUntil([&] { return !test::pageCalls(view(), "setUseCompareWorker").empty(); }));
    const auto flags = test::pageCalls(view(), "setUseCompareWorker");
    // Exactly one call: the flag is sent when the editor is acquired, not repeated with each
    // update of the pane.
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_EQ(flags[0], (nlohmann::json{{"enabled", true}}));

    pageSays("search", "notifySearchCounterChanged", {{"count", 4}, {"index", 2}});
    // Read without a wait, because the message is handled within dispatchMessage. The values 4 and
    // 2 are those of the report, unchanged.
    EXPECT_EQ(window->find().findBarState()->matchCount(), 4);
    EXPECT_EQ(window->find().findBarState()->currentMatchIndex(), 2);

    pageSays("diff", "notifyCompareSessionChanged", {{"kind", "partial"}});
    EXPECT_EQ(window->compare().compareSessionKind(), editor::CompareSessionKind::partial);

    // The view asks its delegate (the host's editor), which asks the pane.
    ASSERT_NE(view().delegate(), nullptr);
    EXPECT_EQ(view().delegate()->contextMenuFileURL(), file.url());

    // The find bar searches through this editor.
    ASSERT_TRUE(window->find().findBarState()->bridgeProvider);
    EXPECT_NE(window->find().findBarState()->bridgeProvider(), nullptr);
    window->setFile(model::FileItem::untitled());
    // Checked right after setFile with no turn of the loop, so the delegate must look up the
    // window's current file when asked and not keep the earlier one. An untitled document has no
    // URL to give.
    EXPECT_EQ(view().delegate()->contextMenuFileURL(), std::nullopt);
}

// A PDF between two text files: while it shows the find bar searches the PDF; after it, the
// editor again, through the same editor the pane kept.
TEST_F(DetailPaneWiringTest, AfterAPDFTheFindBarSearchesTheEditorAgain) {
    window->setFile(item("notes.md"));
    makePane();
    auto findBar = window->find().findBarState();
    // The provider is a function that may be unset or may return null, so both are checked.
    // Waiting here ensures that the editor is the target before the PDF takes over.
    ASSERT_TRUE(settleUntil([&] { return findBar->bridgeProvider && findBar->bridgeProvider() != nullptr; }));

    test::writeTextPDF(root / "doc.pdf", {{"alpha"}});
    window->setFile(state::fileItemForURL(platform::FileURL(root / "doc.pdf")));
    ASSERT_TRUE(settleUntil([&] { return pane->shownKind() == DetailViewKind::pdf; }));
    auto* view = detail::parts(pane).pdfView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(settleUntil([&] { return view->model().phase() == preview::PDFViewerModel::Phase::showing; }));
    // The viewer's handler takes precedence while the PDF shows; the provider set for the editor
    // stays in place beneath it.
    EXPECT_TRUE(findBar->isSearchHandler(view->model().searchController().get()));

    window->setFile(item("other.md"));
    ASSERT_TRUE(settleUntil([&] { return pane->shownKind() == DetailViewKind::editor; }));
    // Waits for the old viewer to be gone, not just for the kind to change, since its going is the
    // moment at which it could clear the wrong target.
    ASSERT_TRUE(settleUntil([&] { return detail::parts(pane).pdfView() == nullptr; }));
    EXPECT_FALSE(findBar->hasSearchHandler());
    ASSERT_TRUE(findBar->bridgeProvider) << "the viewer's going must not take the editor's target";
    EXPECT_NE(findBar->bridgeProvider(), nullptr);
}

TEST_F(DetailPaneWiringTest, LinkTooltipsOfADetachedEditorShowNothingAndNeverHideOthers) {
    window->setFile(item("notes.md"));
    makePane();
    // The delegate is what receives the page's hover reports, so it has to be set before any are
    // sent.
    ASSERT_TRUE(settleUntil([&] { return view().delegate() != nullptr; }));
    // The scripted container puts the web view in no window.
    pageSays("core", "notifyLinkHover",
             {{"label", "https://example.com"}, {"rect", {{"x", 1}, {"y", 2}, {"width", 30}, {"height", 12}}}});
    EXPECT_TRUE(tooltips->shown.empty());
    // Only the address is used: it marks an owner that is not the editor. The unhover must compare
    // owners and leave this tooltip alone.
    const int toolbar = 0;
    tooltips->owner = &toolbar;
    pageSays("core", "notifyLinkUnhover", nlohmann::json::object());
    EXPECT_EQ(tooltips->hides, 0);
}

TEST_F(DetailPaneWiringTest, TheWikilinkListIsSentOnAcquisitionAndOnceAfterABurst) {
    tmp.write("wiki/a.md", "a");
    tmp.write("wiki/b.md", "b");
    // The sidebar hands out a more general type, while the test needs the concrete index for
    // setRoot, rescan and revision.
    auto index = std::dynamic_pointer_cast<editing::WikilinkIndex>(
        window->sidebar().sidebarController()->wikilinkIndex());
    ASSERT_NE(index, nullptr);
    index->setRoot(platform::FileURL(root / "wiki", true));
    // The index is filled before the pane exists, so the list is ready at acquisition and goes out
    // at once, as a single call.
    ASSERT_TRUE(settleUntil([&] { return index->editorFileList().size() == 2; }));

    window->setFile(item("notes.md"));
    makePane();
    ASSERT_TRUE(settleUntil([&] { return test::pageCalls(view(), "updateWikilinkFiles").size() == 1; }));

    // Several index changes in a row: one list, after the last.
    const auto revisionBefore = index->revision();
    // Each round adds one file and scans again, with 30 ms between rounds so that the changes come
    // as a burst and not as one scan.
    for (int i = 0; i < 3; ++i) {
        tmp.write("wiki/c" + std::to_string(i) + ".md", "c");
        index->rescan();
        runMainLoopFor(30ms);
    }
    // Two files from the start and three from the loop make five. The index reaching that number
    // does not mean the page has been told, so the calls are waited for separately.
    ASSERT_TRUE(settleUntil([&] { return index->editorFileList().size() == 5; }));
    ASSERT_TRUE(settleUntil([&] { return test::pageCalls(view(), "updateWikilinkFiles").size() >= 2; }));
    runMainLoopFor(400ms);
    // Taken after a quiet period, so that a delayed list is included. One call is subtracted below
    // for the list sent at acquisition: with three new revisions, for example, anything up to
    // three further lists passes. Whatever their number, the last must hold all five files.
    const auto pushes = test::pageCalls(view(), "updateWikilinkFiles");
    // Revisions closer together than the pane's delay merge into one list (a loaded machine may
    // spread the index's own scans further apart).
    EXPECT_LE(pushes.size() - 1, index->revision() - revisionBefore);
    EXPECT_EQ(pushes.back().value("files", nlohmann::json::array()).size(), 5u);
}

TEST_F(DetailPaneWiringTest, AnEmptyIndexSendsNoList) {
    window->setFile(item("notes.md"));
    makePane();
    // The worker flag shows that the editor has been acquired. Without this wait, an empty list of
    // calls could merely mean that nothing had happened yet.
    ASSERT_TRUE(settleUntil([&] { return !test::pageCalls(view(), "setUseCompareWorker").empty(); }));
    runMainLoopFor(200ms);
    EXPECT_TRUE(test::pageCalls(view(), "updateWikilinkFiles").empty());
}

namespace {

// How the acquired editor's image loader answers `path` for the document it shows: "served",
// "refused" or the error's number. Asks again while the host has not loaded the document yet.
std::string imageAnswer(editor::EditorWebView& view, const std::string& path) {
    // Bounds the repeated asking as a whole; the 60s in the loop bounds a single request.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::optional<editor::SchemeResponse> answer;
        view.imageLoader().start("image-loader://image?path=" + path,
                                 [&](editor::SchemeResponse r) { answer = std::move(r); });
        if (!runMainLoopUntil([&] { return answer.has_value(); }, 60s)) return "no answer";
        if (!answer->error) return "served";
        if (*answer->error == editor::URLError::noPermissionsToReadFile) return "refused";
        // A file not found or a cancelled request can mean that the document is not in place yet,
        // so these two lead to another try after 50 ms. A file that is really missing therefore
        // ends as "not loaded" at the deadline, not as an error number.
        if (*answer->error != editor::URLError::fileDoesNotExist && *answer->error != editor::URLError::cancelled) {
            return std::to_string(static_cast<int>(*answer->error));
        }
        runMainLoopFor(50ms);
    }
    return "not loaded";
}

} // namespace

// A note deep in a pinned folder shows the folder's images from beside it, nothing outside the
// pins, and the boundary narrows to the note's own folder once the folder is unpinned.
TEST_F(DetailPaneWiringTest, ImagesComeFromThePinnedFolderThatHoldsTheNote) {
    // A real picture: the page is given only what the decoder made of one.
    const std::string png = test::pictureFile("png", 2, 2, 0x3366AA);
    // Three copies of one picture in three places: in the pin but outside the note's folder,
    // beside the note, and outside the pin. Any difference in the answers then comes from the
    // location, not from the content.
    tmp.write("pinned/images/photo.png", png);
    tmp.write("pinned/journal/beside.png", png);
    tmp.write("outside/x.png", png);
    filetree::LocationStore::Options options;
    options.defaults = &defaults;
    // Folder watching is off, so changes to the pins come from the test's own calls and not from
    // the file system.
    options.watchFolders = false;
    // Set before makePane, which is when the pane is given the store.
    locationStore = filetree::LocationStore::create(std::move(options));
    locationStore->addPinnedLocations(locationStore->makePinnedLocations({platform::FileURL(root / "pinned", true)}));
    ASSERT_EQ(locationStore->pinnedLocations().size(), 1u);

    window->setFile(item("pinned/journal/day.md", "![](../images/photo.png)\n"));
    makePane();
    // Relative paths start at the note's folder. From pinned/journal this one leads to
    // pinned/images/photo.png, which is outside that folder but still inside the pin.
    EXPECT_EQ(imageAnswer(view(), "../images/photo.png"), "served");
    EXPECT_EQ(imageAnswer(view(), "beside.png"), "served");
    // Two steps up from pinned/journal lead out of the pin, to outside/x.png. The next line names
    // the same file by its absolute path, so the check must apply to where a path ends and not to
    // how it is written.
    EXPECT_EQ(imageAnswer(view(), "../../outside/x.png"), "refused");
    EXPECT_EQ(imageAnswer(view(), (root / "outside/x.png").string()), "refused");

    EXPECT_TRUE(test::pageCalls(view(), "reloadImages").empty()) << "the pins did not change";

    // Unpinned: only the note's own folder, and the cached photo is not served any more; the page
    // loads its pictures again, so the one on show goes.
    locationStore->unpin(locationStore->pinnedLocations().front());
    // Asked repeatedly, as the pane follows the store on a later turn and the photo may still be
    // served until then.
    ASSERT_TRUE(settleUntil([&] { return imageAnswer(view(), "../images/photo.png") == "refused"; }));
    // The note's own folder remains the boundary without a pin, so a neighbour of the note is
    // still allowed.
    EXPECT_EQ(imageAnswer(view(), "beside.png"), "served");
    ASSERT_TRUE(settleUntil([&] { return test::pageCalls(view(), "reloadImages").size() == 1; }));

    // Pinned again: the picture refused a moment ago shows without the note being opened again.
    locationStore->addPinnedLocations(locationStore->makePinnedLocations({platform::FileURL(root / "pinned", true)}));
    // Two in all, one for each change of the pins. Without the reload, the page would go on
    // showing the picture as refused although the loader now allows it.
    ASSERT_TRUE(settleUntil([&] { return test::pageCalls(view(), "reloadImages").size() == 2; }));
    EXPECT_EQ(imageAnswer(view(), "../images/photo.png"), "served");
}
