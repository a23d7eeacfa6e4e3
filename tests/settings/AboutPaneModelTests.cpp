/*
 * Checks the About pane's model without widgets: its version line, its update button's condition
 * and its links. Each test builds a model from the program's support facts, some of them replaced,
 * and a flag for the release feed. The link test also passes an opener that records addresses
 * instead of launching them, and reads the captured log to see refusals.
 */
#include "settings/AboutPaneModel.h"

#include <gtest/gtest.h>

#include "platform/Log.h"

namespace aboutPaneModelTests {

using namespace penvarro;
using namespace penvarro::settings;

namespace {

// Starts from the program's own facts, so a model built from this differs in these two values
// alone.
model::AboutSupportInfo infoWith(std::string version, std::string build) {
    auto info = model::AboutSupportInfo::current();
    info.version = std::move(version);
    info.build = std::move(build);
    return info;
}

TEST(AboutPaneModelTest, VersionLineWithMissingValues) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"1.4.2", "812", "v1.4.2 (812)"},
        {"", "812", "vUnknown (812)"},
        {"1.4.2", "", "v1.4.2 (Unknown)"},
        {"", "", "vUnknown (Unknown)"},
        {"Unknown", "Unknown", "vUnknown (Unknown)"},
    };
    // Each half falls back separately: an empty version with build 812 gives "vUnknown (812)". The
    // "v" stays in front of the fallback, and a literal "Unknown" reads the same as an empty
    // value.
    for (const auto& [version, build, expected] : cases) {
        EXPECT_EQ(AboutPaneModel(infoWith(version, build), false).versionLine(), expected) << version << "/" << build;
    }
    // The program's own facts read the same way.
    const auto current = model::AboutSupportInfo::current();
    EXPECT_EQ(AboutPaneModel(current, false).versionLine(), "v" + current.version + " (" + current.build + ")");
}

// Both models get the same facts, so the flag alone accounts for the difference.
TEST(AboutPaneModelTest, CheckForUpdatesOnlyWithAReleaseFeed) {
    EXPECT_FALSE(AboutPaneModel(model::AboutSupportInfo::current(), false).showsCheckForUpdates());
    EXPECT_TRUE(AboutPaneModel(model::AboutSupportInfo::current(), true).showsCheckForUpdates());
}

TEST(AboutPaneModelTest, LinkButtonsOpenTheirPagesAndOnlyHttps) {
    auto info = model::AboutSupportInfo::current();
    info.links.website = "https://example.org/";
    info.links.releaseNotes = "https://example.org/releases";
    info.links.xProfile = "https://x.example/penvarro";
    std::vector<std::string> opened;
    AboutPaneModel model(info, false, [&](const std::string& url) { opened.push_back(url); });
    const auto links = model.links();
    // Stops the test on a wrong count, since the loop below uses the same index into the expected
    // lists.
    ASSERT_EQ(links.size(), 3u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Website", "https://example.org/"},
        {"Release Notes", "https://example.org/releases"},
        {"Penvarro on X", "https://x.example/penvarro"}};
    const std::vector<std::string> symbols = {"globe", "list.bullet.rectangle", "at"};
    for (std::size_t i = 0; i < links.size(); ++i) {
        EXPECT_EQ(links[i].title, expected[i].first);
        EXPECT_EQ(links[i].url, expected[i].second);
        EXPECT_EQ(links[i].symbol, symbols[i]);
        // GTK recolours icons with this suffix to match the text around them.
        EXPECT_NE(links[i].iconName.find("-symbolic"), std::string::npos);
        EXPECT_TRUE(model.openAboutLink(links[i].url));
    }
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/", "https://example.org/releases",
                                                "https://x.example/penvarro"}));

    // Capturing starts after the accepted links, so the six lines counted below belong to the six
    // refusals.
    platform::LogCapture log;
    // Besides other schemes, the list has an empty address, https without a host, and https
    // without its colon, so a test for the leading letters alone would not pass.
    for (const std::string url :
         {"http://example.org/", "file:///etc/passwd", "javascript:alert(1)", "", "https://", "HTTPS//example.org"}) {
        EXPECT_FALSE(model.openAboutLink(url)) << url;
    }
    EXPECT_EQ(opened.size(), 3u) << "nothing else reached the desktop";
    EXPECT_EQ(log.lines("Settings").size(), 6u) << "one line per refused link";
}

} // namespace

} // namespace aboutPaneModelTests
