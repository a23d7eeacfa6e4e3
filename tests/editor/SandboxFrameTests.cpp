/*
 * These tests pin what the sandbox-frame scheme answers for a URL and what surrounds that answer:
 * the bounds script put before the fragment, the response headers, the content policy and the
 * content rule list. The serving tests pass a URL straight to serveFrame and read the returned
 * value, so they need no web view. The policy and the rule list must name the same four hosts,
 * once as source expressions and once as escaped patterns. The last test compiles the rule list
 * for real, in a child process, because the compiled list is held in a slot shared by the whole
 * process.
 */
#include "editor/ContentRuleListSlot.h"
#include "editor/SandboxFrameSchemeHandler.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "TestSupport.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>

namespace sandboxFrameTests {

using penvarro::editor::SandboxFrameSchemeHandler;
using penvarro::editor::URLError;
using penvarro::platform::LogCapture;

TEST(SandboxFrame, ServesTheDecodedFragmentWithItsPolicy) {
    // The fragment arrives percent-encoded in the query: %C3%A9 becomes the two UTF-8 bytes of é,
    // while the plain + must stay a +. Form decoding would turn it into a space and change the
    // fragment's code.
    auto r = SandboxFrameSchemeHandler::serveFrame(
        "penvarro-sandbox://frame/?id=3&html=%3Cp%3Eh%C3%A9llo+1%3C%2Fp%3E%3Cscript%3Ex%3D1%3C%2Fscript%3E");
    ASSERT_FALSE(r.failed());
    EXPECT_TRUE(r.isHTTP);
    EXPECT_EQ(r.status, 200);
    // The bounds' script first, then the fragment as written.
    EXPECT_EQ(r.bodyText(),
              std::string(SandboxFrameSchemeHandler::framePrologue()) + "<p>h\xc3\xa9llo+1</p><script>x=1</script>");
    EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
    // The length counts bytes, not characters: é adds two. A character count would come out one
    // short here and cut the end off the document.
    EXPECT_EQ(r.header("Content-Length"), std::to_string(r.bodyText().size()));
    EXPECT_EQ(r.header("Content-Security-Policy"), SandboxFrameSchemeHandler::contentSecurityPolicy());
    EXPECT_FALSE(r.header("Access-Control-Allow-Origin"));
    // Exactly three headers, so one added later fails here until this test is changed too.
    EXPECT_EQ(r.headers.size(), 3u);
}

TEST(SandboxFrame, AnEmptyFragmentIsADocumentWithOnlyTheBounds) {
    // An html key with an equals sign and nothing after it is a valid, empty fragment. The same
    // key without the equals sign is refused as a bad URL in a later test.
    auto r = SandboxFrameSchemeHandler::serveFrame("penvarro-sandbox://frame/?html=");
    ASSERT_FALSE(r.failed());
    EXPECT_EQ(r.bodyText(), SandboxFrameSchemeHandler::framePrologue());
    EXPECT_EQ(r.header("Content-Length"), std::to_string(SandboxFrameSchemeHandler::framePrologue().size()));
}

TEST(SandboxFrame, TheBoundsScriptCarriesItsFiguresAndRemovesItself) {
    const std::string prologue(SandboxFrameSchemeHandler::framePrologue());
    // Searching backwards from position 0 can only match at the start, so this is a prefix check.
    EXPECT_EQ(prologue.rfind("<script>", 0), 0u);
    // Nine is the length of the closing script tag.
    EXPECT_EQ(prologue.substr(prologue.size() - 9), "</script>");
    EXPECT_EQ(prologue.find('@'), std::string::npos) << "every figure is filled in";
    EXPECT_NE(prologue.find("AREA = 16777216, BUDGET = 33554432, TITLE = 1024"), std::string::npos);
    EXPECT_NE(prologue.find("document.currentScript.remove()"), std::string::npos);
    // Nothing in it ends the script early.
    EXPECT_EQ(prologue.find("</script>"), prologue.size() - 9);
}

TEST(SandboxFrame, NoFragmentIsABadURLWithOneLogLine) {
    // In order: no query at all, a key without an equals sign, a key in the wrong case, a percent
    // escape whose G is not a hex digit, and an empty URL.
    for (const char* url : {"penvarro-sandbox://frame/", "penvarro-sandbox://frame/?html",
                            "penvarro-sandbox://frame/?HTML=x", "penvarro-sandbox://frame/?html=%G1", ""}) {
        // A new capture for each URL, made before the call, keeps the count of one line from
        // including lines logged for earlier URLs.
        LogCapture capture;
        auto r = SandboxFrameSchemeHandler::serveFrame(url);
        ASSERT_TRUE(r.failed()) << url;
        EXPECT_EQ(r.error, URLError::badURL) << url;
        EXPECT_EQ(capture.lines("SandboxFrame").size(), 1u) << url;
        EXPECT_TRUE(capture.contains(penvarro::platform::LogLevel::Error, "Bad sandbox-frame URL")) << url;
    }
}

TEST(SandboxFrame, PolicyListsTheHostsInOrder) {
    // One string serves scripts, styles and connections, so a host added to only one of the three
    // directives fails the comparison. Images and fonts have sources of their own.
    const std::string hosts = "https://cdn.jsdelivr.net https://unpkg.com https://cdnjs.cloudflare.com https://esm.sh";
    EXPECT_EQ(SandboxFrameSchemeHandler::contentSecurityPolicy(), "default-src 'none'; "
                                                                  "script-src 'unsafe-inline' " +
                                                                      hosts +
                                                                      "; "
                                                                      "style-src 'unsafe-inline' " +
                                                                      hosts +
                                                                      "; "
                                                                      "img-src image-loader://frame; "
                                                                      "font-src data: https:; "
                                                                      "connect-src " +
                                                                      hosts);
}

TEST(SandboxFrame, RuleListBlocksChildFrameNetworkButTheAllowedHosts) {
    const std::string text = SandboxFrameSchemeHandler::contentRuleListJSON();
    auto rules = nlohmann::json::parse(text);
    ASSERT_TRUE(rules.is_array());
    // The loop below indexes the expected list by the rule's position, so a different count has to
    // stop the test here.
    ASSERT_EQ(rules.size(), 6u);
    std::vector<std::pair<std::string, std::string>> expected = {
        {"^https?://", "block"},
        {"^wss?://", "block"},
        {"^https://cdn\\.jsdelivr\\.net/", "ignore-previous-rules"},
        {"^https://unpkg\\.com/", "ignore-previous-rules"},
        {"^https://cdnjs\\.cloudflare\\.com/", "ignore-previous-rules"},
        {"^https://esm\\.sh/", "ignore-previous-rules"},
    };
    for (size_t i = 0; i < rules.size(); ++i) {
        const auto& rule = rules[i];
        EXPECT_EQ(rule.size(), 2u);
        EXPECT_EQ(rule["trigger"]["url-filter"], expected[i].first) << i;
        // The child-frame context confines the rules to loads inside frames; without it they would
        // also block the top-level page's own requests.
        EXPECT_EQ(rule["trigger"]["load-context"], nlohmann::json::array({"child-frame"})) << i;
        // The size checks catch an extra trigger or action key, which could narrow a rule without
        // changing the values compared here.
        EXPECT_EQ(rule["trigger"].size(), 2u);
        EXPECT_EQ(rule["action"]["type"], expected[i].second) << i;
        EXPECT_EQ(rule["action"].size(), 1u);
    }
    // In the text itself each dot of a host is a backslash-escaped dot, its backslash escaped.
    EXPECT_NE(text.find(R"("^https://cdn\\.jsdelivr\\.net/")"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "\n]");
    EXPECT_EQ(text.substr(0, 6), "[\n  {\n");
}

TEST(SandboxFrameRuleList, EveryWaiterOfAFailedCompileGetsTheErrorEvenAfterOneEmptiesTheSlot) {
    // The slot lives for the process, so the failing compile runs in a fresh one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 0 only when three answers came and all three carried an error;
    // otherwise the code is 10 plus the number of errors, so 12 means two. _Exit runs no
    // destructors, which is why the temporary home is removed by hand before it.
    EXPECT_EXIT(
        {
            penvarro::test::TempDir home;
            setenv("PENVARRO_HOME", home.path().c_str(), 1);
            // A file where the compiled list would be stored makes the compile fail.
            std::filesystem::create_directories(penvarro::platform::Paths::cacheDir());
            std::ofstream(penvarro::editor::ContentRuleListSlot::storageFolder()) << "not a folder";
            int answers = 0;
            int withError = 0;
            for (int i = 0; i < 3; ++i) {
                // All three requests are made before the main loop is run to wait for the answers,
                // and each answer empties the slot. Waiters that depended on the slot still being
                // filled would lose their answer or their error after the first one.
                SandboxFrameSchemeHandler::contentRuleListTask(
                    [&](WebKitUserContentFilter* filter, const GError* error) {
                        ++answers;
                        // What an editor does after a failure: empty the slot, then report the error.
                        SandboxFrameSchemeHandler::forgetContentRuleListTask();
                        if (!filter && error && error->message && std::string(error->message).size() > 0) ++withError;
                    });
            }
            penvarro::test::runMainLoopUntil([&] { return answers == 3; }, std::chrono::seconds(20));
            std::filesystem::remove_all(home.path());
            std::_Exit(answers == 3 && withError == 3 ? 0 : 10 + withError);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace sandboxFrameTests
