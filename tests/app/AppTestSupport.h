/*
 * Provides the shared fixture for application delegate tests: it builds the delegate's ports from
 * lambdas that record into, or read from, the fixture's own fields. A test sets the documents and
 * window count, makes a delegate, drives the main loop with the spin helpers and then inspects
 * what was recorded. The ports are read live, so fields changed after the delegate is made still
 * count.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "TestSupport.h"
#include "app/AppDelegate.h"
#include "platform/Async.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

namespace penvarro::app::testing {

using namespace std::chrono_literals;

// An application delegate over a private defaults file and notification center, whose router
// records the requests it is given.
struct DelegateFixture : ::testing::Test {
    test::TempDir dir;
    platform::Defaults defaults{dir / "defaults.json"};
    platform::NotificationCenter notifications;
    std::vector<model::OpenRequest> requests;
    std::vector<std::shared_ptr<platform::Document>> documents;
    std::size_t windows = 0;
    int activations = 0;
    std::vector<std::string> events;
    std::vector<std::string> order; // router opens and activations, in the order they happened

    // The lambdas and pointers refer to this fixture, so a delegate made from them must not call
    // its ports after the fixture is gone.
    AppDelegate::Ports ports() {
        AppDelegate::Ports p;
        p.openInRouter = [this](model::OpenRequest request) -> platform::Task<void> {
            requests.push_back(request);
            order.push_back("open");
            co_return;
        };
        p.documents = [this] { return documents; };
        p.windowCount = [this] { return windows; };
        p.activateApplication = [this] {
            ++activations;
            order.push_back("activate");
        };
        p.captureTelemetry = [this](const std::string& event, const platform::TelemetryProperties& properties) {
            std::string line = event;
            // Flattens an event to one comparable string: an event "open" with a property count of
            // 2 becomes "open count=2".
            for (const auto& [key, value] : properties) line += " " + key + "=" + text(value);
            events.push_back(line);
        };
        p.defaults = &defaults;
        p.notifications = &notifications;
        return p;
    }

    std::shared_ptr<AppDelegate> makeDelegate() { return AppDelegate::create(ports()); }

    static std::string text(const platform::TelemetryProperty& property) {
        return std::visit(
            [](const auto& v) -> std::string {
                using V = std::decay_t<decltype(v)>;
                // Bool needs its own branch, since std::to_string would turn true into "1".
                if constexpr (std::is_same_v<V, std::string>) {
                    return v;
                } else if constexpr (std::is_same_v<V, bool>) {
                    return v ? "true" : "false";
                } else {
                    return std::to_string(v);
                }
            },
            property.value());
    }

    // Runs the main loop for `duration`.
    static void spin(std::chrono::milliseconds duration) {
        // The limit passed to runBlocking exceeds the sleep by 5 s, so a slow loop does not cut
        // the wait short.
        platform::runBlocking([duration]() -> platform::Task<void> { co_await platform::sleepFor(duration); },
                              duration + 5s);
    }

    // Runs the main loop until `done` or 10 s pass.
    template <class F>
    static bool spinUntil(F done) {
        for (int i = 0; i < 1000 && !done(); ++i) spin(10ms);
        // Asks once more after the loop, so a condition met during the last 10 ms step still
        // counts.
        return done();
    }
};

} // namespace penvarro::app::testing
