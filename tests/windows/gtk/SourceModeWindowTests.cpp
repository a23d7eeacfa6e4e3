// The Source Mode switch in a real document window: the Markdown document on screen changes
// mode at once, with its text, selection and undo kept, and changes back.

#include "RealWindowsTest.h"
#include "DetailContentViewTestAccess.h"
#include "EditorWebViewHostTestAccess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

#include "detail/DetailContentView.h"
#include "detail/EditorHostPorts.h"
#include "detail/EditorWebViewHost.h"
#include "editor/EditorModuleCore.h"
#include "editor/EditorWebView.h"
#include "editor/WebModuleBridge.h"
#include "state/WindowState.h"
#include "windows/PenvarroWindowController.h"
#include "windows/WindowContentViewController.h"
#include "EditorWebViewTestAccess.h"

namespace sourceModeWindowTests {

using namespace penvarro;
using namespace std::chrono_literals;
using editor::EditorRenderMode;
using model::OpenRequest;
using test::runMainLoopUntil;

namespace {

// Runs `script` in the view's page and waits for its answer.
bool runScript(editor::EditorWebView& view, const std::string& script) {
    auto answered = std::make_shared<bool>(false);
    view.bridge()->runModuleScript(script, nlohmann::json::object(), [answered](auto) { *answered = true; });
    return runMainLoopUntil([&] { return *answered; }, 120s);
}

class SourceModeWindowTest : public test::RealWindowsTest {
protected:
    // The page's ready timer is not under test here.
    test::ScopedOverride<std::chrono::milliseconds> readyTimeout_{editor::EditorWebViewTestAccess::readyTimeout(),
                                                                  120s};

    // Opens `name` with `text` in a window and waits until its page shows it.
    std::shared_ptr<editor::EditorWebView> openShown(const std::string& name, const std::string& text) {
        const auto path = dir_.write(name, text);
        OpenRequest r;
        r.urls = {platform::FileURL::fromPath(path.string())};
        r.preference = OpenRequest::Preference::window;
        route(std::move(r));
        controller_ = keyWindow(name);
        if (!controller_) return nullptr;
        auto* pane = dynamic_cast<detail::DetailContentView*>(&controller_->contentViewController().detailView());
        if (!pane) return nullptr;
        const std::string id = controller_->windowState()->file()->id();
        const bool loaded = runMainLoopUntil(
            [&] {
                auto* host = detail::parts(pane).editorHost();
                if (!host) return false;
                const auto& load = detail::internals(host).coordinator()->session->loadState;
                return load.loadedFileID == id && load.loadTask && load.loadTask->isFinished();
            },
            180s);
        if (!loaded) return nullptr;
        return detail::internals(detail::parts(pane).editorHost()).editor()->webView();
    }

    // Waits until the window holds `mode` as the page reported it; then the page shows its text so.
    bool reportsMode(editor::EditorWebView& view, EditorRenderMode mode) {
        if (!runMainLoopUntil([&] { return controller_->windowState()->editorModeState().mode == mode; }, 120s))
            return false;
        return test::pageMode(view) == (mode == EditorRenderMode::code ? "code" : "markdown");
    }

    void TearDown() override {
        controller_.reset();
        RealWindowsTest::TearDown();
    }

    std::shared_ptr<windows::PenvarroWindowController> controller_;
};

} // namespace

TEST_F(SourceModeWindowTest, TheShownDocumentSwitchesAtOnceKeepingTextSelectionAndUndo) {
    auto view = openShown("notes.md", "# Notes\n\nSome text.\n");
    ASSERT_TRUE(view);
    ASSERT_TRUE(reportsMode(*view, EditorRenderMode::markdown));

    ASSERT_TRUE(runScript(*view, "webModules.core.insertText({ text: 'More ', from: 9, to: 9 })"));
    const std::string edited = "# Notes\n\nMore Some text.\n";
    ASSERT_TRUE(runMainLoopUntil(
        [&] { return view->undoState().canUndo && internals(view).coreModule().currentContent().toUtf8() == edited; },
        120s));
    ASSERT_TRUE(runScript(*view, "webModules.core.selectAllContent()"));
    ASSERT_TRUE(runMainLoopUntil([&] { return view->hasTextSelection; }, 120s));

    appState_->setSourceModeEnabled(true);
    ASSERT_TRUE(reportsMode(*view, EditorRenderMode::code)) << "the shown document did not switch";
    EXPECT_TRUE(controller_->windowState()->showsMarkdownDocument());
    EXPECT_EQ(internals(view).coreModule().currentContent().toUtf8(), edited);
    EXPECT_TRUE(view->undoState().canUndo);
    EXPECT_TRUE(view->hasTextSelection);

    appState_->setSourceModeEnabled(false);
    ASSERT_TRUE(reportsMode(*view, EditorRenderMode::markdown));
    EXPECT_EQ(internals(view).coreModule().currentContent().toUtf8(), edited);

    // The edit made before the switches is still the one undo takes back.
    ASSERT_TRUE(runScript(*view, "webModules.core.undo({ fallbackToFileUndo: false })"));
    EXPECT_TRUE(runMainLoopUntil(
        [&] { return internals(view).coreModule().currentContent().toUtf8() == "# Notes\n\nSome text.\n"; }, 120s));
}

TEST_F(SourceModeWindowTest, ACodeFileStaysCodeAndAMarkdownFileOpenedLaterFollowsTheSwitch) {
    auto code = openShown("main.py", "print('hi')\n");
    ASSERT_TRUE(code);
    ASSERT_TRUE(reportsMode(*code, EditorRenderMode::code));
    EXPECT_FALSE(controller_->windowState()->showsMarkdownDocument());
    appState_->setSourceModeEnabled(true);

    // Opened while the switch is on: shown as source; turned off: shown as Markdown at once.
    auto markdown = openShown("later.md", "# Later\n");
    ASSERT_TRUE(markdown);
    ASSERT_TRUE(reportsMode(*markdown, EditorRenderMode::code));
    appState_->setSourceModeEnabled(false);
    EXPECT_TRUE(reportsMode(*markdown, EditorRenderMode::markdown));
    EXPECT_EQ(internals(markdown).coreModule().currentContent().toUtf8(), "# Later\n");
}

} // namespace sourceModeWindowTests
