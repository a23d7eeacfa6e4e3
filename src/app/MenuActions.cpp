/*
 * Routes a command name to the handler member that runs it, and gathers the facts menu validation
 * reads. create() builds one shared context and the handlers; table() pairs command ids with
 * handler members, and activate() looks a name up there and calls the row's function on this
 * object. validationContext() works the other way, reading settings, application state and the
 * current window into one plain value. Rows hold no object, so one table serves whichever
 * MenuActions is passed to run.
 */
#include "app/MenuActions.h"

#include <type_traits>

#include "documents/DocumentController.h"
#include "documents/PenvarroDocument.h"
#include "model/AppearanceSettings.h"
#include "state/AppState.h"
#include "state/WindowCompareState.h"
#include "state/WindowHTMLState.h"
#include "state/WindowRegistryQuerying.h"
#include "state/WindowServices.h"
#include "state/WindowSidebar.h"
#include "state/WindowState.h"
#include "state/WindowStateOwner.h"

namespace penvarro::app {

namespace {

// Declared without a body, so a row's member has to fit the specialization below: no parameters, a
// void result, not const. Another signature stops the build.
template <typename>
struct HandlerOf;
// Takes the class out of the member pointer's type: &FileMenuActions::saveDocument gives
// FileMenuActions. A member inherited from a base class would give the base, which handler() does
// not accept.
template <typename Handler>
struct HandlerOf<void (Handler::*)()> {
    using type = Handler;
};

// Turns a handler type into the object `actions` holds for it. The choice is made while compiling,
// so a further menu needs a branch here as well as an accessor.
template <typename Handler>
Handler& handler(MenuActions& actions) {
    if constexpr (std::is_same_v<Handler, ApplicationMenuActions>) {
        return actions.application();
    } else if constexpr (std::is_same_v<Handler, FileMenuActions>) {
        return actions.file();
    } else if constexpr (std::is_same_v<Handler, EditMenuActions>) {
        return actions.edit();
    } else if constexpr (std::is_same_v<Handler, ViewMenuActions>) {
        return actions.view();
    } else if constexpr (std::is_same_v<Handler, NavigateMenuActions>) {
        return actions.navigate();
    } else if constexpr (std::is_same_v<Handler, WindowMenuActions>) {
        return actions.window();
    } else {
        static_assert(std::is_same_v<Handler, HelpMenuActions>);
        return actions.help();
    }
}

// A row's command: `command` of the handler it belongs to.
template <auto command>
void run(MenuActions& actions) {
    (handler<typename HandlerOf<decltype(command)>::type>(actions).*command)();
}

// The row of command `id`, run by `command` of its menu's handler.
template <auto command>
MenuActions::Action bind(windows::CommandID id) {
    // The name comes from the command table by id, not from the member, so the two can differ:
    // changeHTMLDisplayMode runs toggleHTMLDisplayMode. The row keeps only a view of the name, so
    // that text must live as long as the rows.
    return {id, windows::CommandTable::of(id).name, run<command>};
}

} // namespace

// The constructor is private, where std::make_shared cannot reach it, so the object is made with
// new and owned by the shared pointer at once.
std::shared_ptr<MenuActions> MenuActions::create(Ports ports) {
    return std::shared_ptr<MenuActions>(new MenuActions(std::move(ports)));
}

// The cast copies the part of `ports` that the menus share before the per-menu parts are moved
// out. Members are initialized in the order the class declares them, so context_ must stay
// declared ahead of the handlers that receive it.
MenuActions::MenuActions(Ports ports)
    : context_(std::make_shared<MenuCommandContext>(static_cast<MenuCommandContext::Ports>(ports))),
      application_(std::make_shared<ApplicationMenuActions>(context_, std::move(ports.application))),
      file_(FileMenuActions::create(context_, std::move(ports.file))),
      edit_(std::make_shared<EditMenuActions>(context_, std::move(ports.edit))),
      view_(std::make_shared<ViewMenuActions>(context_, std::move(ports.view))),
      navigate_(std::make_shared<NavigateMenuActions>(context_, std::move(ports.navigate))),
      window_(std::make_shared<WindowMenuActions>(context_)),
      help_(std::make_shared<HelpMenuActions>(std::move(ports.help))) {}

const std::vector<MenuActions::Action>& MenuActions::table() {
    using App = ApplicationMenuActions;
    using File = FileMenuActions;
    using Edit = EditMenuActions;
    using View = ViewMenuActions;
    using Navigate = NavigateMenuActions;
    using Win = WindowMenuActions;
    using Help = HelpMenuActions;
    using C = windows::CommandID;
    // Filled on the first call and kept until the program ends, so Action pointers into it stay
    // valid. A command without a row here cannot be found by action() or activate().
    static const std::vector<Action> rows = {
        // The application menu.
        bind<&App::about>(C::about),
        bind<&App::showSettings>(C::showSettings),
        bind<&App::checkForUpdates>(C::checkForUpdates),
        // File.
        bind<&File::newDocumentAction>(C::newDocument),
        bind<&File::placeholderNewDocumentAction>(C::placeholderNewDocument),
        bind<&File::newTabAction>(C::newTab),
        bind<&File::newWindowForTab>(C::newWindowForTab),
        bind<&File::newPlaceholderWindowAction>(C::newPlaceholderWindow),
        bind<&File::openDocument>(C::openDocument),
        bind<&File::clearRecentDocuments>(C::clearRecentDocuments),
        bind<&File::pinToSidebar>(C::pinToSidebar),
        bind<&File::reopenClosedTab>(C::reopenClosedTab),
        bind<&File::saveDocument>(C::saveDocument),
        bind<&File::saveDocumentAs>(C::saveDocumentAs),
        bind<&File::browseVersions>(C::browseVersions),
        bind<&File::compareWithVersion>(C::compareWithVersion),
        bind<&File::revertToSaved>(C::revertToSaved),
        bind<&File::printDocument>(C::printDocument),
        bind<&File::exportPDF>(C::exportPDF),
        // Edit.
        bind<&Edit::undo>(C::undo),
        bind<&Edit::redo>(C::redo),
        bind<&Edit::cut>(C::cut),
        bind<&Edit::copy>(C::copy),
        bind<&Edit::paste>(C::paste),
        bind<&Edit::selectAll>(C::selectAll),
        bind<&Edit::insertImage>(C::insertImage),
        bind<&Edit::showFind>(C::showFind),
        bind<&Edit::showFindReplace>(C::showFindReplace),
        bind<&Edit::findNext>(C::findNext),
        bind<&Edit::findPrevious>(C::findPrevious),
        bind<&Edit::useSelectionForFind>(C::useSelectionForFind),
        // View, with the switches the toolbar and the editor's keys reach.
        bind<&View::toggleSidebar>(C::toggleSidebar),
        bind<&View::toggleReadingMode>(C::toggleReadingMode),
        bind<&View::toggleFullWidth>(C::toggleFullWidth),
        bind<&View::toggleSoftWrap>(C::toggleSoftWrap),
        bind<&View::increaseFontSize>(C::increaseFontSize),
        bind<&View::decreaseFontSize>(C::decreaseFontSize),
        bind<&View::resetFontSize>(C::resetFontSize),
        bind<&View::togglePDFDarkMode>(C::togglePDFDarkMode),
        bind<&View::toggleSourceMode>(C::toggleSourceMode),
        bind<&View::toggleHTMLDisplayMode>(C::changeHTMLDisplayMode),
        bind<&View::toggleDiff>(C::toggleDiff),
        bind<&View::toggleDiffStyle>(C::toggleDiffStyle),
        bind<&View::showEnclosingFolder>(C::enclosingFolder),
        // Navigate.
        bind<&Navigate::navigateBack>(C::navigateBack),
        bind<&Navigate::navigateForward>(C::navigateForward),
        // Window.
        bind<&Win::minimize>(C::minimize),
        bind<&Win::zoom>(C::zoom),
        bind<&Win::bringAllToFront>(C::bringAllToFront),
        bind<&Win::mergeAllWindows>(C::mergeAllWindows),
        bind<&Win::moveTabToNewWindow>(C::moveTabToNewWindow),
        // Help.
        bind<&Help::showFeedback>(C::showFeedback),
        bind<&Help::showOpenSourceLicenses>(C::showOpenSourceLicenses),
    };
    return rows;
}

// Compares the whole name, case included and without the "app." prefix: a row named "newDocument"
// is not found as "app.newDocument".
const MenuActions::Action* MenuActions::action(std::string_view name) {
    for (const auto& row : table()) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

// True means that a row was found and called; a command that had no window to act on still counts
// as run.
bool MenuActions::activate(std::string_view name) {
    const Action* row = action(name);
    if (!row) return false;
    row->run(*this);
    return true;
}

MenuValidationContext MenuActions::validationContext() {
    MenuValidationContext c;
    auto& settings = context_->appearance();
    c.isReadingModeEnabled = settings.readingMode();
    c.isFullWidthEnabled = settings.fullWidth();
    c.diffViewStyle = settings.diffViewStyle();
    if (auto* appState = context_->appState()) {
        c.isSourceModeEnabled = appState->isSourceModeEnabled();
        c.isGitDiffEnabled = appState->isGitDiffEnabled();
        c.hasClosedTabs = !appState->closedTabURLs().empty();
    }
    // The window list is read so that a window closing brings a new pass.
    if (auto* registry = context_->registry()) (void)registry->controllers();
    auto window = context_->currentWindow();
    // Without a window the settings and application facts gathered so far are returned, and the
    // other fields keep the defaults of MenuValidationContext.
    if (!window) return c;
    auto state = window->windowState();
    c.hasDocumentWindow = true;
    const auto& controller = state->documentController();
    const auto& document = controller ? controller->currentDocument() : nullptr;
    // A document without a file gives true here and false on the next line, so rules that need a
    // saved file must read the second fact.
    c.hasDocument = document != nullptr;
    c.documentHasFileURL = document && document->hasFileURL();
    c.isDocumentEdited = document && document->isDocumentEdited();
    c.hasStoredVersions = state->compare().currentFileHasStoredVersions();
    c.hasEditorWebView = context_->liveEditor(*window) != nullptr;
    c.isHTMLPreviewActive = state->html().isHTMLPreviewActive();
    const auto& file = state->file();
    c.isPDFFile = file && file->openability() == model::FileOpenability::pdfViewer;
    c.editorRenderMode = state->currentEditorRenderMode();
    c.showsMarkdownDocument = state->showsMarkdownDocument();
    c.isSoftWrapEnabled = state->editorModeState().softWrap;
    c.isSidebarVisible = state->sidebar().isSidebarVisible();
    c.isForceEditable = state->forceEditable();
    auto& history = state->services().navigationHistory();
    c.canNavigateBack = history.canGoBack();
    c.canNavigateForward = history.canGoForward();
    // Asked of the window's file, not of its document, so it can hold while documentHasFileURL
    // does not, as when a file is shown without a current document.
    c.fileHasURL = file && file->url().has_value();
    c.hasGitStateForCurrentFile = state->services().hasGitStateForCurrentFile();
    c.hasUncommittedChanges = state->services().currentFileHasUncommittedChanges();
    return c;
}

} // namespace penvarro::app
