// A new untitled document in a real document window is edited as what its name says it is:
// Markdown, with its live preview, not a code file.

#include "RealWindowsTest.h"
#include "DetailContentViewTestAccess.h"
#include "EditorWebViewHostTestAccess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include "detail/DetailContentView.h"
#include "detail/EditorHostPorts.h"
#include "detail/EditorWebViewHost.h"
#include "editor/EditorWebView.h"
#include "state/WindowState.h"
#include "windows/PenvarroWindowController.h"
#include "windows/WindowContentViewController.h"
#include "EditorWebViewTestAccess.h"

namespace newDocumentModeWindowTests {

using namespace penvarro;
using namespace std::chrono_literals;
using model::OpenRequest;
using test::runMainLoopUntil;

namespace {

class NewDocumentModeWindowTest : public test::RealWindowsTest {
protected:
    // The page's ready timer is not under test: on a busy machine its reload would retire the
    // page before it reports ready.
    test::ScopedOverride<std::chrono::milliseconds> readyTimeout_{editor::EditorWebViewTestAccess::readyTimeout(),
                                                                  120s};
};

} // namespace

TEST_F(NewDocumentModeWindowTest, AnUntitledDocumentOpensAsMarkdown) {
    OpenRequest r;
    r.preference = OpenRequest::Preference::window;
    r.source = OpenRequest::Source::newDocument;
    route(std::move(r));
    auto controller = keyController();
    ASSERT_TRUE(controller);
    auto window = controller->windowState();
    ASSERT_TRUE(window->file() && window->file()->isUntitled());
    auto* pane = dynamic_cast<detail::DetailContentView*>(&controller->contentViewController().detailView());
    ASSERT_NE(pane, nullptr);

    // The page reports its mode while it takes the text, before the load ends.
    const std::string untitledID = window->file()->id();
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            auto* host = detail::parts(pane).editorHost();
            if (!host) return false;
            const auto& load = detail::internals(host).coordinator()->session->loadState;
            return load.loadedFileID == untitledID && load.loadTask && load.loadTask->isFinished();
        },
        180s));
    auto view = detail::internals(detail::parts(pane).editorHost()).editor()->webView();
    ASSERT_TRUE(view);
    EXPECT_EQ(test::pageMode(*view), "markdown");
    EXPECT_EQ(window->editorModeState().mode, editor::EditorRenderMode::markdown);
}

} // namespace newDocumentModeWindowTests
