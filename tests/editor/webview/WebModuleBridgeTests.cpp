/*
 * Sends calls through the bridge to a live editor page and checks both directions: the records the
 * page receives and the values decoded from its answers. One editor is shared by the suite. Before
 * each test the recorded calls are cleared, then a test calls the bridge, waits for its outcome
 * and compares what the page noted or returned. Values planted on `window` outlive a test, so the
 * tests that change the page's answers put them back. The released-view test builds a bridge of
 * its own and leaves the shared one alone.
 */
#include "WebViewTestSupport.h"

#include "platform/Log.h"

#include <webkit/webkit.h>

namespace webModuleBridgeTests {

using namespace penvarro;
using namespace penvarro::editor;
using namespace penvarro::test;
using json = nlohmann::json;

namespace {

class WebModuleBridgeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { view_ = makeReadyEditor(); }
    // The view is let go here and not when the process destroys its statics.
    static void TearDownTestSuite() { view_.reset(); }
    void SetUp() override {
        // A fatal failure in SetUp skips the test body, so the tests can use the view and its
        // bridge without checking again.
        ASSERT_TRUE(view_ && view_->isEditorReady());
        clearPageCalls(*view_);
    }
    WebModuleBridge& bridge() { return *view_->bridge(); }
    static std::shared_ptr<EditorWebView> view_;
};
std::shared_ptr<EditorWebView> WebModuleBridgeTest::view_;

} // namespace

TEST_F(WebModuleBridgeTest, ArgumentsArriveWithTheirJavaScriptTypes) {
    // The string holds characters that would end or change a script if it were pasted into the
    // source: quotes, a backtick, `${`, a closing script tag and U+2028. The large integer,
    // 9007199254740991, is the last one a JavaScript number can tell from its neighbours.
    const json args = {{"b", true},
                       {"f", false},
                       {"n", nullptr},
                       {"i", 5},
                       {"big", (std::int64_t(1) << 53) - 1},
                       {"d", 2.5},
                       {"s", "q\"'`${x}</script>\u2028"},
                       {"l", json::array({{{"name", "a"}, {"path", "/p"}}})},
                       {"rec", {{"x", false}, {"y", "z"}}}};
    // The types are taken inside the page, before the answer is converted back. null is compared
    // directly because its typeof is "object".
    auto answer = js(*view_,
                     "return [typeof b, b, typeof f, f, n === null, typeof i, i, big, typeof d, d, s,"
                     " Array.isArray(l), l[0].name, l[0].path, typeof rec, rec.x, rec.y]",
                     args);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, json::array({"boolean", true, "boolean", false, true, "number", 5, (std::int64_t(1) << 53) - 1,
                                    "number", 2.5, "q\"'`${x}</script>\u2028", true, "a", "/p", "object", false, "z"}));
}

