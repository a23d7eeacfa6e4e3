#include "detail/DetailPrompts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace detailPromptsTests {

using namespace penvarro;
using detail::DetailPrompts;
using documents::Alert;
using documents::AlertStyle;

// Each question and notice of the detail pane as the user reads it, its buttons, its weight and
// the window it attaches to. The question about a previewed page's link keeps the link policy's
// words and adds the buttons the pane reads its answer from (the second opens the link).
TEST(DetailPrompts, EachNoticeAndQuestionReadsAsWritten) {
    const auto window = std::make_shared<platform::DocumentWindowController>();
    struct Case {
        const char* what;
        Alert alert;
        std::string message;
        std::string information;
        std::vector<std::string> buttons;
    };
    const Case cases[] = {
        {"link failed",
         DetailPrompts::linkFailedNotice("https://example.org/a", "No program opens it.", window),
         "The link \u201Chttps://example.org/a\u201D could not be opened.",
         "No program opens it.",
         {"OK"}},
        {"open link",
         DetailPrompts::openLinkQuestion({"Open \u201Cexample.org\u201D?", "The page leaves the preview."}, window),
         "Open \u201Cexample.org\u201D?",
         "The page leaves the preview.",
         {"Cancel", "Open Link"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.alert.style, AlertStyle::warning);
        EXPECT_EQ(c.alert.messageText, c.message);
        EXPECT_EQ(c.alert.informativeText, c.information);
        EXPECT_EQ(c.alert.buttons, c.buttons);
        EXPECT_EQ(c.alert.window, window);
    }
}

} // namespace detailPromptsTests
