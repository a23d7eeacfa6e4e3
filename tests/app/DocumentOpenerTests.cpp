/*
 * Checks which way a document takes when it is opened: through the router, which shows it itself,
 * or through the framework path, which uses the registry, the factory and the `showDocument` port.
 * The fixture replaces the surroundings of the opener with ports that record what they are asked,
 * so a test reads the route from `routed`, `shown` and `pendingRestorations`. The count of
 * restorations in flight belongs to the class and not to one opener, so each test that starts a
 * restoration also has to complete it.
 */
#include "app/DocumentOpener.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include "TestSupport.h"

namespace penvarro::app {
namespace {

using model::OpenRequest;
using platform::FileURL;

// The ports capture `this` and point at the members, so an opener built from them must not outlive
// the fixture. Each test makes its opener as a local, which ends first.
struct AppDocumentControllerTest : ::testing::Test {
    test::TempDir dir;
    platform::Defaults defaults{dir / "defaults.json"};
    platform::DocumentRegistry registry{platform::RecentDocuments(dir / "recent.xbel")};
    std::vector<OpenRequest> routed;
    // What the router answers: the registry's document for the file (brought forward when open).
    bool routerShowsDocuments = true;
    int shown = 0;
    // Restorations are held here unanswered, which lets a test decide how long one stays in
    // flight.
    std::vector<DocumentOpener::RestoreCompletion> pendingRestorations;

    DocumentOpener::Ports ports() {
        DocumentOpener::Ports p;
        p.routerOpenReturningDocument =
            [this](OpenRequest request) -> platform::Task<std::optional<DocumentOpener::OpenResult>> {
            // Recorded before the answer is chosen, so a request the router declines still counts
            // as routed.
            routed.push_back(request);
            if (!routerShowsDocuments) co_return std::nullopt;
            auto opened = registry.openDocument(request.urls.at(0), factory());
            co_return DocumentOpener::OpenResult{opened.document, opened.alreadyOpen};
        };
        // Read from `defaults` on each call, so a test can change the behavior after the opener
        // was built.
        p.opensDocumentsInNewWindow = [this] {
            return defaults.stringForKey("documentOpenBehavior") == std::optional<std::string>("newWindow");
        };
        p.registry = &registry;
        p.makeDocument = factory();
        p.showDocument = [this](const auto&) { ++shown; };
        p.restoreWindowViaFramework = [this](std::string, platform::DocumentRestorationState,
                                             DocumentOpener::RestoreCompletion completion) {
            pendingRestorations.push_back(std::move(completion));
        };
        p.defaults = &defaults;
        return p;
    }

    static platform::DocumentRegistry::DocumentFactory factory() {
        return [](const FileURL& url) -> std::shared_ptr<platform::Document> {
            std::error_code ec;
            // A missing file gives no document. The error code overload keeps a failing lookup
            // from throwing; it then counts as missing.
            if (!std::filesystem::exists(url.path(), ec)) return nullptr;
            auto document = std::make_shared<platform::Document>();
            document->setFileURL(url);
            return document;
        };
    }

    DocumentOpener::OpenOutcome open(DocumentOpener& opener, const FileURL& url, bool display) {
        return platform::runBlocking(opener.openDocument(url, display));
    }
};

TEST_F(AppDocumentControllerTest, OpenRecentGoesToTheRouterAsATabOrAWindow) {
    DocumentOpener controller(ports());
    const FileURL a(dir.write("a.md", "a"));
    auto first = open(controller, a, true);
    ASSERT_TRUE(first);
    ASSERT_EQ(routed.size(), 1u);
    EXPECT_EQ(routed[0].source, OpenRequest::Source::openRecent);
    // Nothing is stored under "documentOpenBehavior" yet, so this is the preference for an absent
    // setting.
    EXPECT_EQ(routed[0].preference, OpenRequest::Preference::tab);
    EXPECT_EQ(routed[0].urls, std::vector<FileURL>{a});
    EXPECT_FALSE(routed[0].cliWait);
    EXPECT_FALSE(first->alreadyOpen);
    EXPECT_EQ(first->document->fileURL(), a);

    auto again = open(controller, a, true);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->alreadyOpen);
    // The same pointer, not just the same file: the registry hands back the document it already
    // has.
    EXPECT_EQ(again->document, first->document);

