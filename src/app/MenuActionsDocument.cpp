// The document and editing commands: find, sidebar, revert, insert image, print, PDF export,
// undo and redo, and the facts menu validation reads.
#include "app/MenuActions.h"

#include <filesystem>

#include "documents/AlertPresenter.h"
#include "documents/DocumentController.h"
#include "documents/PenvarroDocument.h"
#include "editing/FindBarState.h"
#include "model/AppearanceSettings.h"
#include "platform/Log.h"
#include "platform/TelemetryCapture.h"
#include "state/AppState.h"
#include "state/WindowRegistryQuerying.h"
#include "state/WindowState.h"
#include "state/WindowStateOwner.h"

namespace penvarro::app {

namespace {

// False when the window has no file, so callers need no test of their own first.
bool opensIn(const state::WindowState& state, model::FileOpenability openability) {
    const auto& file = state.file();
    return file && file->openability() == openability;
}

} // namespace

void MenuActions::toggleSidebar() {
    if (auto window = currentWindow()) ports_.toggleSidebar(*window);
    platform::captureTelemetry("view.sidebar_toggled");
}

void MenuActions::showFind() {
    auto window = currentWindow();
    if (!window) return;
    const auto& state = *window->windowState();
    // Text files and PDFs can be searched. With another kind of file, or none, the command ends
    // here and leaves the find mode as it is.
    if (opensIn(state, model::FileOpenability::textEditor) || opensIn(state, model::FileOpenability::pdfViewer)) {
        toggleFindMode(editing::FindMode::find);
    }
}

void MenuActions::showFindReplace() {
    auto window = currentWindow();
    if (!window) return;
    const auto& state = *window->windowState();
    // Stricter than toggleFindMode(), which would turn the request into Find: from here a PDF or
    // an HTML preview gets nothing.
    if (opensIn(state, model::FileOpenability::textEditor) && !state.isHTMLPreviewActive()) {
        toggleFindMode(editing::FindMode::replace);
    }
}

// From hidden, a find request opens the bar and a second one hides it. From find, a replace
// request switches the mode without closing the bar, and a second one hides it.
void MenuActions::toggleFindMode(editing::FindMode requested) {
    using editing::FindMode;
    auto window = currentWindow();
    if (!window) return;
    auto state = window->windowState();
    if (requested == FindMode::replace) {
        // Replace needs text in the editor; anything else gets Find.
        if (!opensIn(*state, model::FileOpenability::textEditor) || state->isHTMLPreviewActive()) {
            // Done before the comparison below, so Replace over a PDF whose bar is already in find
            // mode counts as the same command again and closes the bar.
            requested = FindMode::find;
        }
    }
    if (state->findMode() != requested) {
        state->setFindMode(requested);
    } else if (requested != FindMode::hidden) {
        // The same command again closes the bar.
        state->setFindMode(FindMode::hidden);
    }
    // The mode sent is the one left after the fallback to Find, and the visibility is read back
    // after the change.
    platform::captureTelemetry("find.mode_toggled", {{"mode", requested == FindMode::find ? "find" : "replace"},
                                                     {"visible", state->findMode() != FindMode::hidden}});
}

void MenuActions::useSelectionForFind() {
    auto window = currentWindow();
    if (!window) return;
    auto state = window->windowState();
    // The find mode is read but not changed here; the bar's state is told whether the bar is
    // showing and does the rest.
    const bool shown = state->findMode() != editing::FindMode::hidden;
    if (const auto& find = state->findBarState()) find->useSelectionForFind(shown);
}

void MenuActions::revertToSaved() {
    auto window = currentWindow();
    if (!window) return;
    auto controller = window->windowState()->documentController();
    auto document = controller ? controller->currentDocument() : nullptr;
    // A document without a file has no saved version to return to, so the question is not asked.
    if (!document || !document->hasFileURL()) return;
    std::weak_ptr<MenuActions> weak = weak_from_this();
    // The task holds the document and the window, so both last through a long wait at the alert.
    // This object is held weakly until the task runs; `self` then keeps it alive until the revert
    // has finished.
    platform::detach([weak, document, window]() -> platform::Task<void> {
        auto self = weak.lock();
        if (!self) co_return;
        auto work = self->confirmAndRevert(document, window);
        co_await std::move(work);
    });
}

// The parameters are taken by value so that they live in the coroutine's frame across its waits.
platform::Task<void> MenuActions::confirmAndRevert(std::shared_ptr<documents::PenvarroDocument> document,
                                                   Window window) {
    auto alerts = ports_.alerts;
    if (!alerts || !document) co_return;
    // Read before the question, so the file loaded is the one the user was asked about, even if
    // the document's URL changes while the alert is open.
    const platform::FileURL url = document->fileURL();
    const std::string name = url.lastPathComponent();
    documents::Alert question;
    question.style = documents::AlertStyle::warning;
    question.messageText = "Revert to the saved version of “" + name + "”?";
    question.informativeText = "Your changes since the last save will be lost.";
    question.buttons = {"Revert", "Cancel"};
    question.window = std::dynamic_pointer_cast<platform::DocumentWindowController>(window);
    const int answer = co_await alerts->present(question);
    // The order of the buttons matters: "Revert" comes first and so answers as alertFirstButton.
    // Any other answer leaves the edits alone.
    if (answer != documents::alertFirstButton) co_return;
    auto reverted = document->revertToContentsOfURL(url);
    if (reverted) co_return;
    // The edits stay; the user hears why the file could not be read.
    documents::Alert failure;
    failure.style = documents::AlertStyle::warning;
    failure.messageText = "“" + name + "” could not be reverted.";
    failure.informativeText = reverted.error().description();
    failure.buttons = {"OK"};
    failure.window = question.window;
    co_await alerts->present(failure);
}

void MenuActions::insertImage() {
    auto window = currentWindow();
    if (!window) return;
    auto state = window->windowState();
    if (state->isHTMLPreviewActive()) return;
    const auto& file = state->file();
    // Tested before the chooser opens, so the user is not asked for pictures that have no file or
    // live editor to go to.
    if (!file || !file->url() || !ports_.liveEditor(*window) || !ports_.chooseImages) return;
    auto choose = ports_.chooseImages;
    auto insert = ports_.insertImages;
    std::weak_ptr<state::WindowStateOwner> weakWindow = window;
    // Copies of the two ports are captured instead of this object, so the task does not depend on
    // its life. The window is held weakly: if it is gone when the chooser returns, the chosen
    // images are dropped.
    platform::detach([choose, insert, weakWindow]() -> platform::Task<void> {
        auto chosen = co_await choose();
        auto window = weakWindow.lock();
        if (chosen.empty() || !window || !insert) co_return;
        insert(*window, chosen);
    });
}

void MenuActions::printDocument() {
    auto window = currentWindow();
    if (!window || window->windowState()->isHTMLPreviewActive()) return;
    if (!ports_.liveEditor(*window)) return;
    ports_.print(*window);
}

// Only the last extension is replaced: "/notes/plan.v2.md" gives "plan.v2.pdf". A path ending in a
// slash has an empty stem and falls back to "Untitled.pdf", as does a document without a file.
std::string MenuActions::proposedPDFName(const state::WindowStateOwner& window) {
    const auto& state = window.windowState();
    std::string base = "Untitled";
    if (state && state->hasBuiltDocumentController()) {
        const auto& document = state->documentController()->currentDocument();
        if (document && document->hasFileURL()) {
            base = std::filesystem::path(document->fileURL().path()).stem().string();
            if (base.empty()) base = "Untitled";
        }
    }
    return base + ".pdf";
}

void MenuActions::exportPDF() {
    auto window = currentWindow();
    if (!window || window->windowState()->isHTMLPreviewActive()) return;
    auto editor = ports_.liveEditor(*window);
    if (!editor || !ports_.chooseExportDestination) return;
    const std::string name = proposedPDFName(*window);
    auto choose = ports_.chooseExportDestination;
    std::weak_ptr<MenuActions> weak = weak_from_this();
    // Unlike insertImage(), this holds the editor and the window strongly, since the export needs
    // the page after the chooser has closed. No destination ends the task without an export.
    platform::detach([weak, choose, name, editor, window]() -> platform::Task<void> {
        auto destination = co_await choose(name);
        auto self = weak.lock();
        if (!destination || !self) co_return;
        auto work = self->runPDFExport(editor, *destination, window);
        co_await std::move(work);
    });
}

// Undo and redo share one port, told apart by its flag: false here, true for redo. Finding what to
// undo is left to the port.
void MenuActions::undo() {
    ports_.performUndo(false);
}

void MenuActions::redo() {
    ports_.performUndo(true);
}

MenuValidationContext MenuActions::validationContext() {
    MenuValidationContext c;
    auto& settings = appearance();
    c.isReadingModeEnabled = settings.readingMode();
    c.isFullWidthEnabled = settings.fullWidth();
    c.diffViewStyle = settings.diffViewStyle();
    if (ports_.appState) {
        c.isSourceModeEnabled = ports_.appState->isSourceModeEnabled();
        c.isGitDiffEnabled = ports_.appState->isGitDiffEnabled();
        c.hasClosedTabs = !ports_.appState->closedTabURLs().empty();
    }
    // The window list is read so that a window closing brings a new pass.
    if (ports_.registry) (void)ports_.registry->controllers();
    auto window = currentWindow();
    // The facts below describe a window; returning here leaves them at their defaults.
    if (!window) return c;
    auto state = window->windowState();
    c.hasDocumentWindow = true;
    const auto& controller = state->documentController();
    const auto& document = controller ? controller->currentDocument() : nullptr;
    c.hasDocument = document != nullptr;
    c.documentHasFileURL = document && document->hasFileURL();
    c.isDocumentEdited = document && document->isDocumentEdited();
    c.hasEditorWebView = ports_.liveEditor(*window) != nullptr;
    c.isHTMLPreviewActive = state->isHTMLPreviewActive();
    const auto& file = state->file();
    c.isPDFFile = file && file->openability() == model::FileOpenability::pdfViewer;
    c.editorRenderMode = state->currentEditorRenderMode();
    c.isSoftWrapEnabled = state->editorModeState().softWrap;
    c.isSidebarVisible = state->isSidebarVisible();
    c.isForceEditable = state->forceEditable();
    auto& history = state->navigationHistory();
    c.canNavigateBack = history.canGoBack();
    c.canNavigateForward = history.canGoForward();
    c.fileHasURL = file && file->url().has_value();
    c.hasGitStateForCurrentFile = state->hasGitStateForCurrentFile();
    c.hasUncommittedChanges = state->currentFileHasUncommittedChanges();
    return c;
}

} // namespace penvarro::app
