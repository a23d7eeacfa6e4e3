/*
 * Checks that events reach the installed sink with their properties' types intact, and that they
 * are dropped before a sink is set and after it is removed. The sink is shared by the whole
 * process.
 */
#include "platform/TelemetryCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace telemetryCaptureTests {

using namespace penvarro::platform;

TEST(TelemetryCapture, DropsUntilASinkIsInstalled) {
    captureTelemetry("dropped.event", {{"k", "v"}}); // no sink: nothing happens

    std::vector<std::pair<std::string, TelemetryProperties>> events;
    // The sink holds a reference to the local `events`, so it must be removed before this test
    // returns.
    setTelemetrySink([&](const std::string& event, const TelemetryProperties& properties) {
        events.emplace_back(event, properties);
    });
    captureTelemetry(
        "document.save_in_place_fallback",
        {{"save_operation", "save"}, {"count", std::int64_t{3}}, {"ratio", 0.5}, {"is_ubiquitous", false}});
    setTelemetrySink(nullptr);
    captureTelemetry("after.removal");

    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "document.save_in_place_fallback");
    const auto& p = events[0].second;
    // std::get throws when another type is held, so these lines check the type each value was
    // stored as, besides the value itself.
    EXPECT_EQ(std::get<std::string>(p.at("save_operation").value()), "save"); // not a Boolean
    EXPECT_EQ(std::get<std::int64_t>(p.at("count").value()), 3);
    EXPECT_EQ(std::get<double>(p.at("ratio").value()), 0.5);
    EXPECT_EQ(std::get<bool>(p.at("is_ubiquitous").value()), false);
}

} // namespace telemetryCaptureTests
