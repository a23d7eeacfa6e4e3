/*
 * Carries out the File menu's commands on the current window, which the shared context supplies,
 * and leaves the waiting to detached coroutines. Opening commands fill an OpenRequest and send it
 * through startOpen to the router's port; placeholder windows and tabs have a port of their own.
 * Save and Save As settle the editor page before they write. Print and PDF export both start from
 * the PDF the editor exports. Where a coroutine needs this object, it holds it weakly at first and
 * locks it when the work begins. Failed opens, prints and exports are told to the user through
 * reportFailure.
 */
#include "app/FileMenuActions.h"
#include "app/EditorSettling.h"
#include "editor/EditorWebView.h"

#include <filesystem>
#include <stdexcept>

#include "documents/AlertPresenter.h"
#include "documents/DefaultAtomicDocumentFileReplacer.h"
#include "documents/DocumentController.h"
#include "documents/DocumentPrompts.h"
#include "documents/PenvarroDocument.h"
#include "filetree/LocationStore.h"
#include "filetree/SidebarController.h"
#include "platform/Log.h"
#include "platform/TelemetryCapture.h"
#include "state/AppState.h"
#include "state/WindowCompareState.h"
#include "state/WindowHTMLState.h"
#include "state/WindowSidebar.h"
#include "state/WindowState.h"
#include "state/WindowStateOwner.h"

