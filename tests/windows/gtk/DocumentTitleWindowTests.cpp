// Naming a new document from its title in a real document window: the window's file
// operations rename the file, the window and its document follow it, and the editor keeps the
// page it shows.

#include "RealWindowsTest.h"
#include "EditorWebViewHostTestAccess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <filesystem>

#include "detail/DetailContentView.h"
#include "DetailContentViewTestAccess.h"
#include "detail/DocumentTitleEditor.h"
#include "documents/PenvarroDocument.h"
#include "ScriptedAlertPresenter.h"
#include "ScriptedSaveDialogPresenter.h"
#include "ScriptedVersionHistoryService.h"
#include "editor/EditorWebView.h"
#include "filetree/FileOperationService.h"
#include "platform/Defaults.h"
#include "platform/UndoManager.h"
#include "platform/gtk/TabGroupManager.h"
#include "platform/gtk/TabPage.h"
#include "state/AppState.h"
#include "state/WindowNamingSession.h"
#include "state/WindowRegistry.h"
#include "state/WindowServices.h"
#include "state/WindowState.h"
#include "windows/GtkRouterWindows.h"
#include "windows/PenvarroWindowController.h"
#include "windows/WindowContentViewController.h"
#include "windows/WindowRouter.h"
#include "EditorWebViewTestAccess.h"

namespace documentTitleWindowTests {

using namespace penvarro;
using namespace std::chrono_literals;
using model::OpenRequest;
using platform::FileURL;
using test::runMainLoopFor;
using test::runMainLoopUntil;
using windows::PenvarroWindowController;
namespace fs = std::filesystem;

namespace {

class DocumentTitleWindowTest : public test::RealWindowsTest {
protected:
    void open(std::vector<FileURL> urls, OpenRequest::Preference preference,
              const std::shared_ptr<PenvarroWindowController>& anchor = nullptr) {
        OpenRequest r;
        r.urls = std::move(urls);
        r.preference = preference;
        r.source = OpenRequest::Source::newDocument;
        r.anchorWindow = anchor;
        route(std::move(r));
    }

    // The page's ready timer is not under test: on a busy machine its reload would retire the
    // page before it reports ready.
    test::ScopedOverride<std::chrono::milliseconds> readyTimeout_{editor::EditorWebViewTestAccess::readyTimeout(),
                                                                  120s};
    fs::path folder_ = fs::weakly_canonical(dir_.path());
};

// Whether the keyboard focus of `view`'s window is in the editor web view.
bool editorHasFocus(const std::shared_ptr<editor::EditorWebView>& view) {
    GtkWidget* widget = view ? view->gtkWidget() : nullptr;
    GtkRoot* root = widget ? gtk_widget_get_root(widget) : nullptr;
    GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
    return focus && (focus == widget || gtk_widget_is_ancestor(focus, widget));
}

} // namespace

TEST_F(DocumentTitleWindowTest, NewDocumentNamedPlanFromItsTitleBecomesPlanMdWithoutReloadingTheEditor) {
    // New Document without a window: an empty untitled window.
    open({}, OpenRequest::Preference::window);
    auto controller = keyController();
    ASSERT_TRUE(controller);
    auto window = controller->windowState();

    // New Document with a folder in the sidebar: the window's file operations make the file, and
    // the router opens it for naming in place of the empty document.
    const auto made = window->services().fileOperationService()->createNewDocument(FileURL(folder_, true));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->standardized().path(), (folder_ / "Untitled.md").string());
    open({*made}, OpenRequest::Preference::replaceCurrent, controller);
    ASSERT_EQ(keyController(), controller);
    ASSERT_TRUE(window->file() && window->file()->url());
    EXPECT_TRUE(window->naming().isNewDocumentNamingSession(*window->file()->url()));