    defaults.set("documentOpenBehavior", "newWindow");
    (void)open(controller, FileURL(dir.write("b.md", "b")), true);
    EXPECT_EQ(routed.back().preference, OpenRequest::Preference::window);
    EXPECT_EQ(shown, 0) << "the router shows its documents itself";
}

TEST_F(AppDocumentControllerTest, OpensThatShowNothingNeverReachTheRouter) {
    DocumentOpener controller(ports());
    // With display off the document is still opened and registered, but neither the router nor
    // `showDocument` hears of it.
    auto result = open(controller, FileURL(dir.write("a.md", "a")), false);
    ASSERT_TRUE(result);
    EXPECT_TRUE(routed.empty());
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(registry.documents().size(), 1u);
}

TEST_F(AppDocumentControllerTest, RouterWithoutDocumentFallsBackToTheFrameworkWithDisplay) {
    routerShowsDocuments = false;
    DocumentOpener controller(ports());
    auto result = open(controller, FileURL(dir.write("a.md", "a")), true);
    ASSERT_TRUE(result);
    // The router was asked first and declined. Only then did the framework path open the document,
    // and it had to show it itself, hence one `showDocument` call.
    EXPECT_EQ(routed.size(), 1u);
    EXPECT_EQ(shown, 1);

    // The router declines again and the factory returns null for the missing file, so both ways
    // fail and the caller gets a message with the file's name.
    auto missing = open(controller, FileURL(dir / "gone.md"), true);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "The document “gone.md” could not be opened.");
}

TEST_F(AppDocumentControllerTest, CompletionIsCalledOnceOnALaterTurn) {
    DocumentOpener controller(ports());
    int calls = 0;
    std::optional<std::string> error;
    controller.openDocument(FileURL(dir / "gone.md"), false, [&](auto document, bool alreadyOpen, auto e) {
        ++calls;
        EXPECT_EQ(document, nullptr);
        EXPECT_FALSE(alreadyOpen);
        error = e;
    });
    // Even a failure that could be known at once is not reported from inside the call, so callers
    // can finish their own setup first.
    EXPECT_EQ(calls, 0);
    // Runs the loop long enough for the completion to arrive. It also has to arrive before the
    // test ends, as the callback writes to locals by reference.
    platform::runBlocking([]() -> platform::Task<void> { co_await platform::sleepFor(std::chrono::milliseconds(50)); });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(error.has_value());
}

TEST_F(AppDocumentControllerTest, OpensDuringARestorationGoToTheFrameworkUntilItFinishes) {
    DocumentOpener controller(ports());
    int restored = 0;
    // "a.md" is never written: the port only stores the completion, so the file is not needed to
    // keep the restoration open.
    controller.restoreWindow("w1", {FileURL(dir / "a.md"), "md"}, [&](auto, auto) { ++restored; });
    EXPECT_EQ(DocumentOpener::restorationsInFlight(), 1);
    auto during = open(controller, FileURL(dir.write("b.md", "b")), true);
    ASSERT_TRUE(during);
    EXPECT_TRUE(routed.empty());
    EXPECT_EQ(shown, 1) << "display stays as asked";

    ASSERT_EQ(pendingRestorations.size(), 1u);
    // Completing the stored restoration answers the caller and lowers the count from 1 to 0, after
    // which the next open is routed again.
    pendingRestorations[0](nullptr, std::nullopt);
    EXPECT_EQ(restored, 1);
    EXPECT_EQ(DocumentOpener::restorationsInFlight(), 0);
    (void)open(controller, FileURL(dir.write("c.md", "c")), true);
    EXPECT_EQ(routed.size(), 1u);
}

TEST_F(AppDocumentControllerTest, LaunchBehaviorDecidesWhetherWindowsAreRestored) {
    // Only "openNewDocument" turns restoring off; an absent or unknown value counts as restoring.
    const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
        {std::nullopt, true}, {"restoreWindows", true}, {"something else", true}, {"openNewDocument", false}};
    for (const auto& [value, restores] : cases) {
        SCOPED_TRACE(value.value_or("(absent)"));
        // `defaults` is shared by the cases, so each one writes its own value or the previous one
        // would carry over.
        if (value) {
            defaults.set("launchBehavior", *value);
        } else {
            defaults.set("launchBehavior", nullptr);
        }
        // Completions of the previous case were already called; left in the list, they would be
        // counted and called again.
        pendingRestorations.clear();
        DocumentOpener controller(ports());
        int answered = 0;
        controller.restoreWindow("w", {FileURL(dir / "a.md"), "md"}, [&](auto window, auto error) {
            ++answered;
            EXPECT_EQ(window, nullptr);
            EXPECT_FALSE(error.has_value());
        });
        EXPECT_EQ(pendingRestorations.size(), restores ? 1u : 0u);
        // Without a restoration the caller is answered before `restoreWindow` returns, with
        // neither window nor error. Otherwise it waits for the framework.
        EXPECT_EQ(answered, restores ? 0 : 1);
        EXPECT_EQ(DocumentOpener::restorationsInFlight(), restores ? 1 : 0);
        // Brings the shared count back to 0 for the next case. When nothing was restored the loop
        // does nothing and the count must be 0 already.
        for (auto& completion : pendingRestorations) completion(nullptr, std::nullopt);
        EXPECT_EQ(DocumentOpener::restorationsInFlight(), 0);
    }
}

} // namespace
} // namespace penvarro::app
