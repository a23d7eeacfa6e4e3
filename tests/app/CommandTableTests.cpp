/*
 * Ties together the places that must agree on the application's commands: the command table, the
 * handlers, the validation rules, the menu bar, the toolbar and the accelerators. One part runs
 * each rule against a fixed list of window states and compares the answers, written as short
 * strings, with a table. The others cross-check the tables by name, id and address, then pin the
 * toolbar's shortcuts and the accelerator map. A new command therefore needs a handler and a row
 * of expected answers here.
 */
#include "app/MainMenu.h"
#include "app/MenuActions.h"
#include "app/MenuValidation.h"
#include "MenuValidationContexts.h"
#include "windows/CommandTable.h"
#include "windows/ToolbarItemCatalog.h"
#include "windows/ToolbarItemValidation.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace commandTableTests {

using namespace penvarro;
using namespace penvarro::app;
using editor::EditorRenderMode;
using testContexts::markdownWindow;

namespace {

// Takes the context by value, so the change touches a copy and the shared Markdown base stays the
// same for the states built after it. The lambdas passed in capture nothing, which lets them
// convert to the plain function pointer.
MenuValidationContext with(MenuValidationContext c, void (*change)(MenuValidationContext&)) {
    change(c);
    return c;
}

// The states every row is asked about, in the columns' order.
std::vector<MenuValidationContext> states() {
    const auto md = markdownWindow();
    // The position in this list is the column number in the expected answers: index 0 is no window
    // and index 7 is source mode without changes. Inserting or moving a state means moving the
    // same column in each row.
    return {
        // no window
        MenuValidationContext{},
        // Markdown
        md,
        // code with soft wrap
        with(md,
             [](auto& c) {
                 // Soft wrap answers "on checked" here but "off unchecked" for plain Markdown, so
                 // both the render mode and the flag are set.
                 c.editorRenderMode = EditorRenderMode::code;
                 c.isSoftWrapEnabled = true;
             }),
        // HTML preview
        with(md,
             [](auto& c) {
                 c.isHTMLPreviewActive = true;
                 // Clears the optional instead of choosing another mode, so the rules see a window
                 // with no editor. Printing, PDF export and image insertion are expected off in
                 // this column.
                 c.editorRenderMode.reset();
             }),
        // PDF
        with(MenuValidationContext{},
             [](auto& c) {
                 // Starts from an empty context rather than the Markdown one, so no Markdown flag
                 // leaks in and turns on saving or printing.
                 c.hasDocumentWindow = true;
                 c.isPDFFile = true;
             }),
        // untitled and edited, closed tabs to reopen
        with(md,
             [](auto& c) {
                 // Without a file the diff item is expected hidden, while the edited flag turns on
                 // reverting and the closed tab turns on reopening.
                 c.fileHasURL = false;
                 c.documentHasFileURL = false;
                 c.isDocumentEdited = true;
                 c.hasClosedTabs = true;
             }),
        // everything on: versions, split diff, sidebar, reading mode, full width, source mode, history
        with(md,
             [](auto& c) {
                 // The only column where browsing versions, comparing versions and navigating back
                 // or forward are expected on. The split style also flips the diff style title to
                 // "Switch to Inline Diff".
                 c.hasStoredVersions = true;
                 c.diffViewStyle = model::DiffViewStyle::split;
                 c.isGitDiffEnabled = true;
                 c.isSidebarVisible = true;
                 c.isReadingModeEnabled = true;
                 c.isFullWidthEnabled = true;
                 c.isSourceModeEnabled = true;
                 c.canNavigateBack = true;
                 c.canNavigateForward = true;
                 c.hasClosedTabs = true;
                 c.isDocumentEdited = true;
             }),
        // source mode showing Markdown as code, force-editable in reading mode, no changes
        with(md,
             [](auto& c) {
                 // Differs from plain code in that a Markdown document is being shown: source mode
                 // is "on checked" here and "off unchecked" in the soft wrap column.
                 // Force-editable overrides the reading mode flag, so that item is unchecked
                 // although reading mode is enabled.
                 c.editorRenderMode = EditorRenderMode::code;
                 c.showsMarkdownDocument = true;
                 c.isSourceModeEnabled = true;
                 c.isReadingModeEnabled = true;
                 c.isForceEditable = true;
                 // With no changes the diff item is expected disabled but still visible, "off
                 // unchecked", unlike the hidden cases.
                 c.hasUncommittedChanges = false;
             }),
    };
}

// "on"/"off", then "checked"/"unchecked", "hidden" and the title when validation gives them.
std::string describe(const MenuValidationResult& r) {
    std::string text = r.isEnabled ? "on" : "off";
    // The state is optional: an absent one adds no word, which keeps a plain command apart from a
    // toggle that is unchecked. A disabled, hidden toggle reads "off unchecked hidden", and an
    // enabled item with a title reads "on 'Show Sidebar'".
    if (r.state) text += *r.state ? " checked" : " unchecked";
    if (r.isHidden) text += " hidden";
    if (r.title) text += " '" + *r.title + "'";
    return text;
}

// What each command's rule answers in each of states(), column by column.
const std::map<std::string, std::vector<std::string>>& expectedAnswers() {
    // Built once on the first call and shared afterwards, so callers can keep the returned
    // reference.
    static const std::map<std::string, std::vector<std::string>> answers = {
        {"about", {"on", "on", "on", "on", "on", "on", "on", "on"}},
        {"showSettings", {"on", "on", "on", "on", "on", "on", "on", "on"}},
        {"checkForUpdates", {"on", "on", "on", "on", "on", "on", "on", "on"}},
        {"newDocument", {"on", "on", "on", "on", "on", "on", "on", "on"}},
        {"placeholderNewDocument", {"on", "on", "on", "on", "on", "on", "on", "on"}},
        {"newTab", {"on", "on", "on", "on", "on", "on", "on", "on"}},
        {"newWindowForTab", {"on", "on", "on", "on", "on", "on", "on", "on"}},
        {"newPlaceholderWindow", {"on", "on", "on", "on", "on", "on", "on", "on"}},
        {"openDocument", {"off", "on", "on", "on", "on", "on", "on", "on"}},
        {"clearRecentDocuments", {"on", "on", "on", "on", "on", "on", "on", "on"}},
        {"pinToSidebar", {"on", "on", "on", "on", "on", "on", "on", "on"}},
        {"reopenClosedTab", {"off", "off", "off", "off", "off", "on", "on", "off"}},
        {"saveDocument", {"off", "on", "on", "on", "off", "on", "on", "on"}},
        {"saveDocumentAs", {"off", "on", "on", "on", "off", "on", "on", "on"}},
        {"browseVersions", {"off", "off", "off", "off", "off", "off", "on", "off"}},
        {"compareWithVersion",
         {"off hidden", "off hidden", "off hidden", "off hidden", "off hidden", "off hidden", "on", "off hidden"}},
        {"revertToSaved", {"off", "off", "off", "off", "off", "on", "on", "off"}},
        {"printDocument", {"off", "on", "on", "off", "off", "on", "on", "on"}},
        {"exportPDF", {"off", "on", "on", "off", "off", "on", "on", "on"}},
        {"undo", {"on", "on", "on", "on", "on", "on", "on", "on"}},
        {"redo", {"on", "on", "on", "on", "on", "on", "on", "on"}},
        {"cut", {"on", "on", "on", "on", "on", "on", "on", "on"}},
        {"copy", {"on", "on", "on", "on", "on", "on", "on", "on"}},
        {"paste", {"on", "on", "on", "on", "on", "on", "on", "on"}},
        {"selectAll", {"on", "on", "on", "on", "on", "on", "on", "on"}},
        {"insertImage", {"off", "on", "on", "off", "off", "on", "on", "on"}},
        {"showFind", {"off", "on", "on", "on", "on", "on", "on", "on"}},
        {"showFindReplace", {"off", "on", "on", "off", "off", "on", "on", "on"}},
        {"findNext", {"off", "on", "on", "on", "on", "on", "on", "on"}},
        {"findPrevious", {"off", "on", "on", "on", "on", "on", "on", "on"}},
        {"useSelectionForFind", {"off", "on", "on", "off", "on", "on", "on", "on"}},
        {"toggleSidebar",
         {"off", "on 'Show Sidebar'", "on 'Show Sidebar'", "on 'Show Sidebar'", "on 'Show Sidebar'",
          "on 'Show Sidebar'", "on 'Hide Sidebar'", "on 'Show Sidebar'"}},
        {"toggleReadingMode",
         {"off unchecked", "on unchecked", "on unchecked", "on unchecked", "on unchecked", "on unchecked", "on checked",
          "on unchecked"}},
        {"toggleFullWidth",
         {"off unchecked", "on unchecked", "off unchecked", "off unchecked", "off unchecked", "on unchecked",
          "on checked", "off unchecked"}},
        {"toggleSoftWrap",
         {"off unchecked", "off unchecked", "on checked", "off unchecked", "off unchecked", "off unchecked",
          "off unchecked", "on unchecked"}},
        {"increaseFontSize", {"on", "on", "on", "on", "on", "on", "on", "on"}},
        {"decreaseFontSize", {"on", "on", "on", "on", "on", "on", "on", "on"}},
        {"resetFontSize", {"on", "on", "on", "on", "on", "on", "on", "on"}},
        {"togglePDFDarkMode", {"on", "on", "on", "on", "on", "on", "on", "on"}},
        {"toggleSourceMode",
         {"off unchecked", "on unchecked", "off unchecked", "off unchecked", "off unchecked", "on unchecked",
          "on checked", "on checked"}},
        {"changeHTMLDisplayMode", {"on", "on", "on", "on", "on", "on", "on", "on"}},
        {"toggleDiff",
         {"off unchecked hidden", "on unchecked", "on unchecked", "off unchecked hidden", "off unchecked hidden",
          "off unchecked hidden", "on checked", "off unchecked"}},
        {"toggleDiffStyle",
         {"off hidden", "on 'Switch to Side by Side Diff'", "on 'Switch to Side by Side Diff'", "off hidden",
          "off hidden", "off hidden", "on 'Switch to Inline Diff'", "on 'Switch to Side by Side Diff'"}},
        {"enclosingFolder", {"off", "on", "on", "on", "on", "on", "on", "on"}},
        {"navigateBack", {"off", "off", "off", "off", "off", "off", "on", "off"}},
        {"navigateForward", {"off", "off", "off", "off", "off", "off", "on", "off"}},
        {"minimize", {"on", "on", "on", "on", "on", "on", "on", "on"}},
        {"zoom", {"on", "on", "on", "on", "on", "on", "on", "on"}},
        {"bringAllToFront", {"on", "on", "on", "on", "on", "on", "on", "on"}},
        {"mergeAllWindows", {"on", "on", "on", "on", "on", "on", "on", "on"}},
        {"moveTabToNewWindow", {"on", "on", "on", "on", "on", "on", "on", "on"}},
        {"showFeedback", {"on", "on", "on", "on", "on", "on", "on", "on"}},
        {"showOpenSourceLicenses", {"on", "on", "on", "on", "on", "on", "on", "on"}},
    };
    return answers;
}

// Compares the names in both directions first, then walks the table cell by cell, so a failure
// names the command and the state index.
TEST(CommandTableTests, EveryCommandAnswersEachStateAsTabled) {
    const auto contexts = states();
    std::set<std::string> rows;
    for (const auto& row : MenuActions::table()) rows.emplace(row.name);
    std::set<std::string> covered;
    for (const auto& [name, answers] : expectedAnswers()) covered.insert(name);
    // A handler without a row of answers fails here, and so does a row whose handler was removed
    // or renamed.
    EXPECT_EQ(rows, covered);
    for (const auto& [name, answers] : expectedAnswers()) {
        // Asserts rather than expects, because the loop below indexes the answers by state and
        // would read past the end of a shorter row.
        ASSERT_EQ(answers.size(), contexts.size()) << name;
        for (std::size_t i = 0; i < contexts.size(); ++i) {
            // Validation is looked up by name here, the same key that the answers use.
            EXPECT_EQ(describe(validationResult(std::string_view(name), contexts[i])), answers[i])
                << name << " in state " << i;
        }
    }
}

// The handlers and the commands are bound one to one, and a handler's row carries its
// command's name.
TEST(CommandTableTests, EveryCommandHasExactlyOneHandler) {
    for (const auto& command : windows::CommandTable::rows()) {
        int handlers = 0;
        for (const auto& row : MenuActions::table()) {
            // Matches by id, so the name check below is a real comparison and not a result of the
            // search.
            if (row.id != command.id) continue;
            ++handlers;
            EXPECT_EQ(row.name, command.name);
            // Compares addresses: the handler's row must refer to the very entry in the command
            // table, not to an equal copy of it.
            EXPECT_EQ(&row.command(), &command);
        }
        EXPECT_EQ(handlers, 1) << command.name;
    }
    // The loop starts from the commands and would not notice a handler whose id belongs to none of
    // them. Equal sizes, with one handler for each command, rule that out.
    EXPECT_EQ(MenuActions::table().size(), windows::CommandTable::rows().size());
}

// Every item of the menu bar that runs an application action names a row; Quit belongs to the
// application shell and Close to the window.
void collectMenuActions(const std::vector<std::vector<MainMenuItem>>& sections, std::vector<std::string>& out) {
    // Walks depth first, adding an item's own action before those of its nested sections. The
    // recursion ends at items with no sections. Results are appended, so one list can collect
    // several menus.
    for (const auto& section : sections) {
        for (const auto& item : section) {
            // Items without an action, such as one that only opens a submenu, add nothing, but
            // their nested sections are still searched.
            if (!item.action.empty()) out.push_back(item.action);
            collectMenuActions(item.sections, out);
        }
    }
}

// Menu actions carry a prefix and toolbar actions do not, so the two groups are looked up
// differently.
TEST(CommandTableTests, EveryMenuAndToolbarItemNamesARow) {
    std::vector<std::string> actions;
    for (const auto& menu : MainMenu::table(true)) collectMenuActions(menu.sections, actions);
    // An empty list would make the loop below pass without checking anything.
    ASSERT_FALSE(actions.empty());
    for (const auto& action : actions) {
        // Searching backwards from position 0 can match only at the start, so this tests for the
        // prefix "win.".
        if (action == "app.quit" || action.rfind("win.", 0) == 0) continue;
        // The next line cuts off four characters, which is right only for an "app." action:
        // "app.undo" becomes "undo". The assertion stops the test before any other name is cut.
        ASSERT_EQ(action.rfind("app.", 0), 0u) << action;
        EXPECT_NE(MenuActions::action(std::string_view(action).substr(4)), nullptr) << action;
    }
    namespace toolbar = windows::toolbar;
    for (auto id : {toolbar::toggleSidebar, toolbar::navigateBack, toolbar::navigateForward, toolbar::htmlDisplayMode,
                    toolbar::newDocument, toolbar::readingMode, toolbar::fullWidth, toolbar::share, toolbar::moreMenu,
                    toolbar::toggleDiff, toolbar::insertImage, toolbar::pdfDarkMode, toolbar::updateIndicator}) {
        const auto spec = windows::toolbarItemSpec(id);
        // Some items, such as share and the more menu, run no application action and so have no
        // row to find.
        if (spec.action.empty()) continue;
        EXPECT_NE(MenuActions::action(spec.action), nullptr) << id;
    }
}

// What each toolbar item runs and the keys its tooltip shows.
TEST(CommandTableTests, TheToolbarItemsRunAndShowAsBefore) {
    namespace toolbar = windows::toolbar;
    // An empty action means the item names none, and empty keys mean its tooltip shows no
    // shortcut; both are checked like any other value.
    struct Case {
        std::string_view id;
        std::string_view action;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {toolbar::toggleSidebar, "", {"Ctrl+\\", "Ctrl+Super+S"}},
        {toolbar::navigateBack, "navigateBack", {"Ctrl+["}},
        {toolbar::navigateForward, "navigateForward", {"Ctrl+]"}},
        {toolbar::htmlDisplayMode, "changeHTMLDisplayMode", {}},
        {toolbar::newDocument, "newDocument", {"Ctrl+N"}},
        {toolbar::readingMode, "toggleReadingMode", {"Ctrl+R"}},
        {toolbar::fullWidth, "toggleFullWidth", {"Shift+Ctrl+F"}},
        {toolbar::share, "", {}},
        {toolbar::moreMenu, "", {}},
        {toolbar::toggleDiff, "toggleDiff", {"Shift+Ctrl+D"}},
        {toolbar::insertImage, "insertImage", {}},
        {toolbar::pdfDarkMode, "togglePDFDarkMode", {}},
        {toolbar::updateIndicator, "", {}},
    };
    for (const auto& c : cases) {
        const auto spec = windows::toolbarItemSpec(c.id);
        EXPECT_EQ(spec.action, c.action) << c.id;
        std::vector<std::string> keys;
        for (const auto& shortcut : spec.shortcuts) keys.push_back(shortcut.displayString());
        // The order of the keys counts: for the sidebar, "Ctrl+\\" must come before
        // "Ctrl+Super+S".
        EXPECT_EQ(keys, c.keys) << c.id;
    }
}

// The keys the application sets for its actions, every one of them; none of the keys that wait
// for the keys typed before them (the key monitor runs those).
TEST(CommandTableTests, TheAcceleratorsStayTheSame) {
    // Keyed by action, so the order in which the accelerators are listed does not matter, while
    // the order of the keys within one action does.
    std::map<std::string, std::vector<std::string>> actual;
    for (const auto& [action, keys] : MainMenu::accelerators(true)) actual[action] = keys;
    // Uses the toolkit's accelerator spelling, unlike the display strings above: the back command
    // is "<Control>bracketleft" here and "Ctrl+[" in the tooltip. New document is absent although
    // its tooltip shows Ctrl+N, as it is not among the keys set this way.
    const std::map<std::string, std::vector<std::string>> expected = {
        {"app.decreaseFontSize", {"<Control>minus"}},
        {"app.enclosingFolder", {"<Control>Up"}},
        {"app.exportPDF", {"<Shift><Control>e"}},
        {"app.findNext", {"<Control>g"}},
        {"app.findPrevious", {"<Shift><Control>g"}},
        {"app.increaseFontSize", {"<Control>equal"}},
        {"app.minimize", {"<Control>m"}},
        {"app.navigateBack", {"<Control>bracketleft", "<Alt>Left"}},
        {"app.navigateForward", {"<Control>bracketright", "<Alt>Right"}},
        {"app.newPlaceholderWindow", {"<Shift><Control>n"}},
        {"app.printDocument", {"<Control>p"}},
        {"app.redo", {"<Shift><Control>z"}},
        {"app.resetFontSize", {"<Control>0"}},
        {"app.showFind", {"<Control>f"}},
        {"app.showFindReplace", {"<Alt><Control>f", "<Control>h"}},
        {"app.showSettings", {"<Control>comma"}},
        {"app.toggleDiff", {"<Shift><Control>d"}},
        {"app.toggleDiffStyle", {"<Shift><Control><Alt>d"}},
        {"app.toggleFullWidth", {"<Shift><Control>f"}},
        {"app.toggleReadingMode", {"<Control>r"}},
        {"app.toggleSidebar", {"<Control>backslash", "<Control><Super>s"}},
        {"app.toggleSoftWrap", {"<Alt>z"}},
        {"app.undo", {"<Control>z"}},
        {"app.useSelectionForFind", {"<Control>e"}},
    };
    // Compares the whole maps, so an added accelerator fails just as a missing or changed one
    // does. This is what keeps the keys left to the key monitor out of the list.
    EXPECT_EQ(actual, expected);
}

} // namespace

} // namespace commandTableTests
