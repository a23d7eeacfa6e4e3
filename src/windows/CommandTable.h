#pragma once

#include <string_view>
#include <vector>

#include "model/AppShortcut.h"
#include "windows/MenuValidationContext.h"

namespace penvarro::windows {

// The application's commands, each an application action ("app." + its name).
enum class CommandID {
    about,
    showSettings,
    checkForUpdates,
    newDocument,
    placeholderNewDocument,
    newTab,
    newWindowForTab,
    newPlaceholderWindow,
    openDocument,
    clearRecentDocuments,
    pinToSidebar,
    reopenClosedTab,
    saveDocument,
    saveDocumentAs,
    browseVersions,
    compareWithVersion,
    revertToSaved,
    printDocument,
    exportPDF,
    undo,
    redo,
    cut,
    copy,
    paste,
    selectAll,
    insertImage,
    showFind,
    showFindReplace,
    findNext,
    findPrevious,
    useSelectionForFind,
    toggleSidebar,
    toggleReadingMode,
    toggleFullWidth,
    toggleSoftWrap,
    increaseFontSize,
    decreaseFontSize,
    resetFontSize,
    togglePDFDarkMode,
    toggleSourceMode,
    changeHTMLDisplayMode,
    toggleDiff,
    toggleDiffStyle,
    enclosingFolder,
    navigateBack,
    navigateForward,
    minimize,
    zoom,
    bringAllToFront,
    mergeAllWindows,
    moveTabToNewWindow,
    showFeedback,
    showOpenSourceLicenses,
};

// One command as data: its action's name, the rule that enables it (and sets its check mark,
// title or visibility), and its keys. The menu bar, the toolbar and menu validation read it;
// the application binds each command to the handler of its menu.
struct Command {
    using Rule = MenuValidationResult (*)(const MenuValidationContext&);

    CommandID id;
    std::string_view name;
    // Null: always enabled, nothing else set.
    Rule rule = nullptr;
    // Its application shortcuts, the first the one the menu shows.
    std::vector<model::AppShortcut> shortcuts = {};
    // Further keys in GTK's form, after the shortcuts ("<Control>z", "<Alt>Left").
    std::vector<std::string_view> keys = {};
    // A check mark that validation sets.
    bool isToggle = false;
    // The command reads what was typed (it saves or quits) or moves the keyboard to another
    // text (a new or opened document): its keys wait until an editor page has taken every key
    // typed before them, and the keys typed after them wait for the command; so they are no
    // accelerators of the toolkit.
    bool waitsForTypedKeys = false;

    MenuValidationResult validate(const MenuValidationContext& context) const;
};

// Every command, one row each, in the menus' order. Free of the toolkit.
class CommandTable {
public:
    static const std::vector<Command>& rows();
    // The row of `id`.
    static const Command& of(CommandID id);
    // The row named `name`, or null.
    static const Command* named(std::string_view name);
};

} // namespace penvarro::windows
