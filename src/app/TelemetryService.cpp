/*
 * Turns usage events into JSON bodies and posts them without making the reporting code wait. An
 * event passes through the sink into a mutex-guarded queue, a drain scheduled on the main thread
 * empties it, and each event is then merged with the common properties, serialized and posted by a
 * detached task. Configuration and body building belong to the main thread; enqueue touches only
 * the atomic flag and the guarded queue state, which is what lets it run on any thread.
 */
#include "app/TelemetryService.h"

#include <cmath>
#include <ctime>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "app/HTTPClient.h"
#include "model/AboutSupportInfo.h"
#include "platform/Async.h"
#include "platform/Log.h"
#include "platform/SystemRelease.h"
#include "platform/MainThread.h"

namespace penvarro::app {

namespace {

const platform::Logger& telemetryServiceLog() {
    static const platform::Logger log{"com.penvarro", "Telemetry"};
    return log;
}

// GLib allocates both strings, so both are freed once the upper-case text is copied.
std::string upperUUID() {
    char* text = g_uuid_string_random();
    char* upper = g_ascii_strup(text, -1);
    std::string uuid = upper;
    g_free(upper);
    g_free(text);
    return uuid;
}

std::string currentLocale() {
    const gchar* const* names = g_get_language_names();
    std::string locale = names && names[0] ? names[0] : "C";
    // "en_US.UTF-8@euro" → "en_US".
    locale = locale.substr(0, locale.find_first_of(".@"));
    return locale.empty() ? "C" : locale;
}

// gmtime_r fills a local struct rather than shared static storage. With a four-digit year the text
// is 20 characters plus the terminator, which fits the buffer.
std::string isoTimestamp(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

nlohmann::json jsonValue(const platform::TelemetryProperty& property) {
    return std::visit([](const auto& v) { return nlohmann::json(v); }, property.value());
}

} // namespace

// A new id is stored before it is returned, so later calls on the same defaults find it.
std::string telemetryDistinctID(platform::Defaults& defaults) {
    if (auto stored = defaults.stringForKey("telemetry.distinctID.v1"); stored && !stored->empty()) return *stored;
    std::string id = upperUUID();
    defaults.set("telemetry.distinctID.v1", id);
    return id;
}

TelemetryService::TelemetryService(TelemetryConfiguration configuration, platform::Defaults& defaults,
                                   const DiagnosticsSettings& build)
    : configuration_(std::move(configuration)), defaults_(defaults), build_(build), sessionID_(upperUUID()) {
    enabled_.store(configuration_.isEnabled);
    // Built once per service, so the session id, system names and locale are the same in each
    // event's common part.
    common_ = {
        {"product", "penvarro"},
        {"surface", "linux_app"},
        {"session_id", sessionID_},
        {"app_version", build_.version},
        {"app_build", build_.build},
        {"bundle_id", "com.penvarro.app"},
        {"distribution_channel", build_.distributionChannel},
        {"os_name", platform::SystemRelease::osReleaseValue("NAME").value_or("Linux")},
        {"os_version", platform::SystemRelease::osReleaseValue("VERSION_ID").value_or("unknown")},
        {"locale", currentLocale()},
    };
}

// The constructor is private, so std::make_shared cannot be used. The object must be owned by a
// shared_ptr: otherwise weak_from_this in installSink and enqueue yields an empty pointer and
// events vanish silently.
std::shared_ptr<TelemetryService> TelemetryService::create(TelemetryConfiguration configuration,
                                                           platform::Defaults& defaults,
                                                           const DiagnosticsSettings& build) {
    return std::shared_ptr<TelemetryService>(new TelemetryService(std::move(configuration), defaults, build));
}

TelemetryService& TelemetryService::shared() {
    // Lives as long as the process: the sink and requests in flight may outlive main().
    static std::shared_ptr<TelemetryService>* service = new std::shared_ptr<TelemetryService>(
        create(TelemetryConfiguration::fromEnvironment(buildDiagnosticsSettings(), processEnvironment(),
                                                       platform::Defaults::standard()),
               platform::Defaults::standard()));
    return **service;
}

// The two members change together: enqueue decides by enabled_, capture by configuration_.
void TelemetryService::configure(TelemetryConfiguration configuration) {
    configuration_ = std::move(configuration);
    enabled_.store(configuration_.isEnabled);
}

void TelemetryService::installSink() {
    // A weak pointer keeps the sink from extending the service's life; events reported after its
    // end are ignored.
    std::weak_ptr<TelemetryService> weak = weak_from_this();
    platform::setTelemetrySink([weak](const std::string& event, const platform::TelemetryProperties& properties) {
        if (auto service = weak.lock()) service->enqueue(event, properties);
    });
}

void TelemetryService::enqueue(const std::string& event, const platform::TelemetryProperties& properties) {
    if (!enabled_.load(std::memory_order_relaxed)) return;
    bool schedule = false;
    {
        std::lock_guard lock(queueMutex_);
        if (queue_.size() >= kMaximumQueued) return;
        queue_.emplace_back(event, properties);
        // Only the event that finds no drain pending schedules one. Three events queued before the
        // main thread gets there cause a single drain that handles all three.
        schedule = !std::exchange(drainScheduled_, true);
    }
    if (schedule) {
        std::weak_ptr<TelemetryService> weak = weak_from_this();
        platform::dispatchToMain([weak] {
            if (auto service = weak.lock()) service->drain();
        });
    }
}

void TelemetryService::drain() {
    std::deque<std::pair<std::string, platform::TelemetryProperties>> events;
    {
        // Taking the events and clearing the flag under one lock means that an event arriving
        // afterwards schedules the next drain and cannot be stranded in the queue. Building and
        // sending follow after the lock is released, so enqueue does not wait for them.
        std::lock_guard lock(queueMutex_);
        events.swap(queue_);
        drainScheduled_ = false;
    }
    for (const auto& [event, properties] : events) capture(event, properties);
}

platform::TelemetryProperties TelemetryService::commonProperties() const {
    return common_;
}

std::optional<std::string> TelemetryService::makeBody(const std::string& event,
                                                      const platform::TelemetryProperties& properties,
                                                      std::chrono::system_clock::time_point time) {
    // The order decides who wins: an event's own "locale" replaces the common one, and the profile
    // flag goes in last so that no event can override it.
    platform::TelemetryProperties merged = commonProperties();
    for (const auto& [key, value] : properties) merged.insert_or_assign(key, value);
    merged.insert_or_assign("$process_person_profile", false);

    nlohmann::json jsonProperties = nlohmann::json::object();
    for (const auto& [key, value] : merged) {
        // The JSON writer would turn these into null silently.
        if (const auto* number = std::get_if<double>(&value.value()); number && !std::isfinite(*number))
            return std::nullopt;
        jsonProperties[key] = jsonValue(value);
    }
    nlohmann::json body = {
        {"api_key", configuration_.apiKey},
        {"event", event},
        {"distinct_id", telemetryDistinctID(defaults_)},
        {"properties", std::move(jsonProperties)},
        {"timestamp", isoTimestamp(time)},
    };
    try {
        return body.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt; // text that is not UTF-8
    }
}

void TelemetryService::capture(const std::string& event, const platform::TelemetryProperties& properties) {
    // Checked again after enqueue, because events may still be queued when configure turns sending
    // off; they are dropped here.
    if (!configuration_.isEnabled) return;
    const auto endpoint = configuration_.endpointURL();
    if (!endpoint) return;
    // The timestamp is the moment the event is built here, not the moment it was queued.
    auto body = makeBody(event, properties, std::chrono::system_clock::now());
    if (!body) {
        telemetryServiceLog().error("Dropping invalid telemetry payload: {}", platform::pub(event));
        return;
    }
    // The task shares ownership of the counter and never touches the service, so it can finish
    // counting down after the service is gone.
    auto inFlight = inFlight_;
    inFlight->fetch_add(1);
    platform::detach([url = *endpoint, body = std::move(*body), inFlight]() -> platform::Task<void> {
        const HTTPResponse response = co_await HTTPClient::shared().postJSON(url, body);
        if (!response.error.empty()) {
            telemetryServiceLog().debug("Telemetry request failed: {}", platform::pub(response.error));
        } else if (response.status < 200 || response.status > 299) {
            telemetryServiceLog().error("Telemetry request failed: {}", platform::pub(response.status));
        }
        inFlight->fetch_sub(1);
    });
}

void startTelemetry() {
    TelemetryService& service = TelemetryService::shared();
    // Configured before the sink is installed, so the first event delivered already meets these
    // settings.
    service.configure(TelemetryConfiguration::fromEnvironment(buildDiagnosticsSettings(), processEnvironment(),
                                                              platform::Defaults::standard()));
    service.installSink();
}

} // namespace penvarro::app
