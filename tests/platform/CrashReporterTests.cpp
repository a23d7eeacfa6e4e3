/*
 * Drives crash reporting from its settings to the finished JSON event. Settings come from an
 * environment map and an info object, breadcrumbs collect in a reporter, and a report is written
 * either by a real signal in a forked child or by a direct writeSignalReport call. Writer and
 * reader meet only in a folder: start names it, and the static readPendingReports later turns its
 * files into events. Tests that write reports therefore use a TempDir each and call start first,
 * while the breadcrumb tests need neither.
 */
#include "platform/CrashReporter.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <fstream>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/Log.h"

namespace crashReporterTests {

namespace {

using namespace penvarro::platform;
using penvarro::test::TempDir;

TEST(CrashReporterTests, SampleRatesParseOnlyWholeNumbersWithinZeroToOne) {
    struct Case {
        const char* name;
        std::optional<nlohmann::json> value;
        float expected;
    };
    // Differs from the three values that parse (0.5, 1 and 0), so a row that fell back cannot pass
    // for one that was read.
    const float fallback = 0.05f;
    // Text must be a number from its first character to its last: "0.5" counts, "0.5 " does not.
    // NaN has its own rows because it is neither below 0 nor above 1, so a check that merely
    // rejects those two cases would let it through.
    const std::vector<Case> table = {
        {"absent", std::nullopt, fallback},
        {"text 0.5", nlohmann::json("0.5"), 0.5f},
        {"leading blank", nlohmann::json(" 0.5"), fallback},
        {"trailing blank", nlohmann::json("0.5 "), fallback},
        {"empty text", nlohmann::json(""), fallback},
        {"word", nlohmann::json("often"), fallback},
        {"integer 1", nlohmann::json(1), 1.0f},
        {"1.5", nlohmann::json(1.5), fallback},
        {"-0.1", nlohmann::json(-0.1), fallback},
        {"NaN", nlohmann::json(std::numeric_limits<double>::quiet_NaN()), fallback},
        {"text nan", nlohmann::json("nan"), fallback},
        {"0", nlohmann::json(0), 0.0f},
        {"Boolean", nlohmann::json(true), fallback},
    };
    for (const auto& c : table) {
        CrashReportingInfo info;
        // The absent row leaves the key out altogether, which is not the same as storing a JSON
        // null.
        if (c.value) info[kCrashProfilingProductionSampleRateKey] = *c.value;
        // Exact comparison of floats works here: 0, 0.5 and 1 have exact binary forms, and the
        // fallback comes back as the same float.
        EXPECT_EQ(sampleRateForKey(info, kCrashProfilingProductionSampleRateKey, fallback), c.expected) << c.name;
    }
}

TEST(CrashReporterTests, OnlyTheExactWordBetaSelectsTheBetaChannel) {
    const auto beta = CrashReportingConfiguration::fromEnvironment({{kCrashDiagnosticsChannelVariable, "beta"}}, {});
    EXPECT_EQ(beta.channel, CrashReportingChannel::beta);
    EXPECT_EQ(beta.environment, "beta");
    EXPECT_TRUE(beta.profileAppStarts);
    EXPECT_FLOAT_EQ(beta.profilingSessionSampleRate, 0.25f);
    EXPECT_TRUE(beta.enableMetricKit);
    EXPECT_FALSE(beta.captureFailedRequests);

    // Near misses in case and spacing, a variable that is set but empty, and the other channel's
    // own name all end in the default configuration.
    for (const char* value : {"Beta", "beta ", "", "production"}) {
        const auto config = CrashReportingConfiguration::fromEnvironment({{kCrashDiagnosticsChannelVariable, value}},
                                                                         {});
        EXPECT_EQ(config, CrashReportingConfiguration{}) << '"' << value << '"';
        EXPECT_EQ(config.environment, "production");
        EXPECT_FALSE(config.profileAppStarts);
        EXPECT_FLOAT_EQ(config.profilingSessionSampleRate, 0.05f);
        EXPECT_FALSE(config.captureFailedRequests);
    }
    EXPECT_EQ(CrashReportingConfiguration::fromEnvironment({}, {}).channel, CrashReportingChannel::production);

    // Both rates are given, so 0.5 rather than 0.1 shows that the channel picks which key is read.
    // It also replaces the 0.25 that beta has without a key.
    const auto configured = CrashReportingConfiguration::fromEnvironment(
        {{kCrashDiagnosticsChannelVariable, "beta"}},
        {{kCrashProfilingBetaSampleRateKey, "0.5"}, {kCrashProfilingProductionSampleRateKey, "0.1"}});
    EXPECT_FLOAT_EQ(configured.profilingSessionSampleRate, 0.5f);

    EXPECT_EQ(penvarro::platform::fromRawValue<CrashReportingChannel>("beta"), CrashReportingChannel::beta);
    // The bare lookup has no default: an unknown word gives nullopt. Falling back to production is
    // the work of fromEnvironment.
    EXPECT_EQ(penvarro::platform::fromRawValue<CrashReportingChannel>("Beta"), std::nullopt);
}

TEST(CrashReporterTests, BreadcrumbDataNamesTheConfiguration) {
    const auto data = CrashReportingConfiguration{}.breadcrumbData();
    // These checks fix the stored types as well as the values: std::get throws when the entry
    // holds another alternative, and at throws when the key is absent.
    EXPECT_EQ(std::get<std::string>(data.at("channel")), "production");
    EXPECT_EQ(std::get<bool>(data.at("metricKit")), true);
    EXPECT_EQ(std::get<bool>(data.at("captureFailedRequests")), false);
    EXPECT_EQ(std::get<bool>(data.at("profileAppStarts")), false);
    // The rate is a float widened to double, about 0.0500000007, so comparing it with 0.05 needs a
    // tolerance.
    EXPECT_NEAR(std::get<double>(data.at("profilingSampleRate")), 0.05, 1e-6);
}

TEST(CrashReporterTests, ScrubbingRemovesTheUserAndRequestHeadersOnly) {
    nlohmann::json event = {{"user", {{"id", "me"}}},
                            {"request", {{"url", "https://x"}, {"headers", {{"Cookie", "secret"}}}}},
                            {"message", "kept"}};
    const auto scrubbed = scrubCrashEvent(event);
    EXPECT_FALSE(scrubbed.contains("user"));
    // The result is const, so indexing inserts nothing; this line and the next rely on "request"
    // itself having survived.
    EXPECT_FALSE(scrubbed["request"].contains("headers"));
    EXPECT_EQ(scrubbed["request"]["url"], "https://x");
    EXPECT_EQ(scrubbed["message"], "kept");
    // An event with neither part comes back equal, without an empty "request" added along the way.
    EXPECT_EQ(scrubCrashEvent({{"message", "m"}}), nlohmann::json({{"message", "m"}}));
}

TEST(CrashReporterTests, KeepsTheLatestBreadcrumbsWithTheirData) {
    CrashReporter reporter;
    for (int i = 0; i < 150; ++i)
        reporter.addBreadcrumb("test", "crumb " + std::to_string(i),
                               {{"index", std::int64_t(i)}, {"rate", 0.5}, {"ok", true}, {"text", "a \"quoted\"\n"}});
    const auto crumbs = reporter.breadcrumbs();
    // Of crumbs 0 to 149 the last 100 stay, so the oldest is 150 - 100 = 50. The literal 50 below
    // must change along with the capacity.
    ASSERT_EQ(crumbs.size(), CrashReporter::kBreadcrumbCapacity);
    EXPECT_EQ(crumbs.front().message, "crumb 50");
    EXPECT_EQ(crumbs.back().message, "crumb 149");
    EXPECT_EQ(crumbs.back().level, "info");
    EXPECT_EQ(crumbs.back().type, "default");
    EXPECT_EQ(crumbs.back().data["index"], 149);
    EXPECT_EQ(crumbs.back().data["rate"], 0.5);
    EXPECT_EQ(crumbs.back().data["text"], "a \"quoted\"\n");

    // Oversized data is left out rather than cut mid-value.
    reporter.addBreadcrumb("test", "big", {{"blob", std::string(5000, 'x')}});
    EXPECT_EQ(reporter.breadcrumbs().back().data, nlohmann::json({{"truncated", true}}));
}

TEST(CrashReporterTests, BreadcrumbsFromSeveralThreadsAreAllWellFormed) {
    CrashReporter reporter;
    constexpr int kThreads = 4;
    // Four threads make 80,000 writes into room for 100 breadcrumbs, so each place is reused many
    // times while the others write and the reader copies.
    constexpr int kEach = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing it; the
        // reporter is shared by reference and must outlive the join.
        threads.emplace_back([&reporter, t] {
            for (int i = 0; i < kEach; ++i)
                reporter.addBreadcrumb("thread", "t" + std::to_string(t), {{"i", std::int64_t(i)}});
        });
    }
    // Reading while they write sees only whole breadcrumbs.
    for (int r = 0; r < 50; ++r) {
        // An early read may find no breadcrumbs yet, so no count is expected until the writers are
        // joined.
        for (const auto& crumb : reporter.breadcrumbs()) EXPECT_EQ(crumb.category, "thread");
    }
    for (auto& thread : threads) thread.join();
    const auto crumbs = reporter.breadcrumbs();
    EXPECT_EQ(crumbs.size(), CrashReporter::kBreadcrumbCapacity);
    for (const auto& crumb : crumbs) {
        // Thread names run from "t0" to "t3"; more than ten threads would make some messages three
        // characters long.
        EXPECT_EQ(crumb.message.size(), 2u);
        EXPECT_TRUE(crumb.data.contains("i"));
    }
}

TEST(CrashReporterTests, AChildKilledBySegfaultLeavesOneCompleteReport) {
    TempDir dir;
    const auto folder = dir.path() / "crashes";
    // The crash has to kill a real process, so a child takes it and the parent examines what is
    // left on disk.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CrashReporter& reporter = CrashReporter::shared();
        reporter.start({folder, "9.9 (7)", "beta", true});
        reporter.addBreadcrumb("diagnostics.launch", "mark", {{"name", "before_crash"}});
        reporter.addBreadcrumb("document.save", "saved", {{"documentDepth", std::int64_t(4)}});
        // Writing through a pointer to volatile keeps the compiler from dropping a store whose
        // result is not used.
        volatile int* nowhere = nullptr;
        *nowhere = 1;
        // Reached only if the write did not kill the child. It skips the test runner's exit work,
        // and the parent then fails at WIFSIGNALED.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    // Writing the report must not swallow the signal: the parent still sees a death by SIGSEGV,
    // not an ordinary exit.
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);

