/*
 * Pins the exact wording, style and buttons of the update alerts by comparing each built alert
 * with a table of expected values. The table's order of buttons matters, because the lists are
 * compared as whole vectors.
 */
#include "app/ApplicationPrompts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace applicationPromptsTests {

using namespace penvarro;
using app::ApplicationPrompts;
using documents::Alert;
using documents::AlertStyle;

// Each question and notice of the application as the user reads it, its buttons and its weight.
TEST(ApplicationPrompts, EachNoticeAndQuestionReadsAsWritten) {
    struct Case {
        const char* what;
        Alert alert;
        AlertStyle style;
        std::string message;
        std::string information;
        std::vector<std::string> buttons;
    };
    const std::vector<std::string> ok = {"OK"};
    const Case cases[] = {
        {"update available",
         ApplicationPrompts::updateAvailableQuestion("2.1", "2.0"),
         AlertStyle::informational,
         "Penvarro 2.1 is available",
         "You have version 2.0. \u201CDownload\u2026\u201D opens its release page in your browser. Penvarro does not "
         "install updates itself: install the new version with your package manager or from that page.",
         {"Download\u2026", "Not Now"}},
        {"up to date", ApplicationPrompts::upToDateNotice("2.0"), AlertStyle::informational, "Penvarro is up to date",
         "Version 2.0 is the newest version.", ok},
        {"update check failed", ApplicationPrompts::updateCheckFailedNotice("Offline."), AlertStyle::warning,
         "Penvarro could not check for updates", "Offline.", ok},
    };
    for (const auto& c : cases) {
        // Adds the case name to failures, since the expectations below are shared by all rows.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.alert.style, c.style);
        EXPECT_EQ(c.alert.messageText, c.message);
        EXPECT_EQ(c.alert.informativeText, c.information);
        EXPECT_EQ(c.alert.buttons, c.buttons);
        // The prompts are built without a window attached.
        EXPECT_EQ(c.alert.window, nullptr);
    }
}

} // namespace applicationPromptsTests
