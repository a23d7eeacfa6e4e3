#include "documents/DocumentPrompts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "ScriptedAlertPresenter.h"
#include "ScriptedSaveDialogPresenter.h"

namespace documentPromptsTests {

using namespace penvarro;
using namespace penvarro::documents;

namespace {

struct Prompts {
    std::shared_ptr<ScriptedAlertPresenter> alerts = std::make_shared<ScriptedAlertPresenter>();
    std::shared_ptr<ScriptedSaveDialogPresenter> panel = std::make_shared<ScriptedSaveDialogPresenter>();
    DocumentPrompts prompts{alerts, panel};
};

std::string choiceText(ClosePromptChoice choice) {
    switch (choice) {
    case ClosePromptChoice::save: return "save";
    case ClosePromptChoice::dontSave: return "dontSave";
    case ClosePromptChoice::cancel: return "cancel";
    }
    return "";
}

// Each question, answered with one button, as the word its caller acts on.
struct Question {
    const char* name;
    std::function<std::string(DocumentPrompts&)> ask;
};

const Question questions[] = {
    {"reload after an external change",
     [](DocumentPrompts& p) {
         return platform::runBlocking(p.askReloadAfterExternalChange("a.md", nullptr)) ? "yes" : "no";
     }},
    {"convert to UTF-8",
     [](DocumentPrompts& p) { return platform::runBlocking(p.askConvertToUTF8("Latin-1", nullptr)) ? "yes" : "no"; }},
    {"save before close",
     [](DocumentPrompts& p) {
         return choiceText(
             platform::runBlocking(p.askToSaveBeforeClose(DocumentPrompts::closePromptTexts("a.md"), nullptr)));
     }},
    {"save untitled",
     [](DocumentPrompts& p) { return choiceText(platform::runBlocking(p.askToSaveUntitled("Untitled.md", nullptr))); }},
    {"discard after a failed save",
     [](DocumentPrompts& p) { return platform::runBlocking(p.askToDiscardAfterFailedSave(nullptr)) ? "yes" : "no"; }},
};

} // namespace

// Every question maps its buttons to the answer its caller acts on; a dismissed question gets the
// cautious answer (keep the text, keep the window, cancel).
TEST(DocumentPrompts, EachButtonIsItsAnswer) {
    struct Case {
        const char* question;
        int button;
        const char* answer;
    };
    const Case cases[] = {
        {"reload after an external change", alertFirstButton, "yes"},
        {"reload after an external change", alertSecondButton, "no"},
        {"reload after an external change", alertDismissed, "no"},
        {"convert to UTF-8", alertFirstButton, "yes"},
        {"convert to UTF-8", alertSecondButton, "no"},
        {"save before close", alertFirstButton, "save"},
        {"save before close", alertSecondButton, "dontSave"},
        {"save before close", alertThirdButton, "cancel"},
        {"save before close", alertDismissed, "cancel"},
        {"save untitled", alertFirstButton, "save"},
        {"save untitled", alertSecondButton, "dontSave"},
        {"save untitled", alertDismissed, "cancel"},
        {"discard after a failed save", alertFirstButton, "no"},
        {"discard after a failed save", alertSecondButton, "yes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.question) + ", button " + std::to_string(c.button));
        Prompts p;
        p.alerts->queueAnswer(c.button);
        const auto& question = *std::find_if(std::begin(questions), std::end(questions),
                                             [&](const Question& q) { return std::string(q.name) == c.question; });
        EXPECT_EQ(question.ask(p.prompts), c.answer);
        EXPECT_EQ(p.alerts->alerts().size(), 1u);
    }
}

// Without an alert presenter nobody is asked: each question gets its cautious answer at once.
TEST(DocumentPrompts, WithoutPresentersEachQuestionGetsItsCautiousAnswer) {
    DocumentPrompts prompts{nullptr, nullptr};
    EXPECT_FALSE(prompts.canAsk());
    EXPECT_FALSE(prompts.hasActiveWindow());
    EXPECT_FALSE(prompts.hasSavePanel());
    for (const auto& question : questions) {
        if (std::string(question.name) == "reload after an external change") continue; // asked only with a presenter
        SCOPED_TRACE(question.name);
        const std::string answer = question.ask(prompts);
        EXPECT_TRUE(answer == "no" || answer == "cancel") << answer;
    }
    EXPECT_EQ(platform::runBlocking(prompts.chooseSaveLocation("Untitled.md", std::nullopt, nullptr)), std::nullopt);
}

// The save panel offers Markdown first, then plain text, with the proposed name and folder.
TEST(DocumentPrompts, SavePanelOffersMarkdownThenPlainText) {
    Prompts p;
    const auto chosen = platform::FileURL::fromPath("/tmp/chosen.md");
    p.panel->queueAnswer(chosen);
    const auto folder = platform::FileURL::fromPath("/tmp");
    EXPECT_EQ(platform::runBlocking(p.prompts.chooseSaveLocation("Notes.md", folder, nullptr)), chosen);
    ASSERT_EQ(p.panel->requests().size(), 1u);
    const auto& request = p.panel->requests().front();
    EXPECT_EQ(request.proposedName, "Notes.md");
    EXPECT_EQ(request.directory, folder);
    EXPECT_EQ(request.fileTypes,
              (std::vector<SaveDialogFileType>{{"Markdown", {"text/markdown"}}, {"Plain Text", {"text/plain"}}}));
}

} // namespace documentPromptsTests
