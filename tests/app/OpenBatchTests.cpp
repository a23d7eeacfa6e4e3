/*
 * Drives the application delegate's open entry points and inspects the requests it sends out.
 * Arguments are first parsed into file URLs, then collected for a short delay and handed on as one
 * merged request, which the tests read from `requests`. Because dispatch waits for the main loop,
 * each test spins the loop before it looks at the outcome. The command line route is covered too,
 * including the release of a waiting client.
 */
#include "AppTestSupport.h"

#include <nlohmann/json.hpp>
#include <algorithm>

namespace penvarro::app::testing {
namespace {

using model::OpenRequest;
using platform::FileURL;

struct OpenBatchTest : DelegateFixture {
    platform::LogCapture logs;

    // Counts matching lines, not occurrences: a line that holds the text twice still adds one.
    std::size_t countLogs(std::string_view text) {
        std::size_t n = 0;
        for (const auto& line : logs.lines()) n += line.message.find(text) != std::string::npos;
        return n;
    }
};

TEST_F(OpenBatchTest, FiveOpensWithinTheDelayGiveOneRequestInArrivalOrder) {
    auto delegate = makeDelegate();
    std::vector<FileURL> expected;
    for (int i = 0; i < 5; ++i) {
        const auto path = dir / ("f" + std::to_string(i) + ".md");
        expected.emplace_back(path);
        // Two arguments arrive together once; the rest one by one, each restarting the timer.
        if (i == 3) continue;
        // On i = 3 the path f3 was recorded as expected but not sent. Here f3 and f4 go out in one
        // call, so five files arrive through four calls.
        if (i == 4) {
            delegate->handleOpenDocuments({(dir / "f3.md").string(), path.string()});
        } else {
            delegate->handleOpenDocuments({path.string()});
        }
    }
    // The loop has not been spun yet, so a dispatch made directly inside the handler would fail
    // here.
    EXPECT_TRUE(requests.empty());
    ASSERT_TRUE(spinUntil([&] { return !requests.empty(); }));
    // Keeps the loop running after the first request, giving a wrongly split second batch time to
    // appear before the count.
    spin(250ms);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].urls, expected);
    EXPECT_EQ(requests[0].source, OpenRequest::Source::fileManager);
    EXPECT_EQ(requests[0].preference, OpenRequest::Preference::tab);
    EXPECT_FALSE(requests[0].cliWait);
    EXPECT_EQ(countLogs("[FileRouting] Dispatching merged batch: 5 URLs"), 1u);
    // The line above fixes the number of URLs; this one rules out a further batch of another size.
    EXPECT_EQ(countLogs("[FileRouting] Dispatching merged batch"), 1u);
    EXPECT_EQ(delegate->startupMode(), StartupMode::externalOpen);
}

TEST_F(OpenBatchTest, ArgumentsBecomeFileURLsAndOtherURIsAreDropped) {
    struct Case {
        std::string argument;
        std::optional<std::string> path;
    };
    // Paths come back normalised: in "/tmp/a/../b//notes.md" the "a/.." pair cancels and the
    // double slash collapses. File URIs are percent-decoded, so "%20" turns into a space. Text
    // that is neither an absolute path nor a file URI yields nothing.
    const std::vector<Case> cases = {
        {"/tmp/notes.md", "/tmp/notes.md"},
        {"/tmp/a/../b//notes.md", "/tmp/b/notes.md"},
        {"file:///tmp/notes.md", "/tmp/notes.md"},
        {"file:///tmp/with%20space.md", "/tmp/with space.md"},
        {"https://example.com/notes.md", std::nullopt},
        {"sftp://host/notes.md", std::nullopt},
        {"not a url", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        const auto url = AppDelegate::urlFromOpenArgument(c.argument);
        // Fatal on a mismatch, which guarantees that the expected path exists when it is
        // dereferenced below.
        ASSERT_EQ(url.has_value(), c.path.has_value());
        if (url) {
            EXPECT_EQ(url->path(), *c.path);
        } else {
            EXPECT_TRUE(logs.contains("[OpenDocumentEvent] Could not parse URL from string: " + c.argument));
        }
    }
}

TEST_F(OpenBatchTest, OpenWithOnlyWebAddressesChangesNothing) {
    auto delegate = makeDelegate();
    delegate->handleOpenDocuments({"https://example.com/a.md"});
    spin(200ms);
    EXPECT_TRUE(requests.empty());
    // A batch that yields no URLs must not count as an external open, so the startup mode stays
    // undecided.
    EXPECT_EQ(delegate->startupMode(), StartupMode::pending);
    EXPECT_TRUE(logs.contains("[OpenDocumentEvent] Parsed 0 URLs from 1 descriptors"));
    EXPECT_TRUE(logs.contains("[FileRouting] Open request received for 0 URLs"));
}

TEST_F(OpenBatchTest, DocumentOpenBehaviorChoosesWindowOnlyForNewWindow) {
    // The match is exact and case-sensitive: "NewWindow" falls back to tabs, just like an absent
    // or empty value.
    const std::vector<std::pair<std::optional<std::string>, OpenRequest::Preference>> cases = {
        {std::nullopt, OpenRequest::Preference::tab},
        {"newTab", OpenRequest::Preference::tab},
        {"newWindow", OpenRequest::Preference::window},
        {"NewWindow", OpenRequest::Preference::tab},
        {"", OpenRequest::Preference::tab},
    };
    for (const auto& [value, preference] : cases) {
        SCOPED_TRACE(value.value_or("(absent)"));
        if (value) {
            defaults.set("documentOpenBehavior", *value);
        } else {
            defaults.set("documentOpenBehavior", nullptr);
        }
        // The list is shared by all passes. Without clearing, two requests left from the previous
        // pass would satisfy the wait below at once.
        requests.clear();
        auto delegate = makeDelegate();
        EXPECT_EQ(delegate->externalOpenPreference(), preference);
        delegate->handleOpenDocuments({(dir / "a.md").string()});
        delegate->routeCLIFiles({FileURL(dir / "b.md")}, false);
        // The two routes are not merged with each other, hence two requests, and both must carry
        // the same preference.
        ASSERT_TRUE(spinUntil([&] { return requests.size() == 2; }));
        for (const auto& request : requests) EXPECT_EQ(request.preference, preference);
    }
}

TEST_F(OpenBatchTest, AWaitingClientIsReleasedForFilesNoWindowShows) {
    std::vector<FileURL> shown = {FileURL(dir / "a.md")};
    std::vector<FileURL> closed;
    auto p = ports();
    p.isShownInWindow = [&](const FileURL& url) { return std::find(shown.begin(), shown.end(), url) != shown.end(); };
    p.signalFileClosed = [&](const FileURL& url) { closed.push_back(url); };
    auto delegate = AppDelegate::create(std::move(p));
    delegate->routeCLIFiles({FileURL(dir / "a.md"), FileURL(dir / "missing.md")}, true);
    ASSERT_TRUE(spinUntil([&] { return activations == 1; }));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].cliWait);
    // Both files were routed, but a.md is shown in a window and keeps the client waiting; only
    // missing.md is reported closed.
    EXPECT_EQ(closed, (std::vector<FileURL>{FileURL(dir / "missing.md")}));
    // Without waiting there is nobody to release.
    delegate->routeCLIFiles({FileURL(dir / "missing.md")}, false);
    ASSERT_TRUE(spinUntil([&] { return activations == 2; }));
    EXPECT_EQ(closed.size(), 1u);
}

} // namespace
} // namespace penvarro::app::testing
