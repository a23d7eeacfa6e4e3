/*
 * Runs menu commands by name and checks what they do to the current window, which events they send
 * and which questions they ask. `current` and `editor` set the scene, `actions` runs the command,
 * and `events` and `alerts` hold the outcome. Reverting, exporting and inserting images finish
 * later than the call that starts them, so their tests wait for a result or let the loop settle
 * before they compare. Where a test needs its own chooser, it changes the ports and builds the
 * actions anew.
 */
#include "MenuActionsTestSupport.h"
#include "state/WindowFindState.h"
#include "state/WindowHTMLState.h"

#include "documents/DocumentContentBuffer.h"
#include "documents/DocumentController.h"
#include "documents/PenvarroDocument.h"
#include "editing/FindMode.h"

namespace editingCommandTests {

using namespace penvarro;
using namespace penvarro::app;
using namespace penvarro::app::testing;
using editing::FindMode;
using platform::FileURL;
using platform::TelemetryProperties;

namespace {

struct EditingCommandTests : MenuActionsFixture {
    // A window whose document controller has opened `name` with `text`.
    std::shared_ptr<TestWindow> openedWindow(const std::string& name, const std::string& text) {
        const FileURL url(tmp.write(name, text));
        auto window = addWindow(std::nullopt);
        // Opening and the arrival of the text are waited for separately, so the caller can read or
        // edit the buffer at once.
        platform::runBlocking(window->state->documentController()->openFile(url));
        platform::runBlocking(window->state->documentController()->reading()->waitForContent());
        return window;
    }
    // Needs a window whose document is open and loaded, as from `openedWindow`: neither pointer is
    // checked. Returns a copy, so later edits do not change it.
    static std::string textOf(const TestWindow& window) {
        return *window.state->documentController()->currentDocument()->contentBuffer().sharedContent();
    }
};

TEST_F(EditingCommandTests, FindTogglesAndReplaceSwitches) {
    current = addWindow(item("notes.md"));
    struct Step {
        const char* command;
        FindMode after;
        TelemetryProperties sent;
    };
    // The steps build on each other, each starting in the mode the last one left, so their order
    // matters. The fourth goes from find straight to replace without hiding the bar; repeating a
    // command in its own mode hides it.
    const Step steps[] = {
        {"showFind", FindMode::find, {{"mode", "find"}, {"visible", true}}},
        {"showFind", FindMode::hidden, {{"mode", "find"}, {"visible", false}}},
        {"showFind", FindMode::find, {{"mode", "find"}, {"visible", true}}},
        {"showFindReplace", FindMode::replace, {{"mode", "replace"}, {"visible", true}}},
        {"showFindReplace", FindMode::hidden, {{"mode", "replace"}, {"visible", false}}},
    };
    for (const auto& step : steps) {
        // Leaves only this step's event in the list, so a command that sent two would fail the
        // count below.
        events.clear();
        actions->activate(step.command);
        EXPECT_EQ(current->state->find().findMode(), step.after) << step.command;
        ASSERT_EQ(events.size(), 1u) << step.command;
        EXPECT_EQ(events[0].name, "find.mode_toggled");
        EXPECT_EQ(events[0].properties, step.sent) << step.command;
    }
}

TEST_F(EditingCommandTests, APDFFindsButDoesNotReplace) {
    current = addWindow(item("paper.pdf"));
    actions->activate("showFindReplace");
    // A refused Replace changes no mode and sends no event, instead of falling back to Find as the
    // preview does below.
    EXPECT_EQ(current->state->find().findMode(), FindMode::hidden);
    EXPECT_TRUE(events.empty());
    actions->activate("showFind");
    EXPECT_EQ(current->state->find().findMode(), FindMode::find);

    // The HTML preview turns a Replace request into Find.
    auto page = addWindow(item("page.html"));
    page->state->html().switchHTMLDisplayMode(model::HTMLDisplayMode::preview, false);
    current = page;
    events.clear();
    // Calls the toggle itself, not the menu command, to show that the switch from Replace to Find
    // is made there. The event must name the mode that was really shown.
    MenuActionsTestAccess::toggleFindMode(actions->edit(), FindMode::replace);
    EXPECT_EQ(page->state->find().findMode(), FindMode::find);
    EXPECT_EQ(events[0].properties, (TelemetryProperties{{"mode", "find"}, {"visible", true}}));
}

TEST_F(EditingCommandTests, SidebarAndSaveAsSendTheirEventsWithoutAWindow) {
    // No window is made current here, yet both commands must still report that they were used.
    actions->activate("toggleSidebar");
    actions->activate("saveDocumentAs");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "view.sidebar_toggled");
    EXPECT_TRUE(events[0].properties.empty());
    EXPECT_EQ(events[1].name, "document.save_as_requested");
}

TEST_F(EditingCommandTests, RevertAsksThenRereadsOrKeepsTheEdits) {
    auto window = openedWindow("Notes.md", "saved\n");
    current = window;
    auto document = window->state->documentController()->currentDocument();
    ASSERT_TRUE(document);

    // Cancel keeps the edits.
    document->contentBuffer().setContent("edited\n");
    // Answers are queued before the command runs, so the question finds its answer waiting.
    alerts->queueAnswer(documents::alertSecondButton);
    actions->activate("revertToSaved");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return alerts->alerts().size() == 1 && alerts->openCount() == 0; }));
    const auto& question = alerts->alerts()[0];
    EXPECT_EQ(question.messageText, "Revert to the saved version of “Notes.md”?");
    EXPECT_EQ(question.informativeText, "Your changes since the last save will be lost.");
    EXPECT_EQ(question.buttons, (std::vector<std::string>{"Revert", "Cancel"}));
    // A check that nothing changed has to come after pending work has had its turn, or a late
    // reread would go unnoticed.
    settle();
    EXPECT_EQ(textOf(*window), "edited\n");

    // Revert reads the file again.
    alerts->queueAnswer(documents::alertFirstButton);
    actions->activate("revertToSaved");
    // The edit was made only in the buffer and the file still holds "saved", so this text can only
    // come back by reading the file.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return textOf(*window) == "saved\n"; }));

    // A file deleted meanwhile: the edits stay and the user hears why.
    document->contentBuffer().setContent("edited again\n");
    fs::remove(root / "Notes.md");
    // Two answers are needed: the first agrees to revert, the second closes the alert about the
    // failure.
    alerts->queueAnswer(documents::alertFirstButton);
    alerts->queueAnswer(documents::alertFirstButton);
    actions->activate("revertToSaved");
    // Four alerts in all: the cancelled question, the accepted one, the question just answered and
    // the failure, which is therefore at index 3.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return alerts->alerts().size() == 4 && alerts->openCount() == 0; }));
    EXPECT_EQ(alerts->alerts()[3].messageText, "“Notes.md” could not be reverted.");
    EXPECT_FALSE(alerts->alerts()[3].informativeText.empty());
    EXPECT_EQ(textOf(*window), "edited again\n");
}

