/*
 * Pins the menu bar and the keyboard shortcuts that go with it. The built menu model is flattened
 * into lines of text, so its order, titles, actions and displayed keys can be compared as one
 * list. The key tests then compare the two sources of keys, the toolkit's accelerators and the
 * keys that wait for typed text, with the shortcuts in the model and with each other. An action
 * belongs to one of these sources, not both, and the last test holds that rule.
 */
#include "app/MainMenu.h"
#include "app/WindowKeyMonitor.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace mainMenuTests {

using namespace penvarro;
using namespace penvarro::app;

namespace {

// A missing attribute and one that is not a string both come back as an empty text, so callers can
// compare without a null check.
std::string attribute(GMenuModel* model, int index, const char* name) {
    g_autofree char* value = nullptr;
    if (!g_menu_model_get_item_attribute(model, index, name, "s", &value)) return {};
    return value ? value : "";
}

// "Menu/section: Title -> action [accel]" for every item, depth first.
void describe(GMenuModel* model, const std::string& path, std::vector<std::string>& lines) {
    // Sections add their index to the path and no line of their own, while submenus add a line and
    // then their label. At the top the path is empty, giving ": File >"; inside it, section 0
    // gives "File/0: New Tab -> app.newTab [<Control>t]". The submenu there continues as
    // "File/0>Open Recent", and its section 1 as "File/0>Open Recent/1".
    const int count = g_menu_model_get_n_items(model);
    for (int i = 0; i < count; ++i) {
        const std::string label = attribute(model, i, G_MENU_ATTRIBUTE_LABEL);
        if (GMenuModel* section = g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION)) {
            describe(section, path + "/" + std::to_string(i), lines);
            // g_menu_model_get_item_link hands over a reference, so each link is released once its
            // items are described.
            g_object_unref(section);
            continue;
        }
        if (GMenuModel* submenu = g_menu_model_get_item_link(model, i, G_MENU_LINK_SUBMENU)) {
            lines.push_back(path + ": " + label + " >");
            describe(submenu, path.empty() ? label : path + ">" + label, lines);
            g_object_unref(submenu);
            continue;
        }
        std::string line = path + ": " + label + " -> " + attribute(model, i, G_MENU_ATTRIBUTE_ACTION);
        const std::string accel = attribute(model, i, "accel");
        if (!accel.empty()) line += " [" + accel + "]";
        lines.push_back(line);
    }
}

// Starts the walk with an empty path, which is why top-level menus begin with a bare colon.
std::vector<std::string> describe(const Glib::RefPtr<Gio::Menu>& menu) {
    std::vector<std::string> lines;
    describe(G_MENU_MODEL(menu->gobj()), "", lines);
    return lines;
}

// A change to a title, action, displayed key, order or section must be made in this list as well,
// because the section index is part of each item's line.
TEST(MainMenuTests, TheMenuBarAsOneTable) {
    const std::vector<std::string> expected = {
        ": Penvarro >",
        "Penvarro/0: About Penvarro -> app.about",
        "Penvarro/1: Settings -> app.showSettings [<Control>comma]",
        "Penvarro/2: Quit -> app.quit [<Control>q]",
        ": File >",
        "File/0: New Document -> app.newDocument [<Control>n]",
        "File/0: New Tab -> app.newTab [<Control>t]",
        "File/0: New Window -> app.newPlaceholderWindow [<Shift><Control>n]",
        "File/0: Open... -> app.openDocument [<Control>o]",
        "File/0: Open Recent >",
        "File/0>Open Recent/1: Clear Menu -> app.clearRecentDocuments",
        "File/0: Pin to Sidebar... -> app.pinToSidebar",
        "File/1: Close -> win.performClose [<Control>w]",
        "File/1: Reopen Closed Tab -> app.reopenClosedTab [<Shift><Control>t]",
        "File/2: Save -> app.saveDocument [<Control>s]",
        "File/2: Save As... -> app.saveDocumentAs [<Shift><Control>s]",
        "File/3: Browse All Versions... -> app.browseVersions",
        "File/3: Compare with Version... -> app.compareWithVersion",
        "File/3: Revert to Saved -> app.revertToSaved",
        "File/4: Print... -> app.printDocument [<Control>p]",
        "File/4: Export as PDF... -> app.exportPDF [<Shift><Control>e]",
        ": Edit >",
        "Edit/0: Undo -> app.undo [<Control>z]",
        "Edit/0: Redo -> app.redo [<Shift><Control>z]",
        "Edit/1: Cut -> app.cut",
        "Edit/1: Copy -> app.copy",
        "Edit/1: Paste -> app.paste",
        "Edit/1: Select All -> app.selectAll",
        "Edit/2: Insert Image… -> app.insertImage",
        "Edit/3: Find >",
        "Edit/3>Find/0: Find... -> app.showFind [<Control>f]",
        "Edit/3>Find/0: Find and Replace... -> app.showFindReplace [<Alt><Control>f]",
        "Edit/3>Find/0: Find Next -> app.findNext [<Control>g]",
        "Edit/3>Find/0: Find Previous -> app.findPrevious [<Shift><Control>g]",
        "Edit/3>Find/0: Use Selection for Find -> app.useSelectionForFind [<Control>e]",
        ": View >",
        "View/0: Toggle Sidebar -> app.toggleSidebar [<Control>backslash]",
        "View/1: Read-Only Mode -> app.toggleReadingMode [<Control>r]",
        "View/1: Full Width -> app.toggleFullWidth [<Shift><Control>f]",
        "View/2: Increase Text Size -> app.increaseFontSize [<Control>equal]",
        "View/2: Decrease Text Size -> app.decreaseFontSize [<Control>minus]",
        "View/2: Actual Text Size -> app.resetFontSize [<Control>0]",
        "View/3: Show Diff -> app.toggleDiff [<Shift><Control>d]",
        "View/3: Switch to Side by Side Diff -> app.toggleDiffStyle [<Shift><Control><Alt>d]",
        "View/4: Enclosing Folder -> app.enclosingFolder [<Control>Up]",
        ": Navigate >",
        "Navigate/0: Back -> app.navigateBack [<Control>bracketleft]",
        "Navigate/0: Forward -> app.navigateForward [<Control>bracketright]",
        ": Window >",
        "Window/0: Minimize -> app.minimize [<Control>m]",
        "Window/0: Maximize -> app.zoom",
        "Window/1: Merge All Windows -> app.mergeAllWindows",
        "Window/1: Move Tab to New Window -> app.moveTabToNewWindow",
        ": Help >",
        "Help/0: Share Feedback… -> app.showFeedback",
        "Help/0: Open Source Licenses -> app.showOpenSourceLicenses",
    };
    const auto actual = describe(MainMenu::build(MainMenu::table(false)));
    EXPECT_EQ(actual, expected);
    // Names the first differing row, which is hard to find in two long printed lists. When one
    // list is merely longer, no row differs within the shared length and only the comparison above
    // reports it.
    for (std::size_t i = 0; i < std::min(actual.size(), expected.size()); ++i) {
        if (actual[i] != expected[i]) {
            ADD_FAILURE() << "first difference at " << i << ": " << actual[i] << " vs " << expected[i];
            break;
        }
    }
}