TEST_F(WebModuleBridgeTest, OperationsSendTheirRecordsAndDecodeTheAnswers) {
    // ASSERT_TRUE looks at whether the outcome succeeded, not at the bool inside it.
    ASSERT_TRUE(awaitOutcome<bool>([&](auto d) { bridge().insertText("img", std::nullopt, std::nullopt, d); }));
    ASSERT_TRUE(
        awaitOutcome<bool>([&](auto d) { bridge().updateSearchQuery("a", true, false, true, std::nullopt, 4, d); }));
    EditorAppearanceValues size;
    size.fontSize = 18;
    ASSERT_TRUE(awaitOutcome<bool>([&](auto d) { bridge().applyAppearance(size, d); }));
    ASSERT_TRUE(awaitOutcome<bool>([&](auto d) {
        bridge().enterDiffMode("base", std::string("a.md"), DiffModeType::split, DiffSource::compare, d);
    }));
    ASSERT_TRUE(awaitOutcome<bool>([&](auto d) { bridge().undo(true, 0, d); }));

    // The whole list is compared, so a second call would fail too. An absent position is sent as
    // null.
    EXPECT_EQ(pageCalls(*view_, "insertText"),
              std::vector<json>{json({{"text", "img"}, {"from", nullptr}, {"to", nullptr}})});
    // Here the absent option is left out of the record, unlike the null positions of insertText.
    EXPECT_EQ(pageCalls(*view_, "search.updateQuery"), std::vector<json>{json({{"options",
                                                                                {{"search", "a"},
                                                                                 {"caseSensitive", true},
                                                                                 {"regexp", false},
                                                                                 {"wholeWord", true},
                                                                                 {"generation", 4}}}})});
    // Only the field that was set is sent.
    EXPECT_EQ(pageCalls(*view_, "applyAppearance"), std::vector<json>{json({{"fontSize", 18}})});
    EXPECT_EQ(pageCalls(*view_, "enterDiffMode"),
              std::vector<json>{
                  json({{"originalText", "base"}, {"filename", "a.md"}, {"mode", "split"}, {"source", "compare"}})});
    EXPECT_EQ(pageCalls(*view_, "undo"), std::vector<json>{json({{"fallbackToFileUndo", true}, {"fileStepTime", 0}})});

    auto range = awaitOutcome<EditorSelectionRange>([&](auto d) { bridge().getSelectionRange(d); });
    ASSERT_TRUE(range);
    EXPECT_EQ(*range, (EditorSelectionRange{1, 4, false}));
    // An answer of the wrong shape is not an error; it decodes to the default range.
    js(*view_, "window.__selection = 'nonsense'");
    range = awaitOutcome<EditorSelectionRange>([&](auto d) { bridge().getSelectionRange(d); });
    EXPECT_EQ(*range, (EditorSelectionRange{0, 0, true}));
    js(*view_, "delete window.__selection");
    auto pos = awaitOutcome<std::optional<std::int64_t>>([&](auto d) { bridge().posAtCoords(3, 4.5, d); });
    ASSERT_TRUE(pos);
    EXPECT_EQ(*pos, std::optional<std::int64_t>(7));
    // A position has to be a whole number. 2.5 gives no position and is not rounded.
    js(*view_, "window.__pos = {pos: 2.5}");
    pos = awaitOutcome<std::optional<std::int64_t>>([&](auto d) { bridge().posAtCoords(3, 4.5, d); });
    EXPECT_EQ(*pos, std::nullopt);
    js(*view_, "delete window.__pos");
    auto html = awaitOutcome<std::string>([&](auto d) { bridge().getSelectedHTML(d); });
    EXPECT_EQ(*html, "<b>sel</b>");
}

TEST_F(WebModuleBridgeTest, PageErrorsReachTheCallerAndAreNotLogged) {
    platform::LogCapture capture;
    auto outcome = awaitOutcome<WebModuleScript::Answer>(
        [&](auto d) { bridge().runModuleScript("throw new Error('boom')", json::object(), d); });
    ASSERT_FALSE(outcome);
    EXPECT_NE(outcome.error().message.find("boom"), std::string::npos);
    // Reading `here` from an undefined module throws in the page. The inner callback turns the
    // script's answer into a bool outcome, so the same waiting helper can be used.
    auto missing = awaitOutcome<bool>([&](auto d) {
        bridge().runModuleScript("return webModules.nothing.here()", json::object(), [d](auto o) {
            d(o ? WebModuleBridge::Outcome<bool>(true) : platform::failure(o.error()));
        });
    });
    EXPECT_FALSE(missing);
    EXPECT_TRUE(capture.lines("WebBridge").empty());
}