TEST_F(EditingCommandTests, ExportProposesTheDocumentsNameAsPDF) {
    auto saved = openedWindow("Notes.md", "n");
    EXPECT_EQ(FileMenuActions::proposedPDFName(*saved), "Notes.pdf");
    auto untitled = addWindow(model::FileItem::untitled());
    EXPECT_EQ(FileMenuActions::proposedPDFName(*untitled), "Untitled.pdf");
    // An untitled document has no file and so no folder to propose.
    EXPECT_EQ(FileMenuActions::proposedPDFFolder(*untitled), std::nullopt);

    // The chooser gets the name and starts in the document's folder; the export writes the
    // chosen file.
    std::string proposed;
    std::optional<fs::path> folder;
    // `this->` is needed because the new local has the same name as the method and hides it from
    // its own initializer.
    auto ports = this->ports();
    ports.file.chooseExportDestination = [&](std::string name,
                                             std::optional<fs::path> in) -> platform::Task<std::optional<FileURL>> {
        proposed = name;
        folder = std::move(in);
        co_return FileURL(root / "out.pdf");
    };
    editor = std::make_shared<TestEditor>();
    // The changed chooser takes effect only in actions created from these ports, so the fixture's
    // are replaced.
    actions = MenuActions::create(std::move(ports));
    current = saved;
    actions->activate("exportPDF");
    // The export goes on after `activate` returns, so the file's appearance is the sign to wait
    // for.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return fs::exists(root / "out.pdf"); }));
    EXPECT_EQ(proposed, "Notes.pdf");
    ASSERT_TRUE(folder.has_value());
    // Compares the folders themselves and not their spelling, so a link in the temporary path does
    // no harm.
    EXPECT_TRUE(fs::equivalent(*folder, root));
    EXPECT_EQ(test::readFile(root / "out.pdf"), "%PDF-1.4 new");
}