// "Compare with Version..." is built, and shows only while validation enables it.
TEST(MainMenuTests, CompareWithVersionHidesWhileItsActionIsDisabled) {
    auto menu = MainMenu::build(MainMenu::table(false));
    // Links are found by position: menu 1 is File, after Penvarro at 0, and its section 3 holds
    // the three version items. Moving a menu or section means changing these numbers.
    GMenuModel* file = g_menu_model_get_item_link(G_MENU_MODEL(menu->gobj()), 1, G_MENU_LINK_SUBMENU);
    ASSERT_NE(file, nullptr);
    GMenuModel* versions = g_menu_model_get_item_link(file, 3, G_MENU_LINK_SECTION);
    ASSERT_NE(versions, nullptr);
    EXPECT_EQ(attribute(versions, 1, G_MENU_ATTRIBUTE_ACTION), "app.compareWithVersion");
    // GTK reads this attribute and leaves the item out while its action is disabled. Item 0,
    // Browse All Versions, must not carry it, so it stays visible when disabled.
    EXPECT_EQ(attribute(versions, 1, "hidden-when"), "action-disabled");
    EXPECT_EQ(attribute(versions, 0, "hidden-when"), "");
    g_object_unref(versions);
    g_object_unref(file);
}

TEST(MainMenuTests, NoHelpHideShareOrUpdatesWithoutAFeed) {
    const auto lines = describe(MainMenu::build(MainMenu::table(false)));
    for (const auto& line : lines) {
        // Each text is searched for in the whole line with case and punctuation, so "Share..."
        // does not match the "Share Feedback…" item that belongs in Help.
        for (const char* absent : {"Penvarro Help", "Hide", "Show All", "Share...", "Check for Updates"}) {
            EXPECT_EQ(line.find(absent), std::string::npos) << line;
        }
    }
    const auto withFeed = describe(MainMenu::build(MainMenu::table(true)));
    // Here the whole line has to match, including the section number and the single-character
    // ellipsis.
    EXPECT_NE(std::find(withFeed.begin(), withFeed.end(), "Penvarro/2: Check for Updates… -> app.checkForUpdates"),
              withFeed.end());
}

