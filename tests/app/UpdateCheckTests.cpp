/*
 * Runs update checks against a local HTTP server and looks at what they leave behind: the version
 * the presenter publishes, the dialogs asked for, the pages opened and the log. A fixture test
 * scripts the server's answer, builds a coordinator with make() and then blocks on a background
 * check, which reports through the presenter and the log, or on a user check, which reports
 * through dialogs. The scheduling test calls start() instead and turns the main loop. Redirect
 * rules, version parsing and the real dialog texts are tested by direct calls. The recorders and
 * the server's request list grow for the whole test, so later counts include earlier checks.
 */
#include "app/UpdaterCoordinator.h"

#include <gtest/gtest.h>

#include "LocalHTTPServer.h"
#include "app/HTTPClient.h"
#include "TestSupport.h"
#include "ScriptedAlertPresenter.h"
#include "platform/Log.h"
#include "platform/Observation.h"

namespace updateCheckTests {

namespace {

using namespace penvarro::app;
using namespace std::chrono_literals;
using penvarro::model::UpdaterPresenter;
using penvarro::platform::LogCapture;
using penvarro::platform::runBlocking;
using penvarro::platform::Task;
using penvarro::test::LocalHTTPServer;
using penvarro::test::runMainLoopUntil;

// Takes the place of the real dialogs: each call is recorded and finishes at once, so runBlocking
// on a user check returns without anyone pressing a button.
class RecordingAlerts : public UpdateAlertPresenting {
public:
    Task<bool> offerUpdate(const AvailableUpdate& update, const std::string&) override {
        offered.push_back(update);
        // True accepts the offer, and the coordinator then opens the release page; false declines
        // it and nothing is opened.
        co_return answer;
    }
    Task<void> showUpToDate(const std::string& version) override {
        upToDate.push_back(version);
        co_return;
    }
    Task<void> showCheckFailed(const std::string& reason) override {
        failures.push_back(reason);
        co_return;
    }

    // These lists are not emptied between checks. A test that runs several checks must either
    // clear them or expect the sum.
    std::vector<AvailableUpdate> offered;
    std::vector<std::string> upToDate;
    std::vector<std::string> failures;
    bool answer = true;
};

// `first` and then `parts` more one-digit parts: a version that parses at any length.
std::string dottedVersion(const std::string& first, std::size_t parts, char digit = '9') {
    // The length is that of `first` plus two for each part: "99" with 31 parts gives 2 + 62 = 64
    // characters, "999" gives 65, and "1" with 30,000 parts gives 60,001. The braces below matter:
    // they build the two characters '.' and digit, while parentheses would read '.' as a repeat
    // count.
    std::string version = first;
    for (std::size_t i = 0; i < parts; ++i) version += std::string{'.', digit};
    return version;
}

// The version goes into the JSON unescaped, so it must hold no quote or backslash.
std::string feedOffering(const std::string& version) {
    return R"({"version": ")" + version + R"(", "url": "https://x.example/r"})";
}

class UpdateCheckTests : public ::testing::Test {
protected:
    UpdateCheckTests() : presenter(std::make_shared<UpdaterPresenter>()), alerts(std::make_shared<RecordingAlerts>()) {}

    // `feed` and `version` overwrite whatever `options` holds for them, so callers use `options`
    // for the time limits and delays only. The page opener captures the fixture, so the
    // coordinator must not outlive it; the tests keep it in a local variable.
    std::unique_ptr<UpdaterCoordinator> make(std::string feed, std::string version = "1.2.0",
                                             UpdaterCoordinator::Options options = {}) {
        options.feedURL = std::move(feed);
        options.currentVersion = std::move(version);
        return std::make_unique<UpdaterCoordinator>(presenter, options, alerts,
                                                    [this](const std::string& url) { opened.push_back(url); });
    }

