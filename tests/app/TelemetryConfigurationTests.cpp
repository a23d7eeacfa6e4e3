/*
 * Checks how fromEnvironment joins build settings, environment variables and stored defaults into
 * one telemetry configuration. An environment value takes the place of the build's value;
 * telemetry is then on if the key has the right prefix, the host is usable and no opt-out is set.
 * The make helper reads the fixture's build and defaults at each call, so a test changes them
 * first.
 */
#include "app/TelemetryConfiguration.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include "TestSupport.h"

namespace telemetryConfigurationTests {

namespace {

using namespace penvarro::app;
using penvarro::platform::Defaults;

class TelemetryConfigurationTests : public ::testing::Test {
protected:
    // These values alone give an enabled configuration, so a test can change one input and know
    // that it made the difference.
    TelemetryConfigurationTests() : defaults(dir.path() / "defaults.json") {
        build.analyticsKey = "phc_buildkey";
        build.analyticsHost = "https://analytics.example.com";
        build.analyticsKeyPrefix = "phc_";
    }
    TelemetryConfiguration make(const std::map<std::string, std::string>& environment) {
        return TelemetryConfiguration::fromEnvironment(build, environment, defaults);
    }

    // Must stay above defaults, whose initializer uses this folder's path.
    penvarro::test::TempDir dir;
    Defaults defaults;
    DiagnosticsSettings build;
};

TEST_F(TelemetryConfigurationTests, KeyIsTrimmedAndNeedsThePrefix) {
    struct Case {
        const char* key;
        bool enabled;
    };
    // Blanks around the key are cut before the prefix is compared, and the comparison minds case.
    // A key that still holds an unexpanded $(...) variable is refused although its prefix is
    // right.
    const std::vector<Case> table = {
        {"  phc_abc\n", true}, {"phc_abc", true}, {"phc_$(POSTHOG_KEY)", false}, {"abc", false}, {"PHC_abc", false},
        {"", false},           {" \t\n", false},
    };
    for (const auto& c : table) {
        const auto config = make({{"PENVARRO_POSTHOG_PROJECT_KEY", c.key}});
        EXPECT_EQ(config.isEnabled, c.enabled) << '"' << c.key << '"';
    }
    EXPECT_EQ(make({{"PENVARRO_POSTHOG_PROJECT_KEY", " phc_abc\n"}}).apiKey, "phc_abc");
}

TEST_F(TelemetryConfigurationTests, EnvironmentOverridesTheBuildEvenWhenEmpty) {
    EXPECT_TRUE(make({}).isEnabled);
    EXPECT_EQ(make({}).apiKey, "phc_buildkey");
    // A variable that is present wins whatever it holds; there is no falling back to phc_buildkey.
    const auto config = make({{"PENVARRO_POSTHOG_PROJECT_KEY", ""}});
    EXPECT_FALSE(config.isEnabled);
    EXPECT_EQ(config.apiKey, "");
}

TEST_F(TelemetryConfigurationTests, OptOutVariableIgnoresCaseButNotBlanks) {
    // The second value is the expected isEnabled, so false means the opt-out worked. Unlike the
    // key, this value is not trimmed: "1" opts out and " 1" does not.
    const std::vector<std::pair<const char*, bool>> table = {
        {"true", false}, {"TRUE", false}, {"On", false},   {"yes", false}, {"1", false},
        {" 1", true},    {"0", true},     {"false", true}, {"", true},
    };
    for (const auto& [value, enabled] : table)
        EXPECT_EQ(make({{"PENVARRO_TELEMETRY_DISABLED", value}}).isEnabled, enabled) << '"' << value << '"';
}

TEST_F(TelemetryConfigurationTests, OptOutDefaultTurnsItOff) {
    defaults.set("telemetry.disabled", true);
    EXPECT_FALSE(make({}).isEnabled);
}

TEST_F(TelemetryConfigurationTests, HostWithOrWithoutTrailingSlashGivesOneCaptureURL) {
    const auto plain = make({{"PENVARRO_POSTHOG_HOST", "https://eu.example.com"}});
    // Both the blanks and the final slash have to go, or the joined address would differ from the
    // plain one.
    const auto slashed = make({{"PENVARRO_POSTHOG_HOST", " https://eu.example.com/ "}});
    ASSERT_TRUE(plain.endpointURL());
    EXPECT_EQ(*plain.endpointURL(), "https://eu.example.com/i/v0/e/");
    EXPECT_EQ(plain.endpointURL(), slashed.endpointURL());
    EXPECT_EQ(make({}).endpointURL(), "https://analytics.example.com/i/v0/e/");
}

TEST_F(TelemetryConfigurationTests, NothingIsSentWithoutAConfiguredHost) {
    // The fixture's key stays valid, so the host alone decides the result.
    build.analyticsHost = "";
    EXPECT_FALSE(make({}).isEnabled);
    EXPECT_EQ(make({}).endpointURL(), std::nullopt);
    // Cleartext to another machine and text that is no address count as no host.
    EXPECT_FALSE(make({{"PENVARRO_POSTHOG_HOST", "http://analytics.example.com"}}).isEnabled);
    EXPECT_FALSE(make({{"PENVARRO_POSTHOG_HOST", "not a url"}}).isEnabled);
    // Plain http is accepted for the loopback address, where the traffic stays on this machine.
    EXPECT_TRUE(make({{"PENVARRO_POSTHOG_HOST", "http://127.0.0.1:8080"}}).isEnabled);
}

TEST_F(TelemetryConfigurationTests, TheDefaultBuildSendsNothing) {
    // Takes fresh settings in place of the fixture's build, so neither its key nor its host can
    // turn telemetry on.
    const auto config = TelemetryConfiguration::fromEnvironment(DiagnosticsSettings{}, {}, defaults);
    EXPECT_FALSE(config.isEnabled);
}

} // namespace

} // namespace telemetryConfigurationTests
