/*
 * Checks what DocumentPrompts asks and says, using scripted presenters in place of real dialogs.
 * One table turns each question into a callable that returns its answer as a word; two tests walk
 * it, first with queued button presses and then with no presenters at all. The save panel test
 * reads back the request its presenter recorded, and the last test compares the statically built
 * notices and questions field by field. Where an answer is scripted, it is queued before the
 * question is asked, because runBlocking comes back only with the result.
 */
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

// Keeps its own shared pointers to the two presenters it hands to DocumentPrompts, so a test can
// queue answers and read recorded calls on the very objects the prompts use. Members are
// initialised in declaration order, so the presenters must stay above `prompts`, which is built
// from them.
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
    // Reached only for a value outside the three enumerators; without it such a value would run
    // off the end of a non-void function, which is undefined behaviour.
    return "";
}

// Each question, answered with one button, as the word its caller acts on.
struct Question {
    // Doubles as the lookup key: the button cases find their question by this text, and the test
    // without presenters skips one by it, so a renamed question must be renamed in those places
    // too.
    const char* name;
    // Takes the prompts by reference, so the same entry runs against the scripted fixture and
    // against prompts that have no presenters.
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
         // This question takes ready-made texts rather than a file name, so they are built from
         // "a.md" first; its three-way answer then goes through choiceText.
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
        // Must match a Question's name letter for letter, as the lookup below goes by text.
        const char* question;
        int button;
        const char* answer;
    };
    // The discard question runs the other way round from the other yes/no questions: its first
    // button answers "no" and keeps the text, and only the second answers "yes". Swapping its
    // buttons would turn a press on the first one into lost text.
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
        // A new fixture for each row, so no queued answer carries over and the alert count below
        // starts from nothing.
        Prompts p;
        p.alerts->queueAnswer(c.button);
        // One side is wrapped in std::string so that the characters are compared; two plain `const
        // char*` values would be compared by address.
        const auto& question = *std::find_if(std::begin(questions), std::end(questions),
                                             [&](const Question& q) { return std::string(q.name) == c.question; });
        // For example, the third button on "save before close" comes back as
        // ClosePromptChoice::cancel, which choiceText turns into "cancel".
        EXPECT_EQ(question.ask(p.prompts), c.answer);
        // A question that showed a second alert would fail here even if its answer were right.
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
        // Two words pass because the yes/no questions decline with "no" and the three-way ones
        // with "cancel"; "yes", "save" or "dontSave" would mean that something was decided without
        // asking.
        EXPECT_TRUE(answer == "no" || answer == "cancel") << answer;
    }
    // With no panel to show, the result is an empty optional rather than a location made up from
    // the proposed name.
    EXPECT_EQ(platform::runBlocking(prompts.chooseSaveLocation("Untitled.md", std::nullopt, nullptr)), std::nullopt);
}

// The save panel offers Markdown first, then plain text, with the proposed name and folder.
TEST(DocumentPrompts, SavePanelOffersMarkdownThenPlainText) {
    Prompts p;
    const auto chosen = platform::FileURL::fromPath("/tmp/chosen.md");
    p.panel->queueAnswer(chosen);
    const auto folder = platform::FileURL::fromPath("/tmp");
    // The chosen file is named differently from the proposed "Notes.md", so handing back the
    // proposal instead of the panel's answer would fail.
    EXPECT_EQ(platform::runBlocking(p.prompts.chooseSaveLocation("Notes.md", folder, nullptr)), chosen);
    // ASSERT rather than EXPECT, since calling front() on an empty list is undefined and the test
    // has to stop first.
    ASSERT_EQ(p.panel->requests().size(), 1u);
    const auto& request = p.panel->requests().front();
    EXPECT_EQ(request.proposedName, "Notes.md");
    EXPECT_EQ(request.directory, folder);
    // Vectors compare element by element in order, so the same two types the other way round would
    // fail.
    EXPECT_EQ(request.fileTypes,
              (std::vector<SaveDialogFileType>{{"Markdown", {"text/markdown"}}, {"Plain Text", {"text/plain"}}}));
}