TEST_F(WebModuleBridgeTest, AReleasedWebViewGivesDefaultsAndLogsOncePerCall) {
    // A bridge of a web view that is gone.
    WebKitWebView* temporary = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
    WebModuleBridge orphan(temporary);
    g_object_unref(temporary);
    // The bridge does not keep the view alive, and its pointer reads as null once the view is
    // gone.
    ASSERT_EQ(orphan.webView(), nullptr);

    platform::LogCapture capture;
    auto text = awaitOutcome<std::string>([&](auto d) { orphan.getEditorText(d); });
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "");
    auto range = awaitOutcome<EditorSelectionRange>([&](auto d) { orphan.getSelectionRange(d); });
    EXPECT_EQ(*range, (EditorSelectionRange{0, 0, true}));
    auto pos = awaitOutcome<std::optional<std::int64_t>>([&](auto d) { orphan.posAtCoords(1, 1, d); });
    EXPECT_EQ(*pos, std::nullopt);
    // The outcome itself succeeds and holds false, so a caller sees "not committed" and not an
    // error.
    auto committed = awaitOutcome<bool>([&](auto d) { orphan.commitContentLoad("t", "f", 1, {}, 0, {}, d); });
    ASSERT_TRUE(committed);
    EXPECT_FALSE(*committed);
    auto lines = capture.lines("WebBridge");
    // Four calls were made, so the last entry belongs to the commit.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].message, "WebView deallocated, skipping: return webModules.core.getEditorText()");
    EXPECT_EQ(lines[0].level, platform::LogLevel::Error);
    EXPECT_EQ(lines[3].message,
              "WebView deallocated, skipping: args.text = __text;\nreturn webModules.core.commitContentLoad(args)");
}

TEST_F(WebModuleBridgeTest, ALargeTextCrossesIntact) {
    std::string text;
    // This makes about a megabyte of text, with multi-byte characters, quotes, backslashes and
    // backticks on every line.
    for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + " — ünïcødé 😀 \"quoted\" \\ `tick`\n";
    ASSERT_TRUE(awaitOutcome<bool>([&](auto d) { bridge().setBaseline(text, d); }));
    // find takes the first match, which is this test's call because SetUp cleared the list.
    auto back = js(*view_, "return window.__calls.find(c => c.name === 'setBaseline').args.text");
    ASSERT_TRUE(back && back->is_string());
    EXPECT_EQ(back->get<std::string>(), text);
}

TEST_F(WebModuleBridgeTest, APartOfADocumentReachesThePageIntact) {
    // Well-formed text crosses beside the record; a U+0000 or bytes that are not UTF-8 inside it.
    js(*view_, "window.__parts = []; webModules.core.appendContentPart = (args) => { window.__parts.push(args); "
               "return true; }");
    std::string large;
    for (int i = 0; i < 20000; ++i) large += "line " + std::to_string(i) + " — ünïcødé 😀 \"quoted\" \\ `tick`\n";
    struct Case {
        std::string text;
        std::string expected;
    };
    // The length 12 is given since a literal would stop at its zero: 6 letters, the zero and 5
    // letters. The byte FF cannot occur in UTF-8 and arrives as U+FFFD, the bytes EF BF BD.
    const Case cases[] = {
        {large, large},
        {"", ""},
        {std::string("before\0after", 12), std::string("before\0after", 12)},
        {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
    };
    // The index is also sent as the remaining count, which ties each received record to its case.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        auto taken = awaitOutcome<bool>(
            [&](auto d) { bridge().appendContentPart(cases[i].text, 7, static_cast<std::int64_t>(i), d); });
        ASSERT_TRUE(taken);
        EXPECT_TRUE(*taken);
        auto part = js(*view_, "return window.__parts[window.__parts.length - 1]");
        ASSERT_TRUE(part && part->is_object());
        EXPECT_EQ((*part)["text"], json(cases[i].expected));
        EXPECT_EQ((*part)["version"], json(7));
        EXPECT_EQ((*part)["remaining"], json(i));
    }
}

TEST_F(WebModuleBridgeTest, AnAnsweredTextKeepsItsNullCharacters) {
    // A text answer is not cut at a U+0000 the document holds.
    const std::string text("before\0after \xF0\x9F\x98\x80", 17);
    // The text goes in as an argument, so the zero has to survive this direction as well.
    js(*view_, "window.__text = t", json{{"t", text}});
    auto answer = awaitOutcome<std::string>([&](auto d) { bridge().getEditorText(d); });
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, text);
    // The page is shared, so the planted text is emptied again.
    js(*view_, "window.__text = ''");
}

} // namespace webModuleBridgeTests
