// A link in a real document window that no program opens: the user is told in an alert on the
// window, not only the log.

#include "RealWindowsTest.h"
#include "DetailContentViewTestAccess.h"
#include "EditorWebViewHostTestAccess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include "detail/DetailContentView.h"
#include "detail/EditorHostPorts.h"
#include "detail/EditorWebViewHost.h"
#include "editor/EditorEvents.h"
#include "editor/EditorWebView.h"
#include "state/WindowState.h"
#include "windows/PenvarroWindowController.h"
#include "windows/WindowContentViewController.h"
#include "EditorWebViewTestAccess.h"

namespace linkOpenFailureWindowTests {

using namespace penvarro;
using namespace std::chrono_literals;
using model::OpenRequest;
using platform::FileURL;
using test::runMainLoopUntil;

namespace {

class LinkOpenFailureWindowTest : public test::RealWindowsTest {
protected:
    // The page's ready timer is not under test: on a busy machine its reload would retire the
    // page before it reports ready.
    test::ScopedOverride<std::chrono::milliseconds> readyTimeout_{editor::EditorWebViewTestAccess::readyTimeout(),
                                                                  120s};
};

} // namespace

TEST_F(LinkOpenFailureWindowTest, ALinkWithASchemeNoProgramOpensShowsAnAlertOnTheWindow) {
    OpenRequest r;
    r.urls.push_back(FileURL::fromPath(dir_.write("notes.md", "[call](unknown-scheme:someone)\n")));
    r.preference = OpenRequest::Preference::window;
    route(std::move(r));
    auto controller = keyWindow("notes.md");
    ASSERT_TRUE(controller);
    auto* pane = dynamic_cast<detail::DetailContentView*>(&controller->contentViewController().detailView());
    ASSERT_NE(pane, nullptr);
    std::shared_ptr<editor::EditorWebView> view;
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            auto* host = detail::parts(pane).editorHost();
            view = host && detail::internals(host).editor() ? detail::internals(host).editor()->webView() : nullptr;
            return view && view->delegate();
        },
        180s));

    // The road of a link the user activated in the page.
    view->delegate()->openLink("unknown-scheme:someone", editor::LinkOpenDisposition::current);
    ASSERT_TRUE(runMainLoopUntil([&] { return !alerts_->alerts().empty(); }, 10s));
    ASSERT_EQ(alerts_->alerts().size(), 1u);
    const auto& alert = alerts_->alerts().front();
    EXPECT_NE(alert.messageText.find("unknown-scheme:someone"), std::string::npos) << alert.messageText;
    EXPECT_FALSE(alert.informativeText.empty());
    EXPECT_EQ(alert.window, controller);
}

} // namespace linkOpenFailureWindowTests
