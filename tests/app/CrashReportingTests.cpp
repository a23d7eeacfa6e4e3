/*
 * Checks that profiler breadcrumbs and sample rates follow the crash reporting configuration, and
 * what becomes of a report left by a crash. Requests to stop profiling leave breadcrumbs through a
 * program-wide sink, which the fixture points at its own reporter; the configuration they depend
 * on is program-wide too, so both are cleared after each test. The upload test writes a report
 * into a temporary folder, then tries to send it without an address, against a failing server and
 * against one that accepts it.
 */
#include "app/CrashReporting.h"

#include <csignal>

#include <gtest/gtest.h>

#include "LocalHTTPServer.h"
#include "TestSupport.h"
#include "app/CrashReporterBreadcrumbSink.h"

namespace crashReportingTests {

namespace {

using namespace penvarro::app;
using penvarro::platform::CrashReporter;
using penvarro::platform::CrashReportingConfiguration;
using penvarro::platform::runBlocking;
using penvarro::test::LocalHTTPServer;

// Sends the program's breadcrumbs to a reporter of the test's own for as long as it lives.
class BreadcrumbFixture : public ::testing::Test {
protected:
    BreadcrumbFixture() {
        penvarro::model::setDiagnosticsBreadcrumbSink(std::make_shared<CrashReporterBreadcrumbSink>(reporter));
    }
    // This body runs before `reporter` is destroyed, so the sink that feeds it is uninstalled
    // first. Clearing the configuration keeps the next test from starting with the one set here.
    ~BreadcrumbFixture() override {
        penvarro::model::setDiagnosticsBreadcrumbSink(nullptr);
        setCurrentCrashReportingConfiguration(std::nullopt);
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> result;
        for (const auto& crumb : reporter.breadcrumbs()) result.push_back(crumb.message);
        return result;
    }

    CrashReporter reporter;
};

using CrashReportingTests = BreadcrumbFixture;

TEST_F(CrashReportingTests, ProfilerRequestsFollowTheConfiguration) {
    requestProfilerStop("application_should_terminate");
    EXPECT_TRUE(messages().empty()) << "nothing before configuration";

    CrashReportingConfiguration beta = CrashReportingConfiguration::fromEnvironment(
        {{"PENVARRO_CRASH_DIAGNOSTICS", "beta"}}, {});
    setCurrentCrashReportingConfiguration(beta);
    requestLaunchProfilerStop("application_did_finish_launching");
    requestProfilerStop("application_should_terminate");
    // Exactly two breadcrumbs, in the order asked: the request made before configuration was
    // dropped, not held back, or there would be three.
    EXPECT_EQ(messages(), (std::vector<std::string>{"launch_profiler_stop_requested", "profiler_stop_requested"}));
    EXPECT_EQ(reporter.breadcrumbs()[0].category, "diagnostics.profiling");
    EXPECT_EQ(reporter.breadcrumbs()[0].data["reason"], "application_did_finish_launching");

    // The first reporter already holds the two beta breadcrumbs, so a fresh one is needed to show
    // that nothing is added.
    CrashReporter quiet;
    penvarro::model::setDiagnosticsBreadcrumbSink(std::make_shared<CrashReporterBreadcrumbSink>(quiet));
    // Being configured is not enough: with a production rate of 0 neither request may leave a
    // breadcrumb.
    CrashReportingConfiguration zero = CrashReportingConfiguration::fromEnvironment(
        {}, {{penvarro::platform::kCrashProfilingProductionSampleRateKey, 0}});
    setCurrentCrashReportingConfiguration(zero);
    requestLaunchProfilerStop("application_did_finish_launching");
    requestProfilerStop("application_should_terminate");
    EXPECT_TRUE(quiet.breadcrumbs().empty());
}

TEST_F(CrashReportingTests, SampleRatesComeFromTheBuildOnlyWhenConfigured) {
    DiagnosticsSettings build;
    EXPECT_TRUE(crashReportingInfo(build).empty());
    build.profilesSampleRateBeta = "0.5";
    // Only the beta rate was set, so one entry is handed on. Its text "0.5" must come back as the
    // number 0.5 in beta mode.
    const auto info = crashReportingInfo(build);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_FLOAT_EQ(CrashReportingConfiguration::fromEnvironment({{"PENVARRO_CRASH_DIAGNOSTICS", "beta"}}, info)
                        .profilingSessionSampleRate,
                    0.5f);
}

TEST_F(CrashReportingTests, PendingReportIsSentOnlyWithAnAddressAndRemovedOnceAccepted) {
    penvarro::test::TempDir dir;
    CrashReporter crashed;
    ASSERT_TRUE(crashed.start({dir.path(), "1.0 (1)", "production", false}));
    crashed.addBreadcrumb("app.lifecycle", "did_become_active", {{"durationMS", std::int64_t(120)}});
    // The report is written by a direct call, so the test process lives on and can act as the next
    // start.
    crashed.writeSignalReport(SIGSEGV, 1, 0x8);
    dir.write("junk.crash", "garbage");

    LocalHTTPServer server;
    // The result counts accepted reports. Even without an address the folder is tidied: the
    // unreadable junk file goes, the real report stays.
    EXPECT_EQ(runBlocking(uploadPendingCrashReports(dir.path(), "")), 0u);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(CrashReporter::readPendingReports(dir.path()).size(), 1u) << "kept for a configured start";
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "junk.crash"));

    server.respond(500);
    EXPECT_EQ(runBlocking(uploadPendingCrashReports(dir.path(), server.url("/crash"))), 0u);
    EXPECT_EQ(CrashReporter::readPendingReports(dir.path()).size(), 1u) << "kept after a failed upload";

    server.respond(200);
    EXPECT_EQ(runBlocking(uploadPendingCrashReports(dir.path(), server.url("/crash"))), 1u);
    ASSERT_EQ(server.requests().size(), 2u);
    // Request 0 was the one answered with 500, so the accepted upload is at index 1.
    const auto& request = server.requests()[1];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.headers.at("Content-Type"), "application/json");
    const auto event = nlohmann::json::parse(request.body);
    EXPECT_EQ(event["level"], "fatal");
    EXPECT_FALSE(event.contains("user"));
    EXPECT_EQ(event["breadcrumbs"]["values"][0]["data"]["durationMS"], 120);
    EXPECT_TRUE(CrashReporter::readPendingReports(dir.path()).empty());
}

} // namespace

} // namespace crashReportingTests