    auto* pane = dynamic_cast<detail::DetailContentView*>(&controller->contentViewController().detailView());
    ASSERT_NE(pane, nullptr);
    const std::string untitledID = window->file()->id();
    // The title sits above the text and the editor's page holds the new document.
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            auto* host = detail::parts(pane).editorHost();
            if (!host || !detail::parts(pane).titleEditor() || !detail::parts(pane).lastEditorInputs()) return false;
            const auto& load = detail::internals(host).coordinator()->session->loadState;
            return detail::parts(pane).lastEditorInputs()->documentHeader == detail::parts(pane).titleEditor() &&
                   load.loadedFileID == untitledID && load.loadTask && load.loadTask->isFinished();
        },
        180s))
        << "the title and the editor page of the new document did not show: " << [&] {
               std::string out = "title " + std::to_string(detail::parts(pane).titleEditor() != nullptr);
               if (const auto& inputs = detail::parts(pane).lastEditorInputs()) {
                   out += ", header " + std::to_string(inputs->documentHeader != nullptr) + " height " +
                          std::to_string(inputs->documentHeaderHeight) + ", inputs file " + inputs->file.id();
               }
               if (auto* host = detail::parts(pane).editorHost()) {
                   const auto& load = detail::internals(host).coordinator()->session->loadState;
                   out += ", loaded " + load.loadedFileID.value_or("none") + ", task " +
                          std::to_string(load.loadTask.has_value()) + " finished " +
                          std::to_string(load.loadTask && load.loadTask->isFinished());
               }
               out += ", naming " + (window->naming().newDocumentNamingSessionURL()
                                         ? window->naming().newDocumentNamingSessionURL()->path()
                                         : std::string("none"));
               return out + ", shown " + untitledID;
           }();
    auto* title = detail::parts(pane).titleEditor();
    EXPECT_EQ(title->field().get_text(), "Untitled");
    auto* host = detail::parts(pane).editorHost();
    // The first update after a page that became ready reloads what it shows once (the load made
    // on readiness records no reload token); let that happen before the rename is watched.
    pane->refresh();
    ASSERT_TRUE(runMainLoopUntil([&] {
        const auto& load = detail::internals(host).coordinator()->session->loadState;
        return load.appliedReloadToken && load.loadTask && load.loadTask->isFinished();
    }));
    const auto editorBefore = detail::internals(host).editor();
    const auto generationBefore = detail::internals(host).coordinator()->session->loadState.loadGeneration;

    // The user types the name and presses Return.
    title->field().set_text("Plan");
    g_signal_emit_by_name(title->field().gobj(), "activate"); // what Return does in the field

    EXPECT_TRUE(fs::exists(folder_ / "Plan.md"));
    EXPECT_FALSE(fs::exists(folder_ / "Untitled.md"));
    EXPECT_EQ(title->field().get_text(), "Plan");
    const FileURL plan = FileURL::fromPath(folder_ / "Plan.md").standardized();
    ASSERT_TRUE(window->file() && window->file()->url());
    EXPECT_EQ(*window->file()->url(), plan) << "the window follows the renamed file";
    EXPECT_EQ(window->file()->id(), untitledID) << "the pane keeps the item it shows";
    auto document = controller->documentController()->currentDocument();
    ASSERT_TRUE(document);
    EXPECT_EQ(document->fileURL().standardized(), plan) << "the document follows the renamed file";
    EXPECT_FALSE(window->naming().newDocumentNamingSessionURL().has_value()) << "the naming ended";
    EXPECT_EQ(controller->undoManager()->undoActionName(), "Rename \"Plan.md\"");

    // The caret goes back to the text, the header leaves, and the page was never loaded again.
    auto view = controller->windowState()->editorWebView().lock();
    ASSERT_TRUE(view);
    EXPECT_TRUE(runMainLoopUntil([&] { return editorHasFocus(view); }, 10s)) << "the editor did not get the focus back";
    EXPECT_TRUE(runMainLoopUntil(
        [&] {
            return detail::parts(pane).lastEditorInputs() &&
                   detail::parts(pane).lastEditorInputs()->documentHeader == nullptr;
        },
        10s));
    runMainLoopFor(300ms); // the focus return's last attempt and anything the rename set off
    EXPECT_EQ(detail::parts(pane).editorHost(), host);
    EXPECT_EQ(detail::internals(host).editor(), editorBefore);
    EXPECT_EQ(detail::internals(host).coordinator()->session->loadState.loadGeneration, generationBefore)
        << "the editor reloaded";
    EXPECT_TRUE(runMainLoopUntil([&] { return controller->page()->title() == "Plan.md"; }, 10s))
        << controller->page()->title();

    // Undo puts the old name back, and the window follows again.
    controller->undoManager()->undo();
    EXPECT_TRUE(fs::exists(folder_ / "Untitled.md"));
    EXPECT_FALSE(fs::exists(folder_ / "Plan.md"));
    ASSERT_TRUE(window->file() && window->file()->url());
    EXPECT_EQ(window->file()->url()->lastPathComponent(), "Untitled.md");
}

} // namespace documentTitleWindowTests
