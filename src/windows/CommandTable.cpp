#include "windows/CommandTable.h"

namespace penvarro::windows {

namespace {

using Context = MenuValidationContext;
using Result = MenuValidationResult;
using editor::EditorRenderMode;

Result enabled(bool isEnabled) {
    Result result;
    result.isEnabled = isEnabled;
    return result;
}

Result enabledWith(bool isEnabled, bool state) {
    Result result = enabled(isEnabled);
    result.state = state;
    return result;
}

Result withDocument(const Context& c) {
    return enabled(c.hasDocument);
}

Result withWindow(const Context& c) {
    return enabled(c.hasDocumentWindow);
}

Result withReadyEditor(const Context& c) {
    return enabled(c.editorReady());
}

// The window's version compare: only for a saved document with stored versions.
bool hasVersions(const Context& c) {
    return c.documentHasFileURL && c.hasStoredVersions;
}

Result browseVersions(const Context& c) {
    return enabled(hasVersions(c));
}

// "Compare with Version..." shows only when it can run.
Result compareWithVersion(const Context& c) {
    Result result = enabled(hasVersions(c));
    result.isHidden = !hasVersions(c);
    return result;
}

Result revertToSaved(const Context& c) {
    return enabled(c.isDocumentEdited);
}

Result reopenClosedTab(const Context& c) {
    return enabled(c.hasClosedTabs);
}

// Find reaches the editor, the HTML preview and the PDF viewer.
Result find(const Context& c) {
    return enabled(c.editorReady() || c.isHTMLPreviewActive || c.isPDFFile);
}

Result useSelectionForFind(const Context& c) {
    return enabled(c.editorReady() || c.isPDFFile);
}

Result toggleSidebar(const Context& c) {
    Result result = withWindow(c);
    if (c.hasDocumentWindow) result.title = c.isSidebarVisible ? "Hide Sidebar" : "Show Sidebar";
    return result;
}

Result toggleReadingMode(const Context& c) {
    const bool window = c.hasDocumentWindow;
    return enabledWith(window, window && c.isReadingModeEnabled && !c.isForceEditable);
}

bool editorShows(const Context& c, EditorRenderMode mode) {
    return c.hasDocumentWindow && c.editorReady() && c.editorRenderMode == mode;
}

Result toggleFullWidth(const Context& c) {
    return enabledWith(editorShows(c, EditorRenderMode::markdown), c.hasDocumentWindow && c.isFullWidthEnabled);
}

Result toggleSoftWrap(const Context& c) {
    return enabledWith(editorShows(c, EditorRenderMode::code), c.hasDocumentWindow && c.isSoftWrapEnabled);
}

// Source mode shows the Markdown document as code: it can be turned off again there.
Result toggleSourceMode(const Context& c) {
    const bool markdown = editorShows(c, EditorRenderMode::markdown) ||
                          (c.hasDocumentWindow && c.editorReady() && c.showsMarkdownDocument);
    return enabledWith(markdown, c.hasDocumentWindow && c.isSourceModeEnabled);
}

Result navigateBack(const Context& c) {
    return enabled(c.canNavigateBack);
}

Result navigateForward(const Context& c) {
    return enabled(c.canNavigateForward);
}

// "Show Diff" and its style item show only where a diff can be had.
Result toggleDiff(const Context& c) {
    Result result = enabledWith(c.diffAvailable() && c.hasUncommittedChanges, c.diffAvailable() && c.isGitDiffEnabled);
    result.isHidden = !c.diffAvailable();
    return result;
}

Result toggleDiffStyle(const Context& c) {
    Result result = enabled(c.diffAvailable());
    if (c.diffAvailable()) {
        result.title = c.diffViewStyle == model::DiffViewStyle::split ? "Switch to Inline Diff"
                                                                      : "Switch to Side by Side Diff";
    }
    result.isHidden = !c.diffAvailable();
    return result;
}

} // namespace

MenuValidationResult Command::validate(const MenuValidationContext& context) const {
    return rule ? rule(context) : MenuValidationResult{};
}

const std::vector<Command>& CommandTable::rows() {
    using C = CommandID;
    using S = model::AppShortcut;
    static const std::vector<Command> table = {
        // The application menu.
        {C::about, "about"},
        {C::showSettings, "showSettings", nullptr, {}, {"<Control>comma"}},
        {C::checkForUpdates, "checkForUpdates"},
        // File.
        // A new or opened document takes the keyboard: the keys typed before it stay in the
        // text they were typed into, those after it wait for the new one.
        {C::newDocument, "newDocument", nullptr, {S::newDocument}, {}, false, true},
        {C::placeholderNewDocument, "placeholderNewDocument"},
        {C::newTab, "newTab", nullptr, {S::newTab}, {}, false, true},
        {C::newWindowForTab, "newWindowForTab"},
        {C::newPlaceholderWindow, "newPlaceholderWindow", nullptr, {S::newPlaceholderWindow}},
        {C::openDocument, "openDocument", withWindow, {S::open}, {}, false, true},
        {C::clearRecentDocuments, "clearRecentDocuments"},
        {C::pinToSidebar, "pinToSidebar"},
        {C::reopenClosedTab, "reopenClosedTab", reopenClosedTab, {}, {"<Shift><Control>t"}, false, true},
        // The saves read what was typed: their keys wait for it.
        {C::saveDocument, "saveDocument", withDocument, {S::save}, {}, false, true},
        {C::saveDocumentAs, "saveDocumentAs", withDocument, {S::saveAs}, {}, false, true},
        {C::browseVersions, "browseVersions", browseVersions},
        {C::compareWithVersion, "compareWithVersion", compareWithVersion},
        {C::revertToSaved, "revertToSaved", revertToSaved},
        {C::printDocument, "printDocument", withReadyEditor, {S::print}},
        {C::exportPDF, "exportPDF", withReadyEditor, {S::exportPDF}},
        // Edit. Undo and Redo follow the undo steps, not these facts.
        {C::undo, "undo", nullptr, {}, {"<Control>z"}},
        {C::redo, "redo", nullptr, {}, {"<Shift><Control>z"}},
        {C::cut, "cut"},
        {C::copy, "copy"},
        {C::paste, "paste"},
        {C::selectAll, "selectAll"},
        {C::insertImage, "insertImage", withReadyEditor},
        {C::showFind, "showFind", find, {}, {"<Control>f"}},
        {C::showFindReplace, "showFindReplace", withReadyEditor, {}, {"<Alt><Control>f", "<Control>h"}},
        {C::findNext, "findNext", find, {}, {"<Control>g"}},
        {C::findPrevious, "findPrevious", find, {}, {"<Shift><Control>g"}},
        {C::useSelectionForFind, "useSelectionForFind", useSelectionForFind, {}, {"<Control>e"}},
        // View, with the switches the toolbar and the editor's keys reach. The sidebar's second
        // key has no item of its own.
        {C::toggleSidebar, "toggleSidebar", toggleSidebar, {S::toggleSidebarBackslash, S::toggleSidebarCtrlS}},
        {C::toggleReadingMode, "toggleReadingMode", toggleReadingMode, {S::readingMode}, {}, true},
        {C::toggleFullWidth, "toggleFullWidth", toggleFullWidth, {S::fullWidth}, {}, true},
        // The layout item's other command keeps its own key (disabled outside code).
        {C::toggleSoftWrap, "toggleSoftWrap", toggleSoftWrap, {S::softWrap}, {}, true},
        {C::increaseFontSize, "increaseFontSize", nullptr, {S::increaseFontSize}},
        {C::decreaseFontSize, "decreaseFontSize", nullptr, {S::decreaseFontSize}},
        {C::resetFontSize, "resetFontSize", nullptr, {S::resetFontSize}},
        {C::togglePDFDarkMode, "togglePDFDarkMode"},
        {C::toggleSourceMode, "toggleSourceMode", toggleSourceMode, {}, {}, true},
        {C::changeHTMLDisplayMode, "changeHTMLDisplayMode"},
        {C::toggleDiff, "toggleDiff", toggleDiff, {S::toggleDiff}, {}, true},
        {C::toggleDiffStyle, "toggleDiffStyle", toggleDiffStyle, {S::toggleDiffStyle}},
        {C::enclosingFolder, "enclosingFolder", withWindow, {S::enclosingFolder}},
        // Navigate, with the desktop's own keys beside the program's.
        {C::navigateBack, "navigateBack", navigateBack, {S::navigateBack}, {"<Alt>Left"}},
        {C::navigateForward, "navigateForward", navigateForward, {S::navigateForward}, {"<Alt>Right"}},
        // Window.
        {C::minimize, "minimize", nullptr, {}, {"<Control>m"}},
        {C::zoom, "zoom"},
        {C::bringAllToFront, "bringAllToFront"},
        {C::mergeAllWindows, "mergeAllWindows"},
        {C::moveTabToNewWindow, "moveTabToNewWindow"},
        // Help.
        {C::showFeedback, "showFeedback"},
        {C::showOpenSourceLicenses, "showOpenSourceLicenses"},
    };
    return table;
}

const Command& CommandTable::of(CommandID id) {
    // The rows follow the identifiers' order.
    return rows()[static_cast<std::size_t>(id)];
}

const Command* CommandTable::named(std::string_view name) {
    for (const auto& row : rows()) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

} // namespace penvarro::windows
