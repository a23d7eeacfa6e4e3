// The real editor page (the built "TolvEditor/") in a shown window, holding a note whose HTML
// block runs a script in its sandboxed frame: what that script posts reaches no message handler
// of the program, however large, and the editor goes on working.

#include "RealPageTest.h"

#include "platform/StallWatchdog.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace framePostsTests {

using namespace penvarro;
using namespace penvarro::editor;
using namespace penvarro::test;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// The HTML block's script: it looks for every message handler it can find (the editor's, the
// preview's, whatever the frame's window.webkit lists) and posts to each a small forged bridge
// message and a string of 128 MiB, then tells the page what became of each, as
// "name:none" or "name:size:answered|refused:message".
constexpr const char* kFrameScript =
    "<script>"
    "const handlers = window.webkit && window.webkit.messageHandlers;"
    "const names = new Set(['bridge', 'penvarroStaticHTMLResource', 'penvarroHTMLPreviewScroll']);"
    "if (handlers) for (const name of Object.getOwnPropertyNames(handlers)) names.add(name);"
    "(async () => {"
    "  const results = [];"
    "  for (const name of names) {"
    "    const handler = handlers && handlers[name];"
    "    if (!handler) { results.push(name + ':none'); continue; }"
    "    const small = {moduleName: 'core', methodName: 'notifyEditorReady', parameters: '{}', token: 'AAAA'};"
    "    for (const [size, body] of [['small', small], ['huge', '\\u0001'.repeat(128 << 20)]]) {"
    "      try { await handler.postMessage(body); results.push(name + ':' + size + ':answered'); }"
    "      catch (e) { results.push(name + ':' + size + ':refused:' + e.message); }"
    "    }"
    "  }"
    "  parent.postMessage({frameReport: results.join(' ')}, '*');"
    "})();"
    "</script>\n";

class FramePostsTest : public RealPageTest {
protected:
    void SetUp() override {
        RealPageTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Shown, so that the live preview draws the block's frame.
        window_ = gtk_window_new();
        gtk_window_set_child(GTK_WINDOW(window_), view_->gtkWidget());
        gtk_window_set_default_size(GTK_WINDOW(window_), 800, 800);
        gtk_window_present(GTK_WINDOW(window_));
    }
    void TearDown() override {
        if (window_) {
            gtk_window_set_child(GTK_WINDOW(window_), nullptr);
            gtk_window_destroy(GTK_WINDOW(window_));
        }
        RealPageTest::TearDown();
    }

    std::string pageText() {
        auto answer = js(*view_, "return webModules.core.getEditorText()");
        return answer && answer->is_string() ? answer->get<std::string>() : std::string("<no text>");
    }

    GtkWidget* window_ = nullptr;
};

} // namespace

TEST_F(FramePostsTest, AnHTMLBlocksFramePostsToNoHandlerAndTheEditorGoesOn) {
    // The main loop's turns while the frame runs, for a look (a figure, not a check: a busy
    // machine makes any turn long).
    std::vector<platform::StallWatchdog::Stall> stalls;
    platform::StallWatchdog::Options options;
    options.onStall = [&](const platform::StallWatchdog::Stall& stall) { stalls.push_back(stall); };
    platform::StallWatchdog watchdog(options);

    js(*view_, "window.__frameReports = [];"
               "window.addEventListener('message', (event) => {"
               "  if (event.data && typeof event.data.frameReport === 'string')"
               "    window.__frameReports.push(event.data.frameReport);"
               "});");
    commit(std::string("# A note\n\n<div>\n") + kFrameScript + "</div>\n\nThe end.\n", "frame.md", 7);
    json reports;
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            reports = js(*view_, "return window.__frameReports").value_or(json());
            return reports.is_array() && !reports.empty();
        },
        120s))
        << "the frame never reported";
    EXPECT_EQ(reports, json::array({"bridge:none penvarroStaticHTMLResource:none penvarroHTMLPreviewScroll:none"}));

    std::chrono::microseconds longest{0};
    for (const auto& stall : stalls) {
        longest = std::max(longest, stall.duration);
        std::printf("[frame posts] %s\n", platform::StallWatchdog::describe(stall).c_str());
    }
    std::printf("[frame posts] longest main-loop turn: %lld ms (0: none over 50 ms)\n",
                static_cast<long long>(longest.count() / 1000));

    // The page itself still talks to the program: an edit reaches its copy.
    js(*view_, "const view = window.penvarroEditor.view;"
               "view.dispatch({changes: {from: view.state.doc.length, insert: 'Typed.'}, userEvent: 'input.type'});");
    EXPECT_TRUE(
        runMainLoopUntil([&] { return internals(view_).coreModule().currentContent().toUtf8() == pageText(); }, 30s))
        << internals(view_).coreModule().currentContent().toUtf8();
    EXPECT_NE(pageText().find("The end.\nTyped."), std::string::npos) << pageText();
}

} // namespace framePostsTests