    const auto reports = CrashReporter::readPendingReports(folder);
    ASSERT_EQ(reports.size(), 1u);
    const auto& event = reports[0].event;
    EXPECT_EQ(event["level"], "fatal");
    EXPECT_EQ(event["release"], "9.9 (7)");
    EXPECT_EQ(event["environment"], "beta");
    EXPECT_EQ(event["exception"]["values"][0]["type"], "SIGSEGV");
    EXPECT_EQ(event["exception"]["values"][0]["mechanism"]["meta"]["signal"]["number"], SIGSEGV);
    EXPECT_FALSE(event["exception"]["values"][0]["stacktrace"]["frames"].empty());
    const auto& crumbs = event["breadcrumbs"]["values"];
    // The child starts with a copy of the parent's memory, so the count of two holds only while
    // nothing adds breadcrumbs to the shared reporter before the fork.
    ASSERT_EQ(crumbs.size(), 2u);
    EXPECT_EQ(crumbs[0]["data"]["name"], "before_crash");
    EXPECT_EQ(crumbs[1]["category"], "document.save");
    // Paths stay on the machine: the report names the program, not where it lies.
    EXPECT_EQ(event.dump().find(dir.path().string()), std::string::npos);
    const auto& images = event["debug_meta"]["images"];
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0]["code_file"].get<std::string>().find('/'), std::string::npos);
    // Reading leaves the report in place until it is sent.
    EXPECT_EQ(CrashReporter::readPendingReports(folder).size(), 1u);
}