// The texts the layers above show through their own presenters: each notice and question as
// the user reads it, its buttons and its weight.
TEST(DocumentPrompts, EachNoticeAndQuestionReadsAsWritten) {
    struct Case {
        const char* what;
        Alert alert;
        AlertStyle style;
        // The wording follows the count: four pictures left out read "without 4 pictures", one
        // reads "without a picture". A single file that failed to open is named here, while two
        // are only counted.
        std::string message;
        // Holds one line per item when there are several, joined by newlines with none at the end.
        // Long picture names are cut: 90 letters plus ".png" make 94 characters, of which 80
        // remain before the ellipsis. A picture given as a data URL is called an inline picture
        // instead of being quoted.
        std::string information;
        std::vector<std::string> buttons;
    };
    const std::vector<std::string> ok = {"OK"};
    // Each alert is built while this table is initialised, so all the builders have run before the
    // first comparison.
    const Case cases[] = {
        {"save failed", DocumentPrompts::saveFailedNotice("a.md", "Disk full.", nullptr), AlertStyle::critical,
         "The document \u201Ca.md\u201D could not be saved.", "Disk full.", ok},
        {"quit save held back", DocumentPrompts::quitSaveHeldBackNotice("a.md", nullptr), AlertStyle::critical,
         "The document \u201Ca.md\u201D could not be saved.",
         "The file was changed by another application. Review that change, then quit again.", ok},
        {"revert to saved",
         DocumentPrompts::revertToSavedQuestion("Notes.md", nullptr),
         AlertStyle::warning,
         "Revert to the saved version of \u201CNotes.md\u201D?",
         "Your changes since the last save will be lost.",
         {"Revert", "Cancel"}},
        {"revert failed", DocumentPrompts::revertFailedNotice("Notes.md", "Gone.", nullptr), AlertStyle::warning,
         "\u201CNotes.md\u201D could not be reverted.", "Gone.", ok},
        {"print failed", DocumentPrompts::printFailedNotice("Notes", "No printer.", nullptr), AlertStyle::warning,
         "\u201CNotes\u201D could not be printed.", "No printer.", ok},
        {"export failed", DocumentPrompts::exportFailedNotice("Notes.pdf", "Read-only.", nullptr), AlertStyle::warning,
         "The PDF \u201CNotes.pdf\u201D could not be exported.", "Read-only.", ok},
        {"pictures left out of an export",
         DocumentPrompts::exportLeftOutPicturesNotice("Notes.pdf",
                                                      {{"photo.png", "tooLarge"},
                                                       {"../shared/plan.png", "refused"},
                                                       {"data:image/png;base64,AAAA", "notFound"},
                                                       {std::string(90, 'a') + ".png", "unfinished"}},
                                                      nullptr),
         AlertStyle::warning, "The PDF \u201CNotes.pdf\u201D was exported without 4 pictures.",
         "\u201Cphoto.png\u201D: it is too large to show.\n"
         "\u201C../shared/plan.png\u201D: it lies outside the folder Penvarro may read for this note.\n"
         "An inline picture: it was not found, or is not a picture Penvarro can read.\n"
         "\u201C" +
             std::string(80, 'a') + "\u2026\u201D: it was still loading when the export went on without it.",
         ok},
        {"a picture left out of an export",
         DocumentPrompts::exportLeftOutPicturesNotice("Notes.pdf", {{"gone.png", "notFound"}}, nullptr),
         AlertStyle::warning, "The PDF \u201CNotes.pdf\u201D was exported without a picture.",
         "\u201Cgone.png\u201D: it was not found, or is not a picture Penvarro can read.", ok},
        {"revert to a version",
         DocumentPrompts::revertToVersionQuestion(),
         AlertStyle::warning,
         "Revert Discards Unsaved Changes",
         "You have unsaved changes. Reverting will replace the file with the selected version and your in-memory "
         "edits will be lost.",
         {"Revert", "Cancel"}},
        {"one file not opened", DocumentPrompts::openFailuresNotice({{"a.md", "Gone."}}), AlertStyle::warning,
         "\u201Ca.md\u201D could not be opened.", "Gone.", ok},
        {"files not opened", DocumentPrompts::openFailuresNotice({{"a.md", "Gone."}, {"b.md", "Locked."}}),
         AlertStyle::warning, "None of the 2 items could be opened.",
         "\u201Ca.md\u201D: Gone.\n\u201Cb.md\u201D: Locked.", ok},
        {"recent file not opened",
         DocumentPrompts::openRecentFailedNotice("The document \u201Ca.md\u201D could "
                                                 "not be opened."),
         AlertStyle::warning, "The document \u201Ca.md\u201D could not be opened.", "", ok},
        {"kept-aside text", DocumentPrompts::keptAsideTextNotice("/k", nullptr), AlertStyle::warning,
         "Some unsaved changes from an earlier session could not be read.",
         "Penvarro kept them in \u201C/k\u201D, so that nothing is lost. They are not opened again.", ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Four separate EXPECTs, so one run reports each field that differs, under the row's
        // trace.
        EXPECT_EQ(c.alert.style, c.style);
        EXPECT_EQ(c.alert.messageText, c.message);
        EXPECT_EQ(c.alert.informativeText, c.information);
        // Order counts here as well: "Revert" has to come before "Cancel", since answers are told
        // apart by button position.
        EXPECT_EQ(c.alert.buttons, c.buttons);
    }
}

} // namespace documentPromptsTests
