/*
 * Checks the policy that decides, from a URI, where the editor's web view may go. The same URI can
 * get different answers at different stages: a navigation action is judged first, a response is
 * judged with a flag for the main frame, and a committed main-frame URI tells whether the page
 * must be reloaded. The calls are static and take all their input as arguments, so the tests share
 * no state and can run in any order.
 */
#include "editor/EditorNavigationPolicy.h"

#include <gtest/gtest.h>

namespace navigationPolicyTests {

using penvarro::editor::EditorNavigationPolicy;
using Decision = EditorNavigationPolicy::Decision;

// The scheme is what stands before the first colon, in lower case. An empty result means there is
// none: no colon, nothing before it, or a first character that is not a letter, as in "1http".
TEST(EditorNavigationPolicy, SchemeIsLowerCasedAndValidated) {
    EXPECT_EQ(EditorNavigationPolicy::schemeOf("Chunk-Loader://editor/index.html"), "chunk-loader");
    EXPECT_EQ(EditorNavigationPolicy::schemeOf("about:blank"), "about");
    EXPECT_EQ(EditorNavigationPolicy::schemeOf("no scheme here"), "");
    EXPECT_EQ(EditorNavigationPolicy::schemeOf(":foo"), "");
    EXPECT_EQ(EditorNavigationPolicy::schemeOf("1http://x"), "");
    EXPECT_EQ(EditorNavigationPolicy::schemeOf(""), "");
}

// A URI without a scheme is cancelled, as an unlisted one is. image-loader is cancelled here yet
// allowed below as a sub-resource response.
TEST(EditorNavigationPolicy, NavigationActionsByScheme) {
    struct Case {
        const char* uri;
        Decision expected;
    } cases[] = {
        {"chunk-loader://editor/index.html", Decision::allow},
        {"CHUNK-LOADER://editor/index.html", Decision::allow},
        {"penvarro-sandbox://frame/abc", Decision::allow},
        {"about:blank", Decision::allow},
        {"about:srcdoc", Decision::allow},
        {"data:text/html,<p>x</p>", Decision::allow},
        {"blob:chunk-loader://editor/1234", Decision::allow},
        {"https://example.com/", Decision::cancel},
        {"http://127.0.0.1/", Decision::cancel},
        {"file:///etc/passwd", Decision::cancel},
        {"image-loader://img/a.png", Decision::cancel},
        {"javascript:alert(1)", Decision::cancel},
        {"mailto:a@b.c", Decision::cancel},
        {"", Decision::cancel},
        {"not a url", Decision::cancel},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EditorNavigationPolicy::forNavigationAction(c.uri), c.expected) << c.uri;
    }
}

TEST(EditorNavigationPolicy, MainFrameResponsesOnlyFromThePageScheme) {
    EXPECT_EQ(EditorNavigationPolicy::forResponse("chunk-loader://editor/index.html", true), Decision::allow);
    EXPECT_EQ(EditorNavigationPolicy::forResponse("penvarro-sandbox://frame/x", true), Decision::cancel);
    EXPECT_EQ(EditorNavigationPolicy::forResponse("data:text/html,x", true), Decision::cancel);
    EXPECT_EQ(EditorNavigationPolicy::forResponse("https://example.com/", true), Decision::cancel);
    // Sub-resources and child frames were already judged by their navigation.
    EXPECT_EQ(EditorNavigationPolicy::forResponse("penvarro-sandbox://frame/x", false), Decision::allow);
    EXPECT_EQ(EditorNavigationPolicy::forResponse("image-loader://img/a.png", false), Decision::allow);
}

// The host does not count, so "other" stays, while a blob: URI reloads even with chunk-loader
// inside it.
TEST(EditorNavigationPolicy, AnyOtherMainFrameCommitReloadsThePage) {
    EXPECT_FALSE(EditorNavigationPolicy::mustReloadAfterCommit("chunk-loader://editor/index.html"));
    EXPECT_FALSE(EditorNavigationPolicy::mustReloadAfterCommit("chunk-loader://other/index.html"));
    EXPECT_TRUE(EditorNavigationPolicy::mustReloadAfterCommit("about:blank"));
    EXPECT_TRUE(EditorNavigationPolicy::mustReloadAfterCommit("data:text/html,x"));
    EXPECT_TRUE(EditorNavigationPolicy::mustReloadAfterCommit("blob:chunk-loader://editor/1"));
    EXPECT_TRUE(EditorNavigationPolicy::mustReloadAfterCommit(""));
}

} // namespace navigationPolicyTests