    LocalHTTPServer server;
    std::shared_ptr<UpdaterPresenter> presenter;
    std::shared_ptr<RecordingAlerts> alerts;
    std::vector<std::string> opened;
};

TEST_F(UpdateCheckTests, BackgroundCheckPublishesANewerVersionWithoutADialog) {
    // 1.10.0 is newer than the running 1.2.0 only when parts compare as numbers; as text it would
    // sort before it.
    server.respond(200, R"({"version": "1.10.0", "url": "https://penvarro.example/releases/1.10.0"})");
    auto updater = make(server.url("/feed.json"));
    bool notified = false;
    // The value is read only so that the tracker knows what to watch; the second function runs
    // when it changes.
    penvarro::platform::withObservationTracking([&] { (void)presenter->availableVersion(); }, [&] { notified = true; });
    LogCapture capture;
    runBlocking(updater->checkInBackground());
    EXPECT_EQ(presenter->availableVersion(), "1.10.0");
    EXPECT_TRUE(notified);
    EXPECT_TRUE(alerts->offered.empty());
    EXPECT_TRUE(capture.contains("Gentle reminder: version 1.10.0 ready"));
    // An ASSERT, not an EXPECT: it leaves the test when the list is empty, before [0] would read
    // past its end.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "GET");

    // The same version again notifies nothing.
    notified = false;
    // Tracking is set up afresh, so that a false below means the value did not change, not that
    // the first change had used the tracker up.
    penvarro::platform::withObservationTracking([&] { (void)presenter->availableVersion(); }, [&] { notified = true; });
    runBlocking(updater->checkInBackground());
    EXPECT_FALSE(notified);
}

TEST_F(UpdateCheckTests, UserCheckShowsTheDialogAndLeavesTheIndicator) {
    server.respond(200, R"({"version": "2.0", "url": "https://penvarro.example/releases/2.0"})");
    auto updater = make(server.url("/feed.json"));
    runBlocking(updater->checkForUpdates());
    ASSERT_EQ(alerts->offered.size(), 1u);
    EXPECT_EQ(alerts->offered[0].version, "2.0");
    EXPECT_EQ(opened, std::vector<std::string>{"https://penvarro.example/releases/2.0"});
    // The user has already answered the dialog, so no indicator is left for the same version.
    EXPECT_EQ(presenter->availableVersion(), std::nullopt);

    // `opened` still holds the page from the accepted offer; a size that stays at 1 shows that
    // declining opened nothing.
    alerts->answer = false;
    runBlocking(updater->checkForUpdates());
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(UpdateCheckTests, EqualOrOlderVersionsChangeNothing) {
    // Two of these equal 1.2.0 in another spelling: "1.2", whose missing part counts as zero, and
    // "v1.2.0", whose leading v is dropped. "1.1.9" and "0.9" are older.
    for (const char* version : {"1.2.0", "1.2", "1.1.9", "v1.2.0", "0.9"}) {
        server.respond(200, std::string(R"({"version": ")") + version + R"(", "url": "https://x.example/r"})");
        auto updater = make(server.url("/feed.json"));
        runBlocking(updater->checkInBackground());
        EXPECT_EQ(presenter->availableVersion(), std::nullopt) << version;
        runBlocking(updater->checkForUpdates());
        EXPECT_TRUE(alerts->offered.empty()) << version;
    }
    // One for each of the five user checks. The background checks ran against the same recorder,
    // so this also shows that they opened no such dialog.
    EXPECT_EQ(alerts->upToDate.size(), 5u);
}

// Every way a check can fail: the user check says why in its dialog; the background check
// writes one log line and changes nothing.
TEST_F(UpdateCheckTests, FailedChecksSayWhyOnceAndChangeNothing) {
    struct Case {
        const char* name;
        // Run inside the loop, just before its case is checked, because the cases share one server
        // and each replaces its answer.
        std::function<std::string()> arrange; // the feed address
        // Compared as the beginning of the dialog's text, since a reason ending in a colon is
        // followed by a detail that varies.
        std::string reason;
    };
    const std::string unreadable = "The release feed's answer could not be read.";
    auto answering = [&](int status, std::string body) {
        // Status and body are copied because they are parameters of the outer call and are gone
        // when the loop runs this function.
        return [&, status, body] {
            server.respond(status, body);
            return server.url("/feed.json");
        };
    };
    std::string padded = R"({"version": "9.0", "url": "https://x.example/r"})";
    // Trailing spaces keep the JSON valid and its version newer, so the one byte over the limit is
    // the only ground for refusing it.
    padded.resize(UpdaterCoordinator::maximumFeedBytes + 1, ' ');
    const std::vector<Case> cases = {
        {"not json", answering(200, "not json"), unreadable},
        {"an array", answering(200, "[1, 2]"), unreadable},
        {"no url", answering(200, R"({"version": "3.0"})"), unreadable},
        {"no version", answering(200, R"({"url": "https://x.example/r"})"), unreadable},
        {"a version that is no number", answering(200, R"({"version": "three", "url": "https://x.example/r"})"),
         unreadable},
        {"a number as version", answering(200, R"({"version": 3, "url": "https://x.example/r"})"), unreadable},
        // Shown in a dialog: a version of any length would make it wider than any screen.
        {"a version of 60,001 characters", answering(200, feedOffering(dottedVersion("1", 30'000, '1'))), unreadable},
        {"a version of 65 characters", answering(200, feedOffering(dottedVersion("999", 31))), unreadable},
        {"a cleartext release page", answering(200, R"({"version": "3.0", "url": "http://x.example/r"})"),
         "The release feed names a release page that is not secure (https)."},
        {"a file as release page", answering(200, R"({"version": "3.0", "url": "file:///etc/passwd"})"),
         "The release feed names a release page that is not secure (https)."},
        {"a loopback release page", answering(200, R"({"version": "3.0", "url": "http://127.0.0.1/r"})"),
         "The release feed names a release page that is not secure (https)."},
        {"not found", answering(404, ""), "The release feed answered with HTTP status 404."},
        {"more than 64 KB", answering(200, padded), "The release feed's answer is larger than 64 KB."},
        {"a cleartext feed on another machine", [] { return std::string("http://updates.example.com/feed.json"); },
         "The update address is not a secure (https) address."},
        {"a redirect to cleartext",
         [&] {
             // Set for its own path, so the request that is sent on can be told from the answer
             // the other cases use.
             server.respondAt("/moved.json", 302, "", {{"Location", "http://updates.example.com/feed.json"}});
             return server.url("/moved.json");
         },
         "The release feed sent the check on to an address that is not secure (https)."},
        {"nobody listening",
         [] {
             // A port just given up by a server of its own.
             LocalHTTPServer gone;
             return gone.url("/feed.json");
         },
         "The release feed could not be reached: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        alerts->failures.clear();
        auto updater = make(c.arrange());
        // Requests of earlier cases are still in the list, so the redirect case below counts from
        // here.
        const std::size_t before = server.requests().size();
        // Started once the coordinator exists, so the single line expected below comes from the
        // check and not from building the coordinator.
        LogCapture capture;
        runBlocking(updater->checkInBackground());
        EXPECT_EQ(presenter->availableVersion(), std::nullopt);
        EXPECT_EQ(capture.lines("Updater").size(), 1u);
        EXPECT_TRUE(capture.contains("Update check failed: " + c.reason));
        runBlocking(updater->checkForUpdates());
        ASSERT_EQ(alerts->failures.size(), 1u);
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // test for a prefix.
        EXPECT_EQ(alerts->failures[0].rfind(c.reason, 0), 0u) << alerts->failures[0];
        EXPECT_TRUE(alerts->offered.empty());
        if (std::string(c.name) == "a redirect to cleartext") {
            // Only the redirecting address was asked, twice; the cleartext one never.
            EXPECT_EQ(server.requests().size(), before + 2);
        }
    }
}

// A feed of exactly 64 KB is read whole; a redirect within this machine is followed.
TEST_F(UpdateCheckTests, AFullSizeFeedAndAnAllowedRedirectAreRead) {
    std::string padded = R"({"version": "9.0", "url": "https://x.example/r"})";
    // Exactly at the limit, one byte less than the refused answer in the failure cases.
    padded.resize(UpdaterCoordinator::maximumFeedBytes, ' ');
    server.respondAt("/big.json", 200, padded);
    // The Location is a bare path, so it has to be resolved against the address that was asked.
    server.respondAt("/old.json", 301, "", {{"Location", "/big.json"}});
    auto updater = make(server.url("/old.json"));
    runBlocking(updater->checkInBackground());
    EXPECT_EQ(presenter->availableVersion(), "9.0");
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].path, "/big.json");
}

// A feed that never answers: the check gives up after its time limit and says so.
TEST_F(UpdateCheckTests, AFeedThatNeverAnswersTimesOut) {
    server.holdRequests();
    UpdaterCoordinator::Options options;
    // Shortened so that the test ends soon. Running out of time gives the same opening words as a
    // server nobody listens on.
    options.requestTimeout = std::chrono::seconds(1);
    auto updater = make(server.url("/feed.json"), "1.2.0", options);
    runBlocking(updater->checkForUpdates());
    ASSERT_EQ(alerts->failures.size(), 1u);
    EXPECT_EQ(alerts->failures[0].rfind("The release feed could not be reached: ", 0), 0u) << alerts->failures[0];
}

// A version of up to 64 characters is offered as it is.
TEST_F(UpdateCheckTests, AVersionOfSixtyFourCharactersIsOffered) {
    const std::string longest = dottedVersion("99", 31);
    // Ties the literal to the limit: if the limit changes, this fails first and the test no longer
    // claims to cover its edge.
    ASSERT_EQ(longest.size(), maximumVersionLength);
    server.respond(200, feedOffering(longest));
    auto updater = make(server.url("/feed.json"));
    runBlocking(updater->checkForUpdates());
    ASSERT_EQ(alerts->offered.size(), 1u);
    EXPECT_EQ(alerts->offered[0].version, longest);
}

// A feed that sends its answer a byte at a time never lets the session's timeout pass: the check's
// own deadline ends it, says so, and leaves the way free for the next check.
TEST_F(UpdateCheckTests, AFeedThatDripsIsDroppedAtTheCheckDeadline) {
    server.dripRequests(20);
    UpdaterCoordinator::Options options;
    options.checkDeadline = 300ms;
    auto updater = make(server.url("/feed.json"), "1.2.0", options);
    runBlocking(updater->checkForUpdates());
    // The wording differs from that of a request timeout, which shows that the check's own
    // deadline ended it.
    ASSERT_EQ(alerts->failures, std::vector<std::string>{"The release feed did not answer in time."});
    EXPECT_GT(server.drippedBytes(), 0u) << "the answer had begun";
    runBlocking(updater->checkForUpdates());
    EXPECT_EQ(alerts->failures.size(), 2u);
    // The second check must have sent a request of its own; a failure reported without asking the
    // server would leave this at 1.
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_TRUE(alerts->offered.empty());
}

// Which redirects a request follows: never from https to cleartext, also not to this machine.
TEST(UpdateRedirects, NoHopLeavesHTTPSForCleartext) {
    struct Case {
        const char* from;
        const char* to;
        bool followed;
    };
    // The scheme is compared without regard to case, as the HTTPS row shows. Cleartext is followed
    // only from this machine to this machine; moving from there up to https is allowed as well.
    const std::vector<Case> cases = {
        {"https://feed.example/a.json", "https://cdn.example/b.json", true},
        {"https://feed.example/a.json", "http://127.0.0.1:8080/b.json", false},
        {"https://feed.example/a.json", "http://localhost/b.json", false},
        {"https://feed.example/a.json", "http://[::1]/b.json", false},
        {"HTTPS://feed.example/a.json", "http://127.0.0.1/b.json", false},
        {"https://feed.example/a.json", "http://feed.example/b.json", false},
        {"https://feed.example/a.json", "file:///etc/passwd", false},
        {"http://127.0.0.1:8080/a.json", "http://127.0.0.1:8080/b.json", true},
        {"http://127.0.0.1:8080/a.json", "https://feed.example/b.json", true},
        {"http://127.0.0.1:8080/a.json", "http://feed.example/b.json", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isPermittedRedirect(c.from, c.to), c.followed) << c.from << " → " << c.to;
}

// The launch check comes after its delay, then one per interval, until the coordinator goes.
TEST_F(UpdateCheckTests, StartChecksAfterTheDelayThenEveryIntervalWhileItLives) {
    server.respond(200, R"({"version": "3.0", "url": "https://x.example/r"})");
    UpdaterCoordinator::Options options;
    options.launchCheckDelay = 50ms;
    options.checkInterval = 100ms;
    auto updater = make(server.url("/feed.json"), "1.2.0", options);
    LogCapture capture;
    updater->start();
    // start() only schedules: nothing is sent until the main loop turns, even with a short delay.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(capture.contains("Initialized — scheduled checks enabled, launch check requested"));
    // The first request is the launch check, so a second one proves that the interval repeats.
    ASSERT_TRUE(runMainLoopUntil([&] { return server.requests().size() >= 2; }));
    EXPECT_EQ(presenter->availableVersion(), "3.0");
    EXPECT_TRUE(alerts->offered.empty());
    updater.reset();
    const std::size_t asked = server.requests().size();
    penvarro::test::runMainLoopFor(400ms);
    EXPECT_LE(server.requests().size(), asked + 1) << "a check under way may still arrive";
    const std::size_t settled = server.requests().size();
    // Three intervals long, so a timer that had survived the reset would show up as a further
    // request.
    penvarro::test::runMainLoopFor(300ms);
    EXPECT_EQ(server.requests().size(), settled);
}

TEST_F(UpdateCheckTests, WithoutAFeedThereIsNothingToCheck) {
    auto updater = make("");
    EXPECT_FALSE(updater->canCheckForUpdates());
    updater->start();
    runBlocking(updater->checkInBackground());
    penvarro::test::runMainLoopFor(50ms);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(UpdaterCoordinator::feedAddress(DiagnosticsSettings{}, {}), "");
    // An address in the environment serves when the settings have none, and the case below shows
    // the reverse. Both set at once is not covered here.
    EXPECT_EQ(UpdaterCoordinator::feedAddress(DiagnosticsSettings{}, {{"PENVARRO_UPDATE_FEED_URL", "https://u/f"}}),
              "https://u/f");
    DiagnosticsSettings built;
    built.releaseFeedURL = "https://releases.example/feed.json";
    EXPECT_EQ(UpdaterCoordinator::feedAddress(built, {}), "https://releases.example/feed.json");
}

TEST_F(UpdateCheckTests, VersionsCompareNumerically) {
    EXPECT_GT(compareVersions(*parseVersion("1.10"), *parseVersion("1.9")), 0);
    EXPECT_EQ(compareVersions(*parseVersion("1.2"), *parseVersion("1.2.0")), 0);
    EXPECT_LT(compareVersions(*parseVersion("v0.9.9"), *parseVersion("1")), 0);
    // Refused are an empty text, a lone v, an empty part, letters, a sign, a suffix and a leading
    // space. The callers above dereference the result, which is valid only for texts that parse.
    for (const char* bad : {"", "v", "1..2", "1.x", "-1", "1.2-beta", " 1.2"}) EXPECT_FALSE(parseVersion(bad)) << bad;
}

// The dialogs as the program shows them: the version and its page, a word on installing, and
// the reasons of a failure.
TEST(UpdateAlerts, TheDialogsNameTheVersionAndLeaveInstallingToThePackageManager) {
    auto scripted = std::make_shared<penvarro::documents::ScriptedAlertPresenter>();
    AlertUpdatePresenter presenter(scripted);
    // One answer is queued ahead of each dialog, since the blocking call needs it to finish. The
    // first button means download and gives true; the 1 queued next gives false.
    scripted->queueAnswer(penvarro::documents::alertFirstButton);
    EXPECT_TRUE(runBlocking(presenter.offerUpdate({"2.1", "https://x.example/r"}, "2.0")));
    scripted->queueAnswer(1);
    EXPECT_FALSE(runBlocking(presenter.offerUpdate({"2.1", "https://x.example/r"}, "2.0")));
    scripted->queueAnswer(0);
    runBlocking(presenter.showUpToDate("2.0"));
    scripted->queueAnswer(0);
    runBlocking(presenter.showCheckFailed("The release feed answered with HTTP status 500."));
    const auto& shown = scripted->alerts();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].messageText, "Penvarro 2.1 is available");
    EXPECT_EQ(shown[0].buttons, (std::vector<std::string>{"Download…", "Not Now"}));
    // Only fragments are looked for, so the sentences around them can be reworded without breaking
    // the test.
    EXPECT_NE(shown[0].informativeText.find("You have version 2.0."), std::string::npos);
    EXPECT_NE(shown[0].informativeText.find("package manager"), std::string::npos);
    // Index 2, because both offers were recorded before it; the second offer at index 1 repeats
    // the first.
    EXPECT_EQ(shown[2].messageText, "Penvarro is up to date");
    EXPECT_EQ(shown[2].informativeText, "Version 2.0 is the newest version.");
    EXPECT_EQ(shown[3].messageText, "Penvarro could not check for updates");
    EXPECT_EQ(shown[3].informativeText, "The release feed answered with HTTP status 500.");
}

} // namespace

} // namespace updateCheckTests
