/*
 * Runs LaunchTracer on a clock moved by hand, so durations and offsets are exact and no test has
 * to wait. Spans and marks go in, and results are read in two places: the breadcrumbs caught by
 * the fixture's handler and the tracer's own list of samples. The two differ on purpose, since a
 * short span leaves a sample but no end breadcrumb. The last test works without a handler and uses
 * the process-wide sink instead.
 */
#include "model/LaunchTracer.h"

#include <gtest/gtest.h>

namespace launchTracerTests {

using penvarro::model::BreadcrumbData;
using penvarro::model::LaunchTracer;

namespace {

struct Crumb {
    std::string category;
    std::string message;
    BreadcrumbData data;
};

class LaunchTracerTests : public ::testing::Test {
protected:
    // Nanoseconds, starting away from zero to show that offsets count from the tracer's creation.
    // It must stay declared before tracer, which reads the clock while being constructed.
    std::uint64_t now = 1'000'000'000;
    std::vector<Crumb> crumbs;
    LaunchTracer tracer{[this] { return now; },
                        [this](const std::string& c, const std::string& m, const BreadcrumbData& d) {
                            crumbs.push_back({c, m, d});
                        }};

    // Converts to whole nanoseconds, so fractions such as 1234.9 ms can be expressed.
    void advanceMs(double ms) { now += static_cast<std::uint64_t>(ms * 1'000'000.0); }
    void span(const std::string& name, double ms) {
        tracer.spanStart(name);
        advanceMs(ms);
        tracer.spanEnd(name);
    }
    // A missing key or a value of another type throws, which fails the test instead of yielding a
    // made-up number.
    static std::int64_t integer(const Crumb& c, const std::string& key) {
        return std::get<std::int64_t>(c.data.at(key));
    }
    static std::string text(const Crumb& c, const std::string& key) { return std::get<std::string>(c.data.at(key)); }
};

} // namespace

TEST_F(LaunchTracerTests, SpansSendBreadcrumbsOnlyWhenLongEnough) {
    // Ending a span that was not started must leave no trace.
    tracer.spanEnd("never");
    EXPECT_TRUE(crumbs.empty());
    EXPECT_TRUE(tracer.samples().empty());

    advanceMs(10);
    // At 49 ms the span is one short of the 50 ms limit: its start is reported and its sample
    // kept, but no span_end follows.
    span("short", 49);
    ASSERT_EQ(crumbs.size(), 1u);
    EXPECT_EQ(crumbs[0].category, "diagnostics.launch");
    EXPECT_EQ(crumbs[0].message, "span_start");
    EXPECT_EQ(text(crumbs[0], "phase"), "short");
    EXPECT_EQ(integer(crumbs[0], "offsetMS"), 10);
    ASSERT_EQ(tracer.samples().size(), 1u);
    EXPECT_DOUBLE_EQ(tracer.samples()[0].durationMs, 49.0);

    span("long", 50);
    ASSERT_EQ(crumbs.size(), 3u);
    EXPECT_EQ(crumbs[2].message, "span_end");
    EXPECT_EQ(integer(crumbs[2], "durationMS"), 50);
    // The end breadcrumb carries the offset of the span's start, 10 + 49 = 59, not that of its
    // end, 109.
    EXPECT_EQ(integer(crumbs[2], "offsetMS"), 59);
}

TEST_F(LaunchTracerTests, RestartingASpanMeasuresFromTheSecondStart) {
    tracer.spanStart("s");
    advanceMs(100);
    tracer.spanStart("s");
    advanceMs(60);
    tracer.spanEnd("s");
    // The first call closed the span, so this one finds nothing open and adds no sample.
    tracer.spanEnd("s");
    ASSERT_EQ(tracer.samples().size(), 1u);
    EXPECT_DOUBLE_EQ(tracer.samples()[0].durationMs, 60.0);
    EXPECT_DOUBLE_EQ(tracer.samples()[0].startOffsetMs, 100.0);
}

TEST_F(LaunchTracerTests, MarkOnceMarksOnce) {
    advanceMs(5);
    tracer.markOnce("first.editor");
    tracer.markOnce("first.editor");
    tracer.mark("m");
    ASSERT_EQ(crumbs.size(), 2u);
    EXPECT_EQ(crumbs[0].message, "mark");
    EXPECT_EQ(integer(crumbs[0], "offsetMS"), 5);
    EXPECT_EQ(tracer.samples().size(), 2u);
}

TEST_F(LaunchTracerTests, SummaryListsTheFiveSlowestSpansStably) {
    span("s300", 300);
    span("A", 120);
    span("B", 120);
    span("s80", 80);
    span("s60", 60);
    span("s55", 55);
    tracer.mark("m");
    // Drops the span and mark breadcrumbs so that the summary stands alone.
    crumbs.clear();
    tracer.emitSummary();
    ASSERT_EQ(crumbs.size(), 1u);
    EXPECT_EQ(crumbs[0].message, "summary");
    // A and B both took 120 ms and keep the order in which they ran, so the sort has to be stable.
    // s55 is sixth and falls off the list, yet still counts below.
    EXPECT_EQ(text(crumbs[0], "slowestSpans"), "s300=300ms,A=120ms,B=120ms,s80=80ms,s60=60ms");
    EXPECT_EQ(integer(crumbs[0], "spanCount"), 6);
    EXPECT_EQ(integer(crumbs[0], "markCount"), 1);
    // 300 + 120 + 120 + 80 + 60 + 55 = 735, which is also the time passed on the clock.
    EXPECT_EQ(integer(crumbs[0], "totalMS"), 735);
}

TEST_F(LaunchTracerTests, SummaryWithoutSpansAndTruncatedDurations) {
    tracer.mark("a");
    tracer.mark("b");
    tracer.emitSummary();
    EXPECT_EQ(integer(crumbs.back(), "spanCount"), 0);
    EXPECT_EQ(integer(crumbs.back(), "markCount"), 2);
    EXPECT_EQ(text(crumbs.back(), "slowestSpans"), "");

    span("slow", 1234.9);
    // Durations are cut to whole milliseconds, not rounded: 1234.9 gives 1234.
    EXPECT_EQ(integer(crumbs.back(), "durationMS"), 1234);
    tracer.emitSummary();
    EXPECT_EQ(text(crumbs.back(), "slowestSpans"), "slow=1234ms");
}

TEST(LaunchTracerSinkTests, WithoutAHandlerBreadcrumbsGoToTheInstalledSink) {
    struct Sink : penvarro::model::DiagnosticsBreadcrumbSink {
        std::vector<std::string> messages;
        void addBreadcrumb(const std::string& category, const std::string& message, const BreadcrumbData&) override {
            messages.push_back(category + ":" + message);
        }
    };
    auto sink = std::make_shared<Sink>();
    penvarro::model::setDiagnosticsBreadcrumbSink(sink);
    LaunchTracer tracer;
    tracer.mark("x");
    // Taking the sink away shows that y goes nowhere, and keeps this sink from hearing of later
    // tests, since the setting is shared by the process.
    penvarro::model::setDiagnosticsBreadcrumbSink(nullptr);
    tracer.mark("y");
    EXPECT_EQ(sink->messages, std::vector<std::string>{"diagnostics.launch:mark"});
    EXPECT_EQ(&LaunchTracer::shared(), &LaunchTracer::shared());
}

} // namespace launchTracerTests