TEST(CrashReporterTests, BrokenAndForeignFilesAreLoggedAndRemoved) {
    TempDir dir;
    CrashReporter reporter;
    ASSERT_TRUE(reporter.start({dir.path(), "1.0", "production", false}));
    reporter.addBreadcrumb("a", "b", {});
    // Called directly, this writes the report and returns, so the test process lives on and gains
    // a genuine file to damage.
    reporter.writeSignalReport(SIGABRT, 0, 0);
    std::vector<std::filesystem::path> good;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) good.push_back(entry.path());
    ASSERT_EQ(good.size(), 1u);
    const std::string complete = penvarro::test::readFile(good[0]);

    dir.write("100-1.crash", "not a report at all");
    dir.write("101-1.crash", complete.substr(0, complete.size() / 2));                 // truncated
    // Cuts the closing "end" and its newline, puts them back and adds a line, so the report is
    // complete but does not stop where it should.
    dir.write("102-1.crash", complete.substr(0, complete.size() - 4) + "end\nmore\n"); // trailing junk
    dir.write(".partial-77", complete.substr(0, 40));
    dir.write("notes.txt", "foreign");
    // A directory with a report's extension must go as well: of the seven entries, one is left
    // after the read.
    std::filesystem::create_directory(dir.path() / "folder.crash");

    // Must exist before the read, since the messages checked below are logged during it.
    LogCapture capture;
    const auto reports = CrashReporter::readPendingReports(dir.path());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].file, good[0]);
    EXPECT_EQ(reports[0].event["exception"]["values"][0]["type"], "SIGABRT");
    std::size_t left = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++left;
    EXPECT_EQ(left, 1u);
    EXPECT_TRUE(capture.contains("Removing malformed crash report"));
    EXPECT_TRUE(capture.contains("Removing truncated crash report"));
    EXPECT_TRUE(capture.contains("Removing foreign crash report"));
}