TEST(MainMenuTests, EveryApplicationShortcutHasTheSameKeyInTheMenu) {
    // The keys the program runs: the toolkit's accelerators and the key monitor's.
    auto keysOf = [](const std::string& action) {
        // The toolkit's list is searched first, then the waiting keys. An action found in neither
        // gives an empty list, so the search for its key below fails and names the action.
        for (const auto& list : {MainMenu::accelerators(false), MainMenu::keysAfterTyping()}) {
            for (const auto& [name, keys] : list) {
                if (name == action) return keys;
            }
        }
        return std::vector<std::string>{};
    };
    using S = model::AppShortcut;
    // A list of pairs and not a map by action, because two shortcuts lead to app.toggleSidebar.
    // Soft wrap has a key here although the menu table above has no item for it.
    const std::vector<std::pair<S, std::string>> shortcuts = {
        {S::newDocument, "app.newDocument"},
        {S::newTab, "app.newTab"},
        {S::newPlaceholderWindow, "app.newPlaceholderWindow"},
        {S::open, "app.openDocument"},
        {S::close, "win.performClose"},
        {S::save, "app.saveDocument"},
        {S::saveAs, "app.saveDocumentAs"},
        {S::toggleSidebarCtrlS, "app.toggleSidebar"},
        {S::toggleSidebarBackslash, "app.toggleSidebar"},
        {S::readingMode, "app.toggleReadingMode"},
        {S::fullWidth, "app.toggleFullWidth"},
        {S::increaseFontSize, "app.increaseFontSize"},
        {S::decreaseFontSize, "app.decreaseFontSize"},
        {S::resetFontSize, "app.resetFontSize"},
        {S::softWrap, "app.toggleSoftWrap"},
        {S::enclosingFolder, "app.enclosingFolder"},
        {S::navigateBack, "app.navigateBack"},
        {S::navigateForward, "app.navigateForward"},
        {S::toggleDiff, "app.toggleDiff"},
        {S::toggleDiffStyle, "app.toggleDiffStyle"},
        {S::print, "app.printDocument"},
        {S::exportPDF, "app.exportPDF"},
    };
    // Makes a shortcut added to the model fail here until it gets a row of its own.
    ASSERT_EQ(shortcuts.size(), S::allCases().size());
    for (const auto& [shortcut, action] : shortcuts) {
        const auto keys = keysOf(action);
        // The shortcut's key may stand anywhere among the action's keys, since some actions have
        // more than one.
        EXPECT_NE(std::find(keys.begin(), keys.end(), MainMenu::accelerator(shortcut)), keys.end())
            << action << " " << shortcut.displayString();
    }
    // These comparisons also fix the order. The first key is the one the menu table shows beside
    // the item: <Control>backslash for the sidebar, <Control>bracketleft for Back.
    EXPECT_EQ(keysOf("app.toggleSidebar"), (std::vector<std::string>{"<Control>backslash", "<Control><Super>s"}))
        << "a second key, no second item";
    // The desktop's own keys beside the program's: Back and Forward, find and replace.
    EXPECT_EQ(keysOf("app.navigateBack"), (std::vector<std::string>{"<Control>bracketleft", "<Alt>Left"}));
    EXPECT_EQ(keysOf("app.navigateForward"), (std::vector<std::string>{"<Control>bracketright", "<Alt>Right"}));
    EXPECT_EQ(keysOf("app.showFindReplace"), (std::vector<std::string>{"<Alt><Control>f", "<Control>h"}));
}

} // namespace

// Quit and the saves read what was typed, Close ends the text it was typed into, and a new or
// opened document takes the keyboard: their rows say their keys wait for the typed keys, the key
// monitor runs exactly those keys, as it names a pressed key, and none of them is ever one of the
// toolkit's accelerators, which would run it before the keys typed ahead of it.
TEST(MainMenuTests, QuitTheSavesCloseAndTheOpensWaitForTheTypedKeys) {
    // Compared as a list, so the order of the rows counts as well as their content.
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"app.newDocument", {"<Control>n"}},  {"app.newTab", {"<Control>t"}},
        {"app.openDocument", {"<Control>o"}}, {"app.reopenClosedTab", {"<Shift><Control>t"}},
        {"app.saveDocument", {"<Control>s"}}, {"app.saveDocumentAs", {"<Shift><Control>s"}},
        {"app.quit", {"<Control>q"}},         {"win.performClose", {"<Control>w"}},
    };
    EXPECT_EQ(MainMenu::keysAfterTyping(), expected);
    // The same rows turned round, from key to action, which is the form the key monitor looks up:
    // the row for app.quit with <Control>q becomes <Control>q leading to app.quit.
    const std::map<std::string, std::string> keys = {
        {"<Control>n", "app.newDocument"},
        {"<Control>o", "app.openDocument"},
        {"<Control>q", "app.quit"},
        {"<Control>s", "app.saveDocument"},
        {"<Control>t", "app.newTab"},
        {"<Control>w", "win.performClose"},
        {"<Shift><Control>s", "app.saveDocumentAs"},
        {"<Shift><Control>t", "app.reopenClosedTab"},
    };
    EXPECT_EQ(WindowKeyMonitor::commandKeys(MainMenu::keysAfterTyping()), keys);
    // Both tables are checked, because the one with a release feed has an additional item that
    // could bring a key with it.
    for (const bool hasReleaseFeed : {false, true}) {
        for (const auto& [action, accelerators] : MainMenu::accelerators(hasReleaseFeed)) {
            EXPECT_EQ(std::find_if(expected.begin(), expected.end(),
                                   [&action](const auto& waiting) { return waiting.first == action; }),
                      expected.end())
                << action << " is a toolkit accelerator";
            // The check above goes by action name; this one goes by key, and catches a different
            // action that claims, say, <Control>s for the toolkit.
            for (const auto& accelerator : accelerators) EXPECT_FALSE(keys.contains(accelerator)) << accelerator;
        }
    }
}

} // namespace mainMenuTests
