/*
 * Sends telemetry events to a local HTTP server and checks the requests that arrive, the stored
 * distinct id and the log lines written on failure. Events enter through the global
 * captureTelemetry, which reaches the service once installSink has run, or straight through the
 * service's capture. Delivery needs the main loop, so tests wait with waitForRequests before they
 * look at the server.
 */
#include "app/TelemetryService.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "LocalHTTPServer.h"
#include "TestSupport.h"
#include "platform/Log.h"

namespace telemetryServiceTests {

namespace {

using namespace penvarro::app;
using penvarro::platform::Defaults;
using penvarro::platform::LogCapture;
using penvarro::platform::LogLevel;
using penvarro::platform::TelemetryProperties;
using penvarro::test::LocalHTTPServer;
using penvarro::test::runMainLoopUntil;

class TelemetryServiceTests : public ::testing::Test {
protected:
    // The configuration is filled in directly and not through fromEnvironment, so variables set on
    // the test machine cannot change the key, the host or the switch.
    TelemetryServiceTests() : defaults(dir.path() / "defaults.json") {
        config.apiKey = "phc_test";
        config.host = server.url("/");
        config.isEnabled = true;
        build.version = "2.3.4";
        build.build = "77";
        build.distributionChannel = "source";
    }
    // The sink is global to the process; clearing it keeps events of later tests from going to
    // this test's service.
    ~TelemetryServiceTests() override { penvarro::platform::setTelemetrySink({}); }

    std::shared_ptr<TelemetryService> makeService() { return TelemetryService::create(config, defaults, build); }

    // Waits until `count` requests arrived and every request in flight got its answer.
    bool waitForRequests(const TelemetryService& service, std::size_t count) {
        // The server has a request before the service has its answer. Counting requests alone
        // could end the wait before a failing status is logged.
        return runMainLoopUntil([&] { return server.requests().size() >= count && service.inFlightCount() == 0; });
    }

    penvarro::test::TempDir dir;
    Defaults defaults;
    LocalHTTPServer server;
    TelemetryConfiguration config;
    DiagnosticsSettings build;
};

TEST_F(TelemetryServiceTests, PostsOneEventWithTheFiveKeysAndTheJSONHeader) {
    auto service = makeService();
    service->installSink();
    penvarro::platform::captureTelemetry("document.save_requested", {{"reason", "idle"}, {"count", std::int64_t{3}}});
    ASSERT_TRUE(waitForRequests(*service, 1));
    // The wait also accepts more than one request, so the exact number is checked here.
    ASSERT_EQ(server.requests().size(), 1u);
    const auto& request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/i/v0/e/");
    EXPECT_EQ(request.headers.at("Content-Type"), "application/json");
    const auto body = nlohmann::json::parse(request.body);
    // nlohmann::json walks an object's keys in sorted order, so the expected list is alphabetical.
    // Comparing whole lists also rules out a sixth key.
    std::vector<std::string> keys;
    for (const auto& [key, value] : body.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"api_key", "distinct_id", "event", "properties", "timestamp"}));
    EXPECT_EQ(body["api_key"], "phc_test");
    EXPECT_EQ(body["event"], "document.save_requested");
    EXPECT_EQ(body["distinct_id"], *defaults.stringForKey("telemetry.distinctID.v1"));
    const std::string timestamp = body["timestamp"];
    // Date (10), T (1), time (8) and Z (1) make 20 characters, which leaves no room for fractions
    // of a second.
    EXPECT_EQ(timestamp.size(), 20u);
    EXPECT_EQ(timestamp.back(), 'Z');
    const auto& properties = body["properties"];
    EXPECT_EQ(properties["reason"], "idle");
    EXPECT_EQ(properties["count"], 3);
    EXPECT_EQ(properties["product"], "penvarro");
    EXPECT_EQ(properties["surface"], "linux_app");
    EXPECT_EQ(properties["bundle_id"], "com.penvarro.app");
    EXPECT_EQ(properties["app_version"], "2.3.4");
    EXPECT_EQ(properties["app_build"], "77");
    EXPECT_EQ(properties["distribution_channel"], "source");
    EXPECT_EQ(properties["session_id"], service->sessionID());
    // The length of a UUID as text: 32 hex digits and 4 hyphens.
    EXPECT_EQ(service->sessionID().size(), 36u);
    EXPECT_TRUE(properties.contains("os_name"));
    EXPECT_TRUE(properties.contains("os_version"));
    EXPECT_TRUE(properties.contains("locale"));
    EXPECT_EQ(properties["$process_person_profile"], false);
}