TEST(CrashReporterTests, OnlyTheNewestReportsAreKept) {
    TempDir dir;
    CrashReporter reporter;
    ASSERT_TRUE(reporter.start({dir.path(), "1.0", "production", false}));
    reporter.writeSignalReport(SIGSEGV, 1, 0x10);
    std::filesystem::path first;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) first = entry.path();
    std::string content = penvarro::test::readFile(first);
    // The template would otherwise count as a thirteenth report, with the present time making it
    // the newest.
    std::filesystem::remove(first);
    // The leading newline ties the match to the start of a line, so "time " inside other text is
    // passed over.
    const auto timeAt = content.find("\ntime ");
    // Searching from one past the match skips that leading newline and finds the one that ends the
    // line, which the replacement leaves in place.
    const auto timeEnd = content.find('\n', timeAt + 1);
    for (int i = 0; i < 12; ++i) {
        // Each round starts from the untouched text, so the two offsets stay valid although the
        // new line may differ in length.
        std::string copy = content;
        copy.replace(timeAt, timeEnd - timeAt, "\ntime " + std::to_string(1000 + i));
        // The name and the time line carry the same number, so the order is the same whichever of
        // them is sorted on.
        dir.write(std::to_string(1000 + i) + "-1.crash", copy);
    }
    const auto reports = CrashReporter::readPendingReports(dir.path());
    ASSERT_EQ(reports.size(), CrashReporter::kMaximumPendingReports);
    // Times 1000 to 1011 make twelve reports; with ten kept, 1000 and 1001 drop out and the rest
    // come oldest first. A different maximum would change this number.
    EXPECT_EQ(reports.front().event["timestamp"], 1002);
    EXPECT_EQ(reports.back().event["timestamp"], 1011);
}

} // namespace

} // namespace crashReporterTests
