#include "app/UpdaterCoordinator.h"

#include <gtest/gtest.h>

#include "LocalHTTPServer.h"
#include "TestSupport.h"
#include "platform/Log.h"
#include "platform/Observation.h"

namespace updateCheckTests {

namespace {

using namespace penvarro::app;
using penvarro::model::UpdaterPresenter;
using penvarro::platform::LogCapture;
using penvarro::platform::runBlocking;
using penvarro::platform::Task;
using penvarro::test::LocalHTTPServer;

class RecordingAlerts : public UpdateAlertPresenting {
public:
    Task<bool> offerUpdate(const AvailableUpdate& update, const std::string&) override {
        offered.push_back(update);
        co_return answer;
    }
    void showUpToDate(const std::string& version) override { upToDate.push_back(version); }
    void showCheckFailed() override { ++failures; }

    std::vector<AvailableUpdate> offered;
    std::vector<std::string> upToDate;
    int failures = 0;
    bool answer = true;
};

class UpdateCheckTests : public ::testing::Test {
protected:
    UpdateCheckTests() : presenter(std::make_shared<UpdaterPresenter>()), alerts(std::make_shared<RecordingAlerts>()) {}

    UpdaterCoordinator make(std::string feed, std::string version = "1.2.0") {
        return UpdaterCoordinator(presenter, {std::move(feed), std::move(version)}, alerts,
                                  [this](const std::string& url) { opened.push_back(url); });
    }

    LocalHTTPServer server;
    std::shared_ptr<UpdaterPresenter> presenter;
    std::shared_ptr<RecordingAlerts> alerts;
    std::vector<std::string> opened;
};

TEST_F(UpdateCheckTests, BackgroundCheckPublishesANewerVersionWithoutADialog) {
    server.respond(200, R"({"version": "1.10.0", "url": "https://penvarro.example/releases/1.10.0"})");
    auto updater = make(server.url("/feed.json"));
    bool notified = false;
    penvarro::platform::withObservationTracking([&] { (void)presenter->availableVersion(); }, [&] { notified = true; });
    LogCapture capture;
    runBlocking(updater.checkInBackground());
    EXPECT_EQ(presenter->availableVersion(), "1.10.0");
    EXPECT_TRUE(notified);
    EXPECT_TRUE(alerts->offered.empty());
    EXPECT_TRUE(capture.contains("Gentle reminder: version 1.10.0 ready"));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "GET");

    // The same version again notifies nothing.
    notified = false;
    penvarro::platform::withObservationTracking([&] { (void)presenter->availableVersion(); }, [&] { notified = true; });
    runBlocking(updater.checkInBackground());
    EXPECT_FALSE(notified);
}

TEST_F(UpdateCheckTests, UserCheckShowsTheDialogAndLeavesTheIndicator) {
    server.respond(200, R"({"version": "2.0", "url": "https://penvarro.example/releases/2.0"})");
    auto updater = make(server.url("/feed.json"));
    runBlocking(updater.checkForUpdates());
    ASSERT_EQ(alerts->offered.size(), 1u);
    EXPECT_EQ(alerts->offered[0].version, "2.0");
    EXPECT_EQ(opened, std::vector<std::string>{"https://penvarro.example/releases/2.0"});
    EXPECT_EQ(presenter->availableVersion(), std::nullopt);

    alerts->answer = false;
    runBlocking(updater.checkForUpdates());
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(UpdateCheckTests, EqualOrOlderVersionsChangeNothing) {
    for (const char* version : {"1.2.0", "1.2", "1.1.9", "v1.2.0", "0.9"}) {
        server.respond(200, std::string(R"({"version": ")") + version + R"(", "url": "https://x.example/r"})");
        auto updater = make(server.url("/feed.json"));
        runBlocking(updater.checkInBackground());
        EXPECT_EQ(presenter->availableVersion(), std::nullopt) << version;
        runBlocking(updater.checkForUpdates());
        EXPECT_TRUE(alerts->offered.empty()) << version;
    }
    EXPECT_EQ(alerts->upToDate.size(), 5u);
}

TEST_F(UpdateCheckTests, BadFeedsAndAddressesAreRefused) {
    const std::vector<std::string> feeds = {
        "not json",
        R"([1, 2])",
        R"({"version": "3.0"})",
        R"({"url": "https://x.example/r"})",
        R"({"version": "3.0", "url": "http://x.example/r"})",
        R"({"version": "3.0", "url": "file:///etc/passwd"})",
        R"({"version": "three", "url": "https://x.example/r"})",
        R"({"version": 3, "url": "https://x.example/r"})",
    };
    LogCapture capture;
    for (const auto& feed : feeds) {
        server.respond(200, feed);
        auto updater = make(server.url("/feed.json"));
        runBlocking(updater.checkInBackground());
        EXPECT_EQ(presenter->availableVersion(), std::nullopt) << feed;
    }
    EXPECT_TRUE(capture.contains("Release feed ignored"));

    server.respond(404);
    auto missing = make(server.url("/feed.json"));
    runBlocking(missing.checkForUpdates());
    EXPECT_EQ(alerts->failures, 1);

    // A cleartext feed on another machine is never fetched.
    const std::size_t before = server.requests().size();
    auto cleartext = make("http://updates.example.com/feed.json");
    runBlocking(cleartext.checkInBackground());
    EXPECT_EQ(presenter->availableVersion(), std::nullopt);
    EXPECT_EQ(server.requests().size(), before);
}

TEST_F(UpdateCheckTests, WithoutAFeedThereIsNothingToCheck) {
    auto updater = make("");
    EXPECT_FALSE(updater.canCheckForUpdates());
    updater.start();
    runBlocking(updater.checkInBackground());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(UpdaterCoordinator::feedAddress(DiagnosticsSettings{}, {}), "");
    EXPECT_EQ(UpdaterCoordinator::feedAddress(DiagnosticsSettings{}, {{"PENVARRO_UPDATE_FEED_URL", "https://u/f"}}),
              "https://u/f");
}

TEST_F(UpdateCheckTests, VersionsCompareNumerically) {
    EXPECT_GT(compareVersions(*parseVersion("1.10"), *parseVersion("1.9")), 0);
    EXPECT_EQ(compareVersions(*parseVersion("1.2"), *parseVersion("1.2.0")), 0);
    EXPECT_LT(compareVersions(*parseVersion("v0.9.9"), *parseVersion("1")), 0);
    for (const char* bad : {"", "v", "1..2", "1.x", "-1", "1.2-beta", " 1.2"}) EXPECT_FALSE(parseVersion(bad)) << bad;
}

} // namespace

} // namespace updateCheckTests
