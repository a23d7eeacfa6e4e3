// Whether a real editor page is hung or only slow: the web process each view's page runs in, as
// the view learns it from the processes its loads start, and the verdict on a page whose web
// process spins in a script, or is stopped by the system and gets no processor time at all.

#include "WebViewTestSupport.h"

#include "editor/EditorWebViewInput.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/ProcessTree.h"
#include "EditorWebViewTestAccess.h"

#include <webkit/webkit.h>

#include <csignal>
#include <fstream>

namespace pageLivenessPageTests {

using namespace penvarro;
using namespace penvarro::editor;
using namespace penvarro::test;
using namespace std::chrono_literals;

namespace {

std::string processName(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// The page's web process, once the view knows it.
std::optional<int> webProcessOf(EditorWebView& view) {
    std::optional<int> pid;
    runMainLoopUntil([&] { return (pid = view.webProcessId()).has_value(); }, 60s);
    return pid;
}

// A shorter rule than the program's, so that a spinning page is told in a moment.
struct QuickRule {
    QuickRule() {
        EditorWebViewInput::livenessRule.patience = 1s;
        EditorWebViewInput::livenessRule.processorTime = 1s;
    }
    ~QuickRule() { EditorWebViewInput::livenessRule = saved; }
    PageLiveness::Rule saved = EditorWebViewInput::livenessRule;
};

} // namespace

TEST(EditorWebProcess, EachViewKnowsTheWebProcessItsPageRunsIn) {
    ScopedOverride sharing(EditorWebViewTestAccess::sharesWebProcess(), false);
    auto first = makeReadyEditor();
    auto second = makeReadyEditor();
    const auto a = webProcessOf(*first);
    const auto b = webProcessOf(*second);
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(processName(*a), "WebKitWebProces");
    EXPECT_EQ(processName(*b), "WebKitWebProces");
    EXPECT_TRUE(platform::mainThreadProcessorTime(*a).has_value());

    // A page that spins in a script: its process's time goes up, the other's hardly.
    const auto before = *platform::mainThreadProcessorTime(*a);
    webkit_web_view_evaluate_javascript(first->webView(), "const end = Date.now() + 600; while (Date.now() < end) {}",
                                        -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(runMainLoopUntil([&] { return *platform::mainThreadProcessorTime(*a) - before >= 300ms; }, 60s));

    // Its process ended, a new page brings a new one.
    webkit_web_view_terminate_web_process(first->webView());
    first->loadEditorPage();
    ASSERT_TRUE(runMainLoopUntil([&] { return first->isEditorReady(); }, 120s));
    const auto again = webProcessOf(*first);
    ASSERT_TRUE(again);
    EXPECT_NE(*again, *a);
    EXPECT_NE(*again, *b);
}

TEST(EditorWebProcess, ViewsThatShareAWebProcessKnowTheSameOne) {
    ScopedOverride sharing(EditorWebViewTestAccess::sharesWebProcess(), true);
    auto first = makeReadyEditor();
    auto second = makeReadyEditor();
    const auto a = webProcessOf(*first);
    ASSERT_TRUE(a);
    EXPECT_EQ(webProcessOf(*second), a);
}

TEST(EditorPageLiveness, APageSpinningInAScriptIsHungAndAnEndedOneIsNot) {
    QuickRule rule;
    ScopedOverride sharing(EditorWebViewTestAccess::sharesWebProcess(), false);
    auto view = makeReadyEditor();
    ASSERT_TRUE(webProcessOf(*view));
    auto* input = EditorWebViewInput::of(*view);
    ASSERT_NE(input, nullptr);
    int told = 0;
    auto observer = platform::NotificationCenter::defaultCenter().addObserver(
        EditorWebViewInput::responsivenessChangedNotification, [&](const platform::Notification& note) {
            if (note.object == view->webView()) ++told;
        });
    platform::LogCapture capture;
    webkit_web_view_evaluate_javascript(view->webView(), "for (;;) {}", -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
    // As WebKit says when the page took no input for a while.
    input->webProcessResponsivenessChanged(false);
    ASSERT_TRUE(runMainLoopUntil([&] { return EditorWebViewInput::pageIsHung(view->webView()); }, 120s));
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(capture.contains(platform::LogLevel::Error, "Editor's page stopped answering: a call waited"));
    // WebKit says so too of a page whose view it stopped sending input to (a tab switched
    // away): no word of the page's own, which stays hung.
    input->webProcessResponsivenessChanged(true);
    runMainLoopFor(1500ms);
    EXPECT_TRUE(EditorWebViewInput::pageIsHung(view->webView()));
    EXPECT_EQ(told, 1);

    // Ended: nothing of it is waited for any more.
    webkit_web_view_terminate_web_process(view->webView());
    ASSERT_TRUE(runMainLoopUntil([&] { return !EditorWebViewInput::pageIsHung(view->webView()); }, 60s));
    EXPECT_EQ(told, 2);
}

TEST(EditorPageLiveness, APageWhoseProcessGetsNoProcessorTimeIsNotHungAndAnswersOnceItRuns) {
    QuickRule rule;
    ScopedOverride sharing(EditorWebViewTestAccess::sharesWebProcess(), false);
    auto view = makeReadyEditor();
    const auto pid = webProcessOf(*view);
    ASSERT_TRUE(pid);
    auto* input = EditorWebViewInput::of(*view);
    platform::LogCapture capture;
    // Stopped: it takes no turn, and the machine gives it no time, as a starved one gets little.
    ASSERT_EQ(::kill(*pid, SIGSTOP), 0);
    input->webProcessResponsivenessChanged(false);
    runMainLoopFor(4s);
    EXPECT_FALSE(EditorWebViewInput::pageIsHung(view->webView()));
    ASSERT_EQ(::kill(*pid, SIGCONT), 0);
    input->webProcessResponsivenessChanged(true);
    // It takes its turns again: the call that waited is answered.
    EXPECT_EQ(js(*view, "return 1"), 1);
    runMainLoopFor(1500ms);
    EXPECT_FALSE(EditorWebViewInput::pageIsHung(view->webView()));
    EXPECT_FALSE(capture.contains("stopped answering"));
}

} // namespace pageLivenessPageTests