namespace penvarro::app {

namespace {

const platform::Logger& fileMenuActionsLog() {
    static const platform::Logger log{"com.penvarro", "FileMenuActions"};
    return log;
}

std::string preferenceName(model::OpenRequest::Preference preference) {
    return std::string(model::caseName(preference));
}

} // namespace

// The constructor is private, so objects come from here and are owned by a shared_ptr from the
// start. The commands rely on that: weak_from_this() gives an empty pointer for an object without
// such an owner, and their coroutines would end without doing anything.
std::shared_ptr<FileMenuActions> FileMenuActions::create(std::shared_ptr<const MenuCommandContext> context,
                                                         Ports ports) {
    return std::shared_ptr<FileMenuActions>(new FileMenuActions(std::move(context), std::move(ports)));
}

FileMenuActions::FileMenuActions(std::shared_ptr<const MenuCommandContext> context, Ports ports)
    : context_(std::move(context)), ports_(std::move(ports)) {}

// The coroutine has its own copies of the port and the request and does not use this object, so an
// open under way does not depend on the actions staying alive.
void FileMenuActions::startOpen(model::OpenRequest request) {
    auto open = ports_.open;
    if (!open) return;
    platform::detach([open, request = std::move(request)]() -> platform::Task<void> {
        auto work = open(request);
        co_await std::move(work);
    });
}

// --- New documents, tabs and windows ---

model::OpenRequest::Preference FileMenuActions::newDocumentPreference() const {
    using Preference = model::OpenRequest::Preference;
    // The empty untitled window goes before the user's setting: it is replaced even when documents
    // are to open in new windows. Without an app state the answer is a tab.
    if (auto window = context_->currentWindow(); window && window->windowState()->isEmptyUntitled()) {
        return Preference::replaceCurrent;
    }
    auto* appState = context_->appState();
    const bool newWindow = appState && appState->opensDocumentsInNewWindow();
    return newWindow ? Preference::window : Preference::tab;
}

void FileMenuActions::newDocumentAction() {
    requestNewDocument(newDocumentPreference());
}

// Asks for replaceCurrent whatever the window holds, while newDocumentAction does so only for an
// empty untitled window.
void FileMenuActions::placeholderNewDocumentAction() {
    requestNewDocument(model::OpenRequest::Preference::replaceCurrent);
}

void FileMenuActions::requestNewDocument(model::OpenRequest::Preference preference) {
    // Sent before the window is looked up, so a request made without a window is counted too.
    platform::captureTelemetry("document.new_requested", {{"open_preference", preferenceName(preference)}});
    auto window = context_->currentWindow();
    model::OpenRequest request;
    request.source = model::OpenRequest::Source::newDocument;
    request.preference = preference;
    request.anchorWindow = window;
    if (window) {
        // The sidebar creates its file now, before the request is queued, so the request already
        // names it. The port is called without a test for an empty function: whoever fills Ports
        // must keep its default or supply a real one.
        if (auto created = ports_.createNewDocumentInSidebar(*window)) request.urls = {*created};
    }
    // Without a file from the sidebar the router makes an untitled document.
    startOpen(std::move(request));
}

void FileMenuActions::newTabAction() {
    requestPlaceholderWindow(model::OpenRequest::Preference::tab);
}

// Makes the same request as newTabAction: a tab, not a window.
void FileMenuActions::newWindowForTab() {
    requestPlaceholderWindow(model::OpenRequest::Preference::tab);
}

void FileMenuActions::newPlaceholderWindowAction() {
    requestPlaceholderWindow(model::OpenRequest::Preference::window);
}

void FileMenuActions::requestPlaceholderWindow(model::OpenRequest::Preference preference) {
    platform::captureTelemetry("window.placeholder_requested", {{"open_preference", preferenceName(preference)}});
    auto openPlaceholder = ports_.openPlaceholder;
    if (!openPlaceholder) return;
    // The anchor is held weakly while the job waits in the router's queue.
    std::weak_ptr<state::WindowStateOwner> anchor = context_->currentWindow();
    // A window that is gone when this body runs locks to null, and the placeholder is then
    // requested without an anchor.
    platform::detach([openPlaceholder, preference, anchor]() -> platform::Task<void> {
        auto work = openPlaceholder(preference, anchor.lock());
        co_await std::move(work);
    });
}

// --- Opening ---

void FileMenuActions::reopenClosedTab() {
    auto* appState = context_->appState();
    if (!appState) return;
    auto url = appState->popReopenableClosedTab();
    if (!url) return;
    // Asks for a tab without consulting newDocumentPreference, so neither an empty untitled window
    // nor the new-window setting changes where the document is asked to go. The request is marked
    // as coming from the sidebar.
    model::OpenRequest request;
    request.urls = {*url};
    request.source = model::OpenRequest::Source::sidebar;
    request.preference = model::OpenRequest::Preference::tab;
    request.anchorWindow = context_->currentWindow();
    startOpen(std::move(request));
}

void FileMenuActions::openDocument() {
    if (!ports_.chooseFileToOpen) return;
    // If the actions are gone when the coroutine runs, no panel is shown. Once locked, self keeps
    // them alive until runOpenPanel has ended, which uses members after its waits.
    std::weak_ptr<FileMenuActions> weak = weak_from_this();
    platform::detach([weak]() -> platform::Task<void> {
        auto self = weak.lock();
        if (!self) co_return;
        auto work = self->runOpenPanel();
        co_await std::move(work);
    });
}

// Waits for the chooser, has the choice examined in the background, then either explains why it
// cannot be opened or passes it to openChosenURL. A cancelled panel ends here without a message.
platform::Task<void> FileMenuActions::runOpenPanel() {
    auto choose = ports_.chooseFileToOpen;
    if (!choose) co_return;
    auto chosen = co_await choose();
    if (!chosen) co_return;
    // The choice may be on a slow or network disk: the program goes on while it is looked at.
    struct Look {
        // When this is set, folder stays false and is not used.
        std::optional<std::string> unopenable;
        bool folder = false;
    };
    // Captures copies of the two ports and the URL instead of this, so the background job touches
    // no member of the object.
    auto look = [isFolder = ports_.isFolder, whyUnopenable = ports_.whyUnopenable, url = *chosen] {
        Look seen;
        // A name typed into the chooser may name nothing.
        if (whyUnopenable) seen.unopenable = whyUnopenable(url);
        // Asked only about a path that can be opened, which spares the disk a second look at a bad
        // one. Without an isFolder port the choice counts as a file.
        if (!seen.unopenable) seen.folder = isFolder && isFolder(url);
        return seen;
    };
    auto seen = co_await platform::runInBackground(look);
    if (seen.unopenable) {
        auto telling = tellChoiceUnopenable(*chosen, std::move(*seen.unopenable));
        co_await std::move(telling);
        co_return;
    }
    openChosenURL(*chosen, seen.folder);
}

// The URL is a reference, so the caller must keep it alive until this task ends. runOpenPanel does
// so by awaiting the task while the choice lies in its own frame.
platform::Task<void> FileMenuActions::tellChoiceUnopenable(const platform::FileURL& url, std::string reason) {
    // Logged first, because the reason is moved into the notice below. The file's name is marked
    // private, the reason public.
    fileMenuActionsLog().notice("The chosen {} cannot be opened: {}", platform::priv(url.lastPathComponent()),
                                platform::pub(reason));
    // Null when there is no current window or it is not a DocumentWindowController; the notice is
    // then made without a window.
    auto window = std::dynamic_pointer_cast<platform::DocumentWindowController>(context_->currentWindow());
    co_await reportFailure(
        documents::DocumentPrompts::openFailedNotice(url.lastPathComponent(), std::move(reason), std::move(window)));
}

void FileMenuActions::openChosenURL(const platform::FileURL& url, bool isFolder) {
    if (isFolder) {
        // Looked up only now, so the folder goes to the window that is current after the choice
        // was examined, which need not be the one the panel was opened from.
        auto window = context_->currentWindow();
        auto* appState = context_->appState();
        if (!window || !appState) return;
        const auto pins = appState->locationStore()->pinnedLocations();
        window->windowState()->sidebar().sidebarController()->showFolder(url, pins);
        return;
    }
    // A file.
    model::OpenRequest request;
    request.urls = {url};
    request.source = model::OpenRequest::Source::openPanel;
    // In an empty untitled window the chosen file takes its place; elsewhere the user's setting
    // decides between a window and a tab.
    request.preference = newDocumentPreference();
    request.anchorWindow = context_->currentWindow();
    startOpen(std::move(request));
}

// The path is not examined beforehand as the open panel's choice is; the request goes straight to
// the router.
void FileMenuActions::openRecentDocument(const platform::FileURL& url) {
    model::OpenRequest request;
    request.urls = {url};
    request.source = model::OpenRequest::Source::openRecent;
    request.preference = newDocumentPreference();
    request.anchorWindow = context_->currentWindow();
    startOpen(std::move(request));
}

void FileMenuActions::pinToSidebar() {
    auto* appState = context_->appState();
    if (appState && appState->locationStore()) appState->locationStore()->promptToPinFolder();
}

// --- Save and revert ---

namespace {

// Keys typed right before a save (by key or from the menu) may still be on their way from the
// window's editor page: the save settles the page first, so it has every typed key.
std::vector<std::shared_ptr<editor::WebModuleBridge>> editorPage(const state::WindowStateOwner& window) {
    // Holds one bridge at most. Without a live editor or a bridge the list stays empty, and
    // settling it ends at once, so the save is not held up.
    std::vector<std::shared_ptr<editor::WebModuleBridge>> bridges;
    if (auto editor = window.windowState()->editorWebView().lock(); editor && editor->bridge()) {
        bridges.push_back(editor->bridge());
    }
    return bridges;
}

} // namespace

void FileMenuActions::saveDocument() {
    platform::captureTelemetry("document.save_requested", {{"source", "menu_or_shortcut"}});
    auto window = context_->currentWindow();
    if (!window) return;
    auto controller = window->windowState()->documentController();
    if (!controller) return;
    // The controller and the page are taken when the command is given. If another window becomes
    // current while the page settles, the save still goes to the first one.
    platform::detach([controller, bridges = editorPage(*window)]() -> platform::Task<void> {
        // Uses the default patience of three seconds: a page that stays silent delays the save by
        // about that long, and the save then goes ahead with the text the program holds.
        auto settle = settleEditorPages(bridges);
        co_await std::move(settle);
        auto work = controller->savePolicy()->saveManually();
        co_await std::move(work);
    });
}

void FileMenuActions::saveDocumentAs() {
    platform::captureTelemetry("document.save_as_requested", {{"source", "menu_or_shortcut"}});
    auto window = context_->currentWindow();
    if (!window) return;
    auto state = window->windowState();
    auto controller = state->documentController();
    const auto& file = state->file();
    // Save As also needs the window's file, which saveDocument does not ask for.
    if (!controller || !file) return;
    // The file is copied here, so saveAs gets the one the window had when the command was given,
    // even if that changes while the page settles.
    platform::detach([controller, file = *file, bridges = editorPage(*window)]() -> platform::Task<void> {
        auto settle = settleEditorPages(bridges);
        co_await std::move(settle);
        auto work = controller->savePolicy()->saveAs(file);
        co_await std::move(work);
    });
}

void FileMenuActions::browseVersions() {
    auto window = context_->currentWindow();
    if (!window) return;
    auto state = window->windowState();
    // The compare opens on the state taken above, whichever window is current by the time the
    // coroutine runs.
    platform::detach([state]() -> platform::Task<void> { co_await state->compare().openVersionCompare(); });
}

void FileMenuActions::revertToSaved() {
    auto window = context_->currentWindow();
    if (!window) return;
    auto controller = window->windowState()->documentController();
    auto document = controller ? controller->currentDocument() : nullptr;
    // A document without a file has no saved version to return to. A missing controller ends here
    // too, as it leaves the document null.
    if (!document || !document->hasFileURL()) return;
    std::weak_ptr<FileMenuActions> weak = weak_from_this();
    platform::detach([weak, controller, document, window]() -> platform::Task<void> {
        auto self = weak.lock();
        if (!self) co_return;
        auto work = self->confirmAndRevert(controller, document, window);
        co_await std::move(work);
    });
}

// Asks first, then re-reads the file. The pause on autosaves is a local declared before the
// question, so it is held until the coroutine ends: through the question, the read and a failure
// notice.
platform::Task<void> FileMenuActions::confirmAndRevert(std::shared_ptr<documents::DocumentController> controller,
                                                       std::shared_ptr<documents::PenvarroDocument> document,
                                                       Window window) {
    auto alerts = ports_.alerts;
    if (!alerts || !document) co_return;
    // The question takes the keyboard from the window, which must not save the edits the user
    // is about to throw away (the focus-loss autosave); nor may the read that follows.
    auto autosavesPaused = controller->savePolicy()->pauseAutosaves();
    const platform::FileURL url = document->fileURL();
    const std::string name = url.lastPathComponent();
    const auto question = documents::DocumentPrompts::revertToSavedQuestion(
        name, std::dynamic_pointer_cast<platform::DocumentWindowController>(window));
    const int answer = co_await alerts->present(question);
    // Any answer but the first button keeps the edits. The second test covers a document exchanged
    // while the question was open: if it asked about a.md and b.md is current by the time of the
    // answer, b.md is left alone.
    if (answer != documents::alertFirstButton || document != controller->currentDocument()) co_return;
    auto revert = controller->reading()->revertToSavedFile();
    auto reverted = co_await std::move(revert);
    if (reverted) co_return;
    // The edits stay; the user hears why the file could not be read.
    co_await alerts->present(
        documents::DocumentPrompts::revertFailedNotice(name, reverted.error().description(), question.window));
}

// --- Print and PDF export ---

void FileMenuActions::printDocument() {
    auto window = context_->currentWindow();
    // Does nothing while the HTML preview is active; exportPDF keeps the same rule.
    if (!window || window->windowState()->html().isHTMLPreviewActive()) return;
    auto editor = context_->liveEditor(*window);
    if (!editor || !ports_.printPDF) return;
    // The job takes the document's name, as an exported PDF does.
    auto jobName = proposedPDFName(*window);
    // Cuts the ".pdf" that proposedPDFName puts at the end of each name, so four characters are
    // always there to remove: "notes.pdf" becomes "notes".
    jobName.resize(jobName.size() - 4);
    std::weak_ptr<FileMenuActions> weak = weak_from_this();
    platform::detach([weak, editor, jobName, window]() -> platform::Task<void> {
        auto self = weak.lock();
        if (!self) co_return;
        auto work = self->runPrint(editor, jobName, window);
        co_await std::move(work);
    });
}

platform::Task<void> FileMenuActions::runPrint(std::shared_ptr<MenuEditorTarget> editor, std::string jobName,
                                               Window window) {
    // Carries a failure out of the handlers below. C++ allows no co_await inside a catch block, so
    // the alert has to wait until the try statement is over.
    std::string reason;
    try {
        // The rendered document, paged, as Export as PDF writes it: never the live editor with
        // its markup and caret, cut where its drawn lines end.
        auto exported = co_await editor->exportPDF();
        co_await ports_.printPDF(std::move(exported.bytes), jobName, window);
    } catch (const platform::CancelledError&) {
        // A cancelled print is passed on to the awaiting coroutine and neither logged nor shown as
        // a failure.
        throw;
    } catch (const std::exception& error) {
        reason = error.what();
    }
    if (reason.empty()) co_return;
    fileMenuActionsLog().error("Printing failed: {}", platform::pub(reason));
    co_await reportFailure(documents::DocumentPrompts::printFailedNotice(
        jobName, std::move(reason), std::dynamic_pointer_cast<platform::DocumentWindowController>(window)));
}

// Without an alert presenter nothing is shown; the callers have written the failure to the log
// before they come here.
platform::Task<void> FileMenuActions::reportFailure(documents::Alert notice) {
    auto alerts = ports_.alerts;
    if (!alerts) co_return;
    co_await alerts->present(std::move(notice));
}

namespace {

// The document's file, when it has one.
std::optional<std::filesystem::path> documentPath(const state::WindowStateOwner& window) {
    const auto& state = window.windowState();
    // A window whose controller is not built yet counts as one without a file, so the callers fall
    // back to "Untitled" and to no folder.
    if (!state || !state->hasBuiltDocumentController()) return std::nullopt;
    const auto& document = state->documentController()->currentDocument();
    if (!document || !document->hasFileURL()) return std::nullopt;
    return std::filesystem::path(document->fileURL().path());
}

} // namespace

std::string FileMenuActions::proposedPDFName(const state::WindowStateOwner& window) {
    std::string base = "Untitled";
    if (auto path = documentPath(window)) {
        // Only the last extension goes: "report.v2.md" gives "report.v2" and so "report.v2.pdf".
        base = path->stem().string();
        // The stem is empty for a path without a file name, such as one that ends in a slash.
        if (base.empty()) base = "Untitled";
    }
    return base + ".pdf";
}

std::optional<std::filesystem::path> FileMenuActions::proposedPDFFolder(const state::WindowStateOwner& window) {
    auto path = documentPath(window);
    if (!path) return std::nullopt;
    // For "/home/docs/notes.md" this is "/home/docs".
    return path->parent_path();
}

void FileMenuActions::exportPDF() {
    auto window = context_->currentWindow();
    if (!window || window->windowState()->html().isHTMLPreviewActive()) return;
    auto editor = context_->liveEditor(*window);
    if (!editor || !ports_.chooseExportDestination) return;
    // Name and folder are worked out before the chooser opens, so its proposal belongs to the same
    // document as the editor captured below.
    const std::string name = proposedPDFName(*window);
    const auto folder = proposedPDFFolder(*window);
    auto choose = ports_.chooseExportDestination;
    std::weak_ptr<FileMenuActions> weak = weak_from_this();
    platform::detach([weak, choose, name, folder, editor, window]() -> platform::Task<void> {
        auto destination = co_await choose(name, folder);
        // Locked only after the choice, so an open chooser does not keep the actions alive. If
        // they are gone when it closes, nothing is written.
        auto self = weak.lock();
        if (!destination || !self) co_return;
        auto work = self->runPDFExport(editor, *destination, window);
        co_await std::move(work);
    });
}

// Ends in one of three ways: written whole and silent, written with a notice about the pictures
// left out, or failed with an alert. An empty reason means the file was written.
platform::Task<void> FileMenuActions::runPDFExport(std::shared_ptr<MenuEditorTarget> editor,
                                                   platform::FileURL destination, Window window) {
    std::string reason;
    std::vector<preview::PDFExportLeftOutPicture> leftOut;
    try {
        // Thrown so that a missing editor takes the same way to the log and the alert as a failed
        // export.
        if (!editor) throw std::runtime_error("The document has no editor.");
        auto exported = co_await editor->exportPDF();
        // Through a temporary file beside the target: an existing PDF is never half-written.
        documents::DefaultAtomicDocumentFileReplacer replacer;
        auto written = replacer.replace(exported.bytes, destination, nullptr);
        // The replacer reports a failed write in its result, while a failed export throws; both
        // end up in reason.
        if (!written) reason = written.error().description();
        leftOut = std::move(exported.picturesLeftOut);
    } catch (const platform::CancelledError&) {
        throw;
    } catch (const std::exception& error) {
        reason = error.what();
    }
    // A failed write goes first: pictures left out are told only when there is a file they are
    // missing from.
    if (reason.empty() && !leftOut.empty()) {
        // Written, but not whole: the window says which pictures are missing and why.
        std::vector<std::pair<std::string, std::string>> missing;
        std::string which;
        for (auto& picture : leftOut) {
            // Builds the log text, for example "a.png (not found), b.png (too large)", with each
            // path cut to 200 characters. It must come before the next line, which moves both
            // strings away; the notice gets the paths uncut.
            which += (which.empty() ? "" : ", ") + picture.path.substr(0, 200) + " (" + picture.reason + ")";
            missing.emplace_back(std::move(picture.path), std::move(picture.reason));
        }
        fileMenuActionsLog().notice("PDF export left out {} pictures: {}", missing.size(), platform::pub(which));
        co_await reportFailure(documents::DocumentPrompts::exportLeftOutPicturesNotice(
            destination.lastPathComponent(), missing,
            std::dynamic_pointer_cast<platform::DocumentWindowController>(window)));
        co_return;
    }
    // Reached with an empty reason only when the PDF was written with no pictures left out, which
    // needs no message.
    if (reason.empty()) co_return;
    fileMenuActionsLog().error("PDF export failed: {}", platform::pub(reason));
    co_await reportFailure(documents::DocumentPrompts::exportFailedNotice(
        destination.lastPathComponent(), std::move(reason),
        std::dynamic_pointer_cast<platform::DocumentWindowController>(window)));
}

} // namespace penvarro::app
