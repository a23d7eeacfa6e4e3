/*
 * Checks the rules that decide what a local HTML preview may load, where its links lead, when it
 * has to reload and which pages count as having scripts. The navigation tests run tables of
 * addresses against a real temporary site and its resource mapper, taking page loads, responses
 * and link clicks as separate steps with separate answers. The load-decision tests drive one
 * object through sequences of calls, because its answers depend on what was recorded before: the
 * last issued load, the scroll offset and the toolbar inset. The last test works on a shared
 * permission store, so it resets that store before and after use.
 */
#include "model/UUID.h"
#include "preview/HTMLPreviewLoadDecision.h"
#include "preview/HTMLPreviewNavigationPolicy.h"
#include "preview/HTMLPreviewScriptPermissions.h"
#include "preview/StaticHTMLResourceMapper.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace hTMLPreviewPolicyTests {

using namespace penvarro;
using namespace penvarro::preview;
using Decision = HTMLPreviewNavigationPolicy::Decision;
using Kind = HTMLPreviewNavigationPolicy::LinkAction::Kind;
using Type = HTMLPreviewNavigationType;

namespace {

// A two-page site on disk with a mapper for page.html. The constructor writes both files before it
// builds the mapper. Since dir is declared ahead of mapper, the directory exists first and is
// destroyed last, so keep the members in that order.
struct PreviewSite {
    PreviewSite() {
        dir.write("site/page.html", "<p>page</p>");
        dir.write("site/other.html", "<p>other</p>");
        mapper = StaticHTMLResourceMapper::forFile(platform::FileURL(dir.path() / "site/page.html"));
    }
    // The page the preview is taken to be showing. The link tests pass it along so that a fragment
    // link into this same page can be told from a link to another file.
    std::optional<platform::FileURL> shown() const { return platform::FileURL(dir.path() / "site/page.html"); }
    test::TempDir dir;
    StaticHTMLResourceMapper mapper;
};

} // namespace

