#pragma once

// The one door through which code below the application shell hands usage events to the
// telemetry service. Until the service installs its sink, events are dropped.
//
//   platform::captureTelemetry("document.save_in_place_fallback", {{"save_operation", "save"}});
//
// The call never blocks on the network and never fails towards the caller; the installed
// sink queues the event and sends it in the background.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <variant>

namespace penvarro::platform {

// The value of one event property: text, integer, double or Boolean. Built from each of them
// explicitly, so a string literal never turns into a Boolean.
class TelemetryProperty {
public:
    using Value = std::variant<std::string, std::int64_t, double, bool>;

    TelemetryProperty(const char* text) : value_(std::string(text)) {}
    TelemetryProperty(std::string text) : value_(std::move(text)) {}
    TelemetryProperty(std::int64_t number) : value_(number) {}
    TelemetryProperty(double number) : value_(number) {}
    TelemetryProperty(bool flag) : value_(flag) {}

    const Value& value() const { return value_; }

    friend bool operator==(const TelemetryProperty&, const TelemetryProperty&) = default;

private:
    Value value_;
};

using TelemetryProperties = std::map<std::string, TelemetryProperty>;

// Receives every event; installed by the telemetry service. Called on the capturing thread:
// it must only queue the event.
using TelemetrySink = std::function<void(const std::string& event, const TelemetryProperties& properties)>;

// Hands one event to the installed sink, or drops it when there is none. Any thread.
void captureTelemetry(const std::string& event, const TelemetryProperties& properties = {});

// Installs (or, with an empty function, removes) the sink. Any thread.
void setTelemetrySink(TelemetrySink sink);

} // namespace penvarro::platform