TEST_F(EditingCommandTests, InsertImageHandsTheChosenFilesToTheWindowOnlyWhenItCanTakeThem) {
    const std::vector<FileURL> picked = {FileURL(root / "a.png"), FileURL(root / "b.jpg")};
    int choosers = 0;
    std::vector<std::pair<state::WindowStateOwner*, std::vector<FileURL>>> inserted;
    std::vector<FileURL> answer;
    auto p = ports();
    p.edit.chooseImages = [&]() -> platform::Task<std::vector<FileURL>> {
        ++choosers;
        // `answer` is captured by reference and read when the chooser runs, so each case can set
        // its own files without new actions.
        co_return answer;
    };
    p.edit.insertImages = [&](state::WindowStateOwner& window, const std::vector<FileURL>& urls) {
        // Keeps the address of the window along with the files, to prove later that they went to
        // the current one.
        inserted.emplace_back(&window, urls);
    };
    actions = MenuActions::create(std::move(p));

    // `choosing` tells whether the chooser may appear at all; `chosen` is what it would answer.
    // The refused cases still offer files, so an insertion that skipped the check would show up.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool choosing;
        std::vector<FileURL> chosen;
    };
    const Case cases[] = {
        {"saved document in the editor",
         [&] {
             current = addWindow(item("notes.md"));
             editor = std::make_shared<TestEditor>();
         },
         true, picked},
        {"chooser cancelled",
         [&] {
             current = addWindow(item("notes.md"));
             editor = std::make_shared<TestEditor>();
         },
         true,
         {}},
        {"no editor",
         [&] {
             current = addWindow(item("notes.md"));
             // Everything else is as in the first case, so the missing editor alone must keep the
             // chooser away.
             editor = nullptr;
         },
         false, picked},
        {"no file",
         [&] {
             current = addWindow(std::nullopt);
             editor = std::make_shared<TestEditor>();
         },
         false, picked},
        {"HTML preview",
         [&] {
             current = addWindow(item("page.html"));
             // An editor is present here too; it is the preview mode that rules out inserting.
             current->state->html().switchHTMLDisplayMode(model::HTMLDisplayMode::preview, false);
             editor = std::make_shared<TestEditor>();
         },
         false, picked},
        {"no window", [&] { current = nullptr; }, false, picked},
    };
    for (const auto& c : cases) {
        choosers = 0;
        inserted.clear();
        // Runs after the counters are reset and before the command, since the command looks at the
        // window and editor of that moment.
        c.arrange();
        answer = c.chosen;
        actions->activate("insertImage");
        // Gives the chooser and the insertion time to finish, and in the refused cases time for an
        // unwanted one to appear.
        settle();
        EXPECT_EQ(choosers, c.choosing ? 1 : 0) << c.name;
        // A cancelled chooser gives an empty list. It was shown once, but the window must not be
        // handed an empty insertion.
        if (c.choosing && !c.chosen.empty()) {
            ASSERT_EQ(inserted.size(), 1u) << c.name;
            EXPECT_EQ(inserted[0].first, current.get()) << c.name;
            EXPECT_EQ(inserted[0].second, c.chosen) << c.name;
        } else {
            EXPECT_TRUE(inserted.empty()) << c.name;
        }
    }
}

} // namespace

} // namespace editingCommandTests