TEST_F(TelemetryServiceTests, EventPropertiesReplaceCommonOnesButNeverThePersonProfileFlag) {
    auto service = makeService();
    // Builds the body without sending it, which lets the test pass a fixed time: the clock's zero
    // point, 1970.
    const auto body = service->makeBody(
        "view.toggled", {{"product", "other"}, {"os_name", "Plan 9"}, {"$process_person_profile", true}},
        std::chrono::system_clock::time_point{});
    ASSERT_TRUE(body);
    const auto json = nlohmann::json::parse(*body);
    EXPECT_EQ(json["properties"]["product"], "other");
    EXPECT_EQ(json["properties"]["os_name"], "Plan 9");
    // The event asked for true and still gets false, so this flag must not go through the same
    // merge as product and os_name.
    EXPECT_EQ(json["properties"]["$process_person_profile"], false);
    EXPECT_EQ(json["timestamp"], "1970-01-01T00:00:00Z");
}

TEST_F(TelemetryServiceTests, ANonFiniteNumberDropsTheEventWithALogLine) {
    auto service = makeService();
    LogCapture capture;
    // JSON has no form for NaN or infinity, and nlohmann::json would write null in their place
    // without an error.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        service->capture("bad.event", {{"value", bad}});
    // Sent last as a marker: once it has arrived and is the sole request, the two before it were
    // dropped and are not just late.
    service->capture("good.event", {{"value", 1.5}});
    ASSERT_TRUE(waitForRequests(*service, 1));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(server.requests()[0].body)["event"], "good.event");
    EXPECT_TRUE(capture.contains(LogLevel::Error, "Dropping invalid telemetry payload: bad.event"));
}

TEST_F(TelemetryServiceTests, AFailingStatusIsLogged) {
    server.respond(503);
    auto service = makeService();
    LogCapture capture;
    service->capture("app.launched", {});
    ASSERT_TRUE(waitForRequests(*service, 1));
    EXPECT_TRUE(capture.contains(LogLevel::Error, "Telemetry request failed: 503"));
}

TEST_F(TelemetryServiceTests, NothingIsBuiltOrSentWhenOff) {
    config.isEnabled = false;
    auto service = makeService();
    service->installSink();
    penvarro::platform::captureTelemetry("app.launched", {});
    service->capture("app.launched", {});
    // There is no request to wait for, so the loop runs for a fixed time in which an unwanted one
    // could arrive.
    penvarro::test::runMainLoopFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(server.requests().empty());
    // The id is stored when it is first needed, so a service that is off must leave no trace of
    // one in the defaults.
    EXPECT_FALSE(defaults.stringForKey("telemetry.distinctID.v1"));
}

TEST_F(TelemetryServiceTests, EventsFromOtherThreadsAreAllSent) {
    auto service = makeService();
    service->installSink();
    std::thread worker([] {
        for (int i = 0; i < 5; ++i) penvarro::platform::captureTelemetry("worker.event", {{"i", std::int64_t{i}}});
    });
    // The main loop stands still during the join, so captureTelemetry has to return without
    // waiting for it, or the test would hang. The five events are sent once waitForRequests runs
    // the loop.
    worker.join();
    ASSERT_TRUE(waitForRequests(*service, 5));
    EXPECT_EQ(server.requests().size(), 5u);
}

TEST_F(TelemetryServiceTests, DistinctIDIsMadeOnceAndAnEmptyOneReplaced) {
    const std::string first = telemetryDistinctID(defaults);
    EXPECT_EQ(first.size(), 36u);
    EXPECT_EQ(telemetryDistinctID(defaults), first);
    // A later launch reads the same file.
    defaults.flush();
    Defaults reopened(dir.path() / "defaults.json");
    EXPECT_EQ(telemetryDistinctID(reopened), first);
    // A stored but empty id counts as missing, so a new one is made and not the first one brought
    // back.
    defaults.set("telemetry.distinctID.v1", std::string());
    const std::string replaced = telemetryDistinctID(defaults);
    EXPECT_FALSE(replaced.empty());
    EXPECT_NE(replaced, first);
}

} // namespace

} // namespace telemetryServiceTests