TEST(HTMLPreviewPolicyTable, NavigationActionsByTypeAndScheme) {
    PreviewSite site;
    struct Case {
        Type type;
        const char* uri;
        Decision expected;
    };
    // The type matters as much as the address. The local page.html is allowed for other and reload
    // but cancelled for formSubmitted, while formResubmitted to a local page passes. An activated
    // link is cancelled here even when it is local, because links get their answer from
    // linkAction. The scheme is matched without regard to case, and a local address must also have
    // the host "preview" and must not climb out with "..".
    const Case cases[] = {
        {Type::other, "", Decision::cancel},
        {Type::other, "penvarro-local://preview/page.html", Decision::allow},
        {Type::reload, "penvarro-local://preview/page.html", Decision::allow},
        {Type::backForward, "PENVARRO-LOCAL://preview/other.html", Decision::allow},
        {Type::formResubmitted, "penvarro-local://preview/other.html", Decision::allow},
        {Type::other, "penvarro-local://preview/../secret.txt", Decision::cancel},
        {Type::other, "penvarro-local://elsewhere/page.html", Decision::cancel},
        {Type::other, "about:blank", Decision::allow},
        {Type::other, "data:text/html,<p>x</p>", Decision::allow},
        {Type::other, "blob:penvarro-local://preview/1234", Decision::allow},
        {Type::other, "file:///etc/passwd", Decision::cancel},
        {Type::other, "http://127.0.0.1/", Decision::cancel},
        {Type::other, "https://example.org/", Decision::cancel},
        {Type::other, "javascript:alert(1)", Decision::cancel},
        {Type::other, "myapp://open", Decision::cancel},
        {Type::other, "no-scheme-here", Decision::cancel},
        {Type::formSubmitted, "penvarro-local://preview/page.html", Decision::cancel},
        {Type::linkActivated, "penvarro-local://preview/other.html", Decision::cancel},
        {Type::linkActivated, "https://example.org/", Decision::cancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        // The mapper goes in as a pointer because having none is a valid state: the check after
        // the loop passes nullptr and expects a page that was allowed above to be cancelled.
        EXPECT_EQ(HTMLPreviewNavigationPolicy::forNavigationAction(c.type, c.uri, &site.mapper), c.expected);
    }
    // Before the first mapping nothing local is known.
    EXPECT_EQ(
        HTMLPreviewNavigationPolicy::forNavigationAction(Type::other, "penvarro-local://preview/page.html", nullptr),
        Decision::cancel);
}

TEST(HTMLPreviewPolicyTable, ResponsesRefuseDownloadsAndMainDocumentsFromDataOrBlob) {
    struct Case {
        const char* uri;
        bool mainFrame;
        bool supported;
        Decision expected;
    };
    // The same data address is cancelled in the main frame and allowed in a subframe.
    // forNavigationAction is told nothing about frames and lets data and blob through, so the
    // main-document rule has to be applied at the response. Content marked as not supported is
    // cancelled in either kind of frame.
    const Case cases[] = {
        {"penvarro-local://preview/page.html", true, true, Decision::allow},
        {"penvarro-local://preview/archive.zip", true, false, Decision::cancel},
        {"penvarro-local://preview/archive.zip", false, false, Decision::cancel},
        {"data:text/html,x", true, true, Decision::cancel},
        {"blob:penvarro-local://preview/1", true, true, Decision::cancel},
        {"data:text/html,x", false, true, Decision::allow},
        {"about:blank", false, true, Decision::allow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(HTMLPreviewNavigationPolicy::forResponse(c.uri, c.mainFrame, c.supported), c.expected);
    }
}

TEST(HTMLPreviewPolicyTable, LinksActOnlyOnUserGesturesAndOpenOnlyWebAndMailAddresses) {
    PreviewSite site;
    struct Case {
        const char* uri;
        bool gesture;
        Kind expected;
    };
    // The fragment decides between the two local outcomes. "page.html#part" points into the page
    // being shown and loads in place, even without a gesture; "page.html" alone opens a window,
    // and so does "other.html#top", whose fragment belongs to a different file. Apart from that
    // in-page jump, nothing happens without a gesture. A relative address such as "other.html" is
    // refused, so callers have to pass a full one.
    const Case cases[] = {
        {"penvarro-local://preview/page.html#part", true, Kind::loadInPreview},
        {"penvarro-local://preview/page.html#part", false, Kind::loadInPreview},
        {"penvarro-local://preview/page.html", true, Kind::openInWindow},
        {"penvarro-local://preview/other.html", true, Kind::openInWindow},
        {"penvarro-local://preview/other.html#top", true, Kind::openInWindow},
        {"penvarro-local://preview/other.html", false, Kind::none},
        {"penvarro-local://preview/../outside.html", true, Kind::none},
        {"https://example.org/", true, Kind::openExternally},
        {"HTTP://example.org/", true, Kind::openExternally},
        {"mailto:someone@example.org", true, Kind::openExternally},
        {"https://example.org/", false, Kind::none},
        {"mailto:someone@example.org", false, Kind::none},
        {"file:///etc/passwd", true, Kind::none},
        {"javascript:alert(1)", true, Kind::none},
        {"about:blank", true, Kind::none},
        {"data:text/html,x", true, Kind::none},
        {"blob:penvarro-local://preview/1", true, Kind::none},
        {"ftp://example.org/", true, Kind::none},
        {"myapp://run?x=1", true, Kind::none},
        {"other.html", true, Kind::none},
    };
    for (const auto& c : cases) {
        // The same address occurs with and without a gesture, so the trace names both.
        SCOPED_TRACE(std::string(c.uri) + (c.gesture ? " (user)" : " (script)"));
        // With the fifth argument left out, a web or mail link goes straight to openExternally.
        // The table further down passes true there and expects askBeforeOpening instead.
        auto action = HTMLPreviewNavigationPolicy::linkAction(c.uri, c.gesture, &site.mapper, site.shown());
        EXPECT_EQ(action.kind, c.expected);
        // A refusal has to say why.
        if (c.expected == Kind::none) {
            EXPECT_FALSE(action.reason.empty());
        }
    }
    // A page whose scripts ran may have written the address: the user is asked, the host named.
    struct Asked {
        const char* uri;
        Kind expected;
        const char* host;
    };
    const Asked asked[] = {
        {"http://127.0.0.1:8123/exfil?d=secret", Kind::askBeforeOpening, "127.0.0.1:8123"},
        {"HTTPS://Example.org/a", Kind::askBeforeOpening, "example.org"},
        {"mailto:thief%40example.org?body=secret", Kind::askBeforeOpening, "thief@example.org"},
        {"penvarro-local://preview/other.html", Kind::openInWindow, ""},
        {"penvarro-local://preview/page.html#part", Kind::loadInPreview, ""},
        {"file:///etc/passwd", Kind::none, ""},
    };
    for (const auto& c : asked) {
        SCOPED_TRACE(c.uri);
        auto action = HTMLPreviewNavigationPolicy::linkAction(c.uri, true, &site.mapper, site.shown(), true);
        EXPECT_EQ(action.kind, c.expected);
        EXPECT_EQ(action.host, c.host);
    }
    // The gesture still comes first: without one there is no question, just a refusal.
    EXPECT_EQ(
        HTMLPreviewNavigationPolicy::linkAction("https://example.org/", false, &site.mapper, site.shown(), true).kind,
        Kind::none);
    auto open = HTMLPreviewNavigationPolicy::linkAction("penvarro-local://preview/other.html", true, &site.mapper,
                                                        site.shown());
    // An ASSERT, since the next check dereferences open.file.
    ASSERT_TRUE(open.file);
    EXPECT_EQ(open.file->lastPathComponent(), "other.html");
}

// The question before a mail link that a page's scripts may have written names every addressee
// the mail program would take, wherever the link puts it, and says when a body comes along.
TEST(HTMLPreviewNavigationPolicyTest, TheMailQuestionNamesEveryRecipientAndTheBody) {
    PreviewSite site;
    using Kind = HTMLPreviewNavigationPolicy::LinkAction::Kind;
    struct Case {
        const char* uri;
        // Expected both as action.host and, word for word, inside the question's message.
        const char* named;
        // True when the link brings body text along. An empty "body=" does not count, while
        // "body=one%26two" does, even though the decoded "&" splits it.
        bool body;
    };
    const Case cases[] = {
        {"mailto:a@trusted.org", "a@trusted.org", false},
        {"mailto:a@trusted.org?bcc=x@evil.org&body=secret", "a@trusted.org, x@evil.org", true},
        {"mailto:?to=x@evil.org", "x@evil.org", false},
        {"mailto:a@trusted.org,b@trusted.org?cc=c@evil.org;bcc=d@evil.org",
         "a@trusted.org, b@trusted.org, c@evil.org, d@evil.org", false},
        // Percent-encoded, in the address, the names and the separators, any number of times.
        {"mailto:a%40trusted.org%3Fbcc%3Dx%40evil.org", "a@trusted.org, x@evil.org", false},
        {"mailto:a@trusted.org?%62%63%63=x%2540evil.org%252Cy@evil.org", "a@trusted.org, x@evil.org, y@evil.org",
         false},
        {"mailto:a@trusted.org?BCC=x@evil.org&Body=s", "a@trusted.org, x@evil.org", true},
        {"mailto:a@trusted.org?to=a@trusted.org, z@evil.org", "a@trusted.org, z@evil.org", false},
        {"mailto:a@trusted.org?subject=hi&body=", "a@trusted.org", false},
        {"mailto:a@trusted.org?body=one%26two", "a@trusted.org", true},
        // Dropped before the link is handed on, so not asked about either.
        {"mailto:a@trusted.org?attach=/etc/passwd", "a@trusted.org", false},
        {"mailto:a@trusted.org#?bcc=x@evil.org", "a@trusted.org", false},
        // Nobody named: the whole link, as it is handed on.
        {"mailto:?body=secret", "mailto:?body=secret", true},
        {"mailto:", "mailto:", false},
        // What a name could hide behind shows visibly.
        {"mailto:a@trusted.org%0Abcc:x@evil.org",
         "a@trusted.org\xEF\xBF\xBD"
         "bcc:x@evil.org",
         false},
        {"mailto:gro.live@x%E2%80%AE", "gro.live@x\xEF\xBF\xBD", false},
        // A web link with no host: the whole link too.
        {"https:payload.jar", "https:payload.jar", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        auto action = HTMLPreviewNavigationPolicy::linkAction(c.uri, true, &site.mapper, site.shown(), true);
        EXPECT_EQ(action.kind, Kind::askBeforeOpening);
        EXPECT_EQ(action.host, c.named);
        EXPECT_EQ(action.carriesBody, c.body);
        // The question is built from the action alone, so host and carriesBody must already hold
        // everything the user is to be told.
        const auto question = HTMLPreviewNavigationPolicy::question(action);
        EXPECT_EQ(question.message, std::string("Open a link to \u201C") + c.named + "\u201D?");
        // Checked in both directions: the phrase must appear when there is a body and must be
        // absent when there is none.
        EXPECT_EQ(question.informativeText.find("message body") != std::string::npos, c.body)
            << question.informativeText;
        EXPECT_NE(question.informativeText.find("This page ran its own scripts"), std::string::npos);
    }
}

TEST(HTMLPreviewLoadDecisionTest, LoadsOnlyWhenFileTokensOrTextDiffer) {
    HTMLPreviewLoadDecision decision;
    HTMLPreviewLoadInputs inputs{"file-1", model::UUID::random(), model::UUID::random(), nullptr};
    EXPECT_TRUE(decision.needsLoad(inputs)) << "nothing loaded yet";
    decision.recordIssuedLoad(inputs);
    EXPECT_FALSE(decision.needsLoad(inputs));

    // Edits a fresh copy of inputs, so each check differs from the recorded load in a single
    // field. It asks without recording, which keeps the checks independent of one another.
    auto changed = [&](auto edit) {
        auto next = inputs;
        edit(next);
        return decision.needsLoad(next);
    };
    EXPECT_TRUE(changed([](auto& i) { i.fileID = "file-2"; }));
    EXPECT_TRUE(changed([](auto& i) { i.fileReloadToken = model::UUID::random(); }));
    EXPECT_TRUE(changed([](auto& i) { i.previewReloadToken = model::UUID::random(); }));
    EXPECT_TRUE(changed([](auto& i) { i.mainDocumentContent = std::make_shared<const std::string>("<p>x</p>"); }));

    // Recorded again with a text, so that the checks below compare against that text and not
    // against the null content of the first load. Content is compared by its characters, not by
    // its pointer, and going back to null counts as a change.
    inputs.mainDocumentContent = std::make_shared<const std::string>("<p>x</p>");
    decision.recordIssuedLoad(inputs);
    EXPECT_FALSE(changed([](auto& i) { i.mainDocumentContent = std::make_shared<const std::string>("<p>x</p>"); }))
        << "an equal text in another buffer";
    EXPECT_TRUE(changed([](auto& i) { i.mainDocumentContent = std::make_shared<const std::string>("<p>y</p>"); }));
    EXPECT_TRUE(changed([](auto& i) { i.mainDocumentContent = nullptr; }));
}

TEST(HTMLPreviewLoadDecisionTest, TheScrollOffsetIsKeptForTheSameFileAndResetForAnother) {
    HTMLPreviewLoadDecision decision;
    // beginLoad tells whether the file is the same as in the previous call. The first call has
    // nothing to match and returns false; the second call with "a" returns true.
    EXPECT_FALSE(decision.beginLoad("a")) << "nothing shown yet";
    EXPECT_FALSE(decision.restoreScript());
    EXPECT_TRUE(decision.beginLoad("a"));
    decision.captureScrollY(800);
    EXPECT_EQ(decision.restoreScript(), "window.scrollTo(0, 800)");
    // A missing number differs from a bad one: nullopt leaves 800 in place, whereas the NaN
    // further down replaces the offset with the top.
    decision.captureScrollY(std::nullopt);
    EXPECT_EQ(decision.lastScrollY(), 800) << "no number: the kept offset stays";
    decision.captureScrollY(412.25);
    EXPECT_EQ(decision.restoreScript(), "window.scrollTo(0, 412.25)");
    // Another file opens at the top.
    EXPECT_FALSE(decision.beginLoad("b"));
    EXPECT_EQ(decision.lastScrollY(), 0);
    EXPECT_FALSE(decision.restoreScript());
    // A failed capture forgets the offset.
    EXPECT_TRUE(decision.beginLoad("b"));
    decision.captureScrollY(300);
    decision.captureFailed();
    EXPECT_FALSE(decision.restoreScript());
    // Hostile answers become the top.
    for (double bad :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), -40.0}) {
        // A good offset is set first. Without it, the missing script would prove nothing, since
        // there is none at offset zero anyway.
        decision.captureScrollY(500);
        decision.captureScrollY(bad);
        EXPECT_FALSE(decision.restoreScript()) << bad;
    }
}

TEST(HTMLPreviewLoadDecisionTest, NumbersAreFormattedAndNonFiniteOnesRefused) {
    EXPECT_EQ(HTMLPreviewLoadDecision::shortestDecimal(800), "800");
    EXPECT_EQ(HTMLPreviewLoadDecision::shortestDecimal(0.1), "0.1");
    EXPECT_EQ(HTMLPreviewLoadDecision::shortestDecimal(std::nan("")), std::nullopt);
    EXPECT_EQ(HTMLPreviewLoadDecision::shortestDecimal(std::numeric_limits<double>::infinity()), std::nullopt);
    EXPECT_EQ(HTMLPreviewLoadDecision::pixelLength(52), "52.00px");
    // 0.125 is exact in binary and lies midway between 0.12 and 0.13, so this pins rounding to the
    // even digit.
    EXPECT_EQ(HTMLPreviewLoadDecision::pixelLength(0.125), "0.12px");
    EXPECT_EQ(HTMLPreviewLoadDecision::pixelLength(-1), std::nullopt);
    EXPECT_EQ(HTMLPreviewLoadDecision::pixelLength(std::nan("")), std::nullopt);
    EXPECT_EQ(HTMLPreviewLoadDecision::pixelLength(std::numeric_limits<double>::infinity()), std::nullopt);
    // Finite and positive, yet refused: written out with two decimals it would run to about 300
    // digits.
    EXPECT_EQ(HTMLPreviewLoadDecision::pixelLength(1e300), std::nullopt) << "longer than any real inset";
}

TEST(HTMLPreviewLoadDecisionTest, TheInsetIsSentWhenItMovesByMoreThanHalfAPoint) {
    HTMLPreviewLoadDecision decision;
    EXPECT_FALSE(decision.insetScriptForNewPage()) << "no inset in force yet";
    // Even a zero inset is sent the first time, as there is no earlier value to compare with.
    auto first = decision.insetScript(0);
    ASSERT_TRUE(first);
    EXPECT_NE(first->find("'0.00px'"), std::string::npos);
    EXPECT_NE(first->find("--penvarro-html-preview-toolbar-inset"), std::string::npos);
    EXPECT_NE(first->find("penvarro-html-preview-toolbar-spacer"), std::string::npos);
    // The comparison is with the last inset sent, not the last one offered. 0.3 is too close to 0
    // and is not remembered, so 0.6 is measured from 0 and goes out; measured from 0.3 it would
    // have been held back.
    EXPECT_FALSE(decision.insetScript(0.3));
    auto moved = decision.insetScript(0.6);
    ASSERT_TRUE(moved);
    EXPECT_NE(moved->find("'0.60px'"), std::string::npos);
    // NaN yields no script and leaves 0.6 in force, which is the value a new page then receives
    // without any movement.
    EXPECT_FALSE(decision.insetScript(std::nan("")));
    EXPECT_EQ(decision.lastToolbarInset(), 0.6);
    // A new page gets the inset in force again.
    auto again = decision.insetScriptForNewPage();
    ASSERT_TRUE(again);
    EXPECT_NE(again->find("'0.60px'"), std::string::npos);
}

// Which pages get the "Allow scripts" notice: those whose text holds scripts of their own.
TEST(HTMLPreviewScriptPermissionsTest, TellsPagesWithScriptsAndKeepsChoicesPerFile) {
    // Event attributes are found in any case and with spaces around "=", as in "ONERROR = ". A
    // bare "on=", "upon=3" and "content=x" in running text do not count. An iframe with srcdoc
    // counts even though the markup inside it is plain.
    const std::pair<const char*, bool> pages[] = {
        {"<p>plain</p>", false},
        {"<SCRIPT src='a.js'></SCRIPT>", true},
        {"<svg><script>1</script></svg>", true},
        {"<body onload='go()'>", true},
        {"<img src=x ONERROR = \"go()\">", true},
        {"<a href='JavaScript:go()'>x</a>", true},
        {"<iframe srcdoc='<b>x</b>'></iframe>", true},
        {"<p>one, on= two, upon=3 and content=x</p>", false},
        {"<p class='only'>online</p>", false},
    };
    for (const auto& [html, scripts] : pages)
        EXPECT_EQ(HTMLPreviewScriptPermissions::hasScripts(html), scripts) << html;

    auto& permissions = HTMLPreviewScriptPermissions::shared();
    // The store is shared by the whole process, so choices left by other tests are cleared first,
    // and the reset at the end keeps this one from leaking out.
    permissions.reset();
    const platform::FileURL page(std::filesystem::path("/tmp/site/page.html"));
    EXPECT_FALSE(permissions.allows(page));
    // Allowed under the spelling "/tmp/site/./page.html" and then found under the plain path, so
    // the two must be treated as one file. The neighbour other.html stays refused, which shows
    // that a choice covers a file and not its folder.
    permissions.allow(platform::FileURL(std::filesystem::path("/tmp/site/./page.html")));
    EXPECT_TRUE(permissions.allows(page));
    EXPECT_FALSE(permissions.allows(platform::FileURL(std::filesystem::path("/tmp/site/other.html"))));
    permissions.reset();
}

} // namespace hTMLPreviewPolicyTests
