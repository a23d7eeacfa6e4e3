#include "app/MenuActions.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "documents/AlertPresenter.h"
#include "documents/DefaultAtomicDocumentFileReplacer.h"
#include "documents/DocumentController.h"
#include "documents/PenvarroDocument.h"
#include "editing/FindBarState.h"
#include "filetree/LocationStore.h"
#include "filetree/SidebarController.h"
#include "git/DiffService.h"
#include "model/AppearanceSettings.h"
#include "platform/Log.h"
#include "platform/TelemetryCapture.h"
#include "state/AppState.h"
#include "state/WindowRegistryQuerying.h"
#include "state/WindowState.h"
#include "state/WindowStateOwner.h"

namespace penvarro::app {

namespace {

const platform::Logger& logger() {
    static const platform::Logger log{"com.penvarro", "AppDelegate"};
    return log;
}

std::string styleName(model::DiffViewStyle style) {
    return style == model::DiffViewStyle::split ? "split" : "inline";
}

std::string preferenceName(model::OpenRequest::Preference preference) {
    return std::string(model::caseName(preference));
}

} // namespace

std::shared_ptr<MenuActions> MenuActions::create(Ports ports) {
    return std::shared_ptr<MenuActions>(new MenuActions(std::move(ports)));
}

MenuActions::MenuActions(Ports ports) : ports_(std::move(ports)) {}

const std::vector<MenuActions::Action>& MenuActions::table() {
    static const std::vector<Action> rows = {
        {"showSettings", &MenuActions::showSettings},
        {"showOpenSourceLicenses", &MenuActions::showOpenSourceLicenses},
        {"showFeedback", &MenuActions::showFeedback},
        {"checkForUpdates", &MenuActions::checkForUpdates},
        {"newDocument", &MenuActions::newDocumentAction},
        {"placeholderNewDocument", &MenuActions::placeholderNewDocumentAction},
        {"newTab", &MenuActions::newTabAction},
        {"newWindowForTab", &MenuActions::newWindowForTab},
        {"newPlaceholderWindow", &MenuActions::newPlaceholderWindowAction},
        {"reopenClosedTab", &MenuActions::reopenClosedTab},
        {"openDocument", &MenuActions::openDocument},
        {"pinToSidebar", &MenuActions::pinToSidebar},
        {"saveDocument", &MenuActions::saveDocument},
        {"saveDocumentAs", &MenuActions::saveDocumentAs},
        {"toggleFullWidth", &MenuActions::toggleFullWidth},
        {"increaseFontSize", &MenuActions::increaseFontSize},
        {"decreaseFontSize", &MenuActions::decreaseFontSize},
        {"resetFontSize", &MenuActions::resetFontSize},
        {"togglePDFDarkMode", &MenuActions::togglePDFDarkMode},
        {"toggleSoftWrap", &MenuActions::toggleSoftWrap},
        {"toggleReadingMode", &MenuActions::toggleReadingMode},
        {"toggleSourceMode", &MenuActions::toggleSourceMode},
        {"changeHTMLDisplayMode", &MenuActions::toggleHTMLDisplayMode},
        {"navigateBack", &MenuActions::navigateBack},
        {"navigateForward", &MenuActions::navigateForward},
        {"toggleDiff", &MenuActions::toggleDiff},
        {"toggleDiffStyle", &MenuActions::toggleDiffStyle},
        {"compareWithVersion", &MenuActions::compareWithVersion},
        {"enclosingFolder", &MenuActions::showEnclosingFolder},
        {"findNext", &MenuActions::findNext},
        {"findPrevious", &MenuActions::findPrevious},
        {"undo", &MenuActions::undo},
        {"redo", &MenuActions::redo},
        {"insertImage", &MenuActions::insertImage},
        {"browseVersions", &MenuActions::browseVersions},
        {"revertToSaved", &MenuActions::revertToSaved},
        {"toggleSidebar", &MenuActions::toggleSidebar},
        {"showFind", &MenuActions::showFind},
        {"showFindReplace", &MenuActions::showFindReplace},
        {"useSelectionForFind", &MenuActions::useSelectionForFind},
        {"printDocument", &MenuActions::printDocument},
        {"exportPDF", &MenuActions::exportPDF},
        {"about", &MenuActions::about},
        {"clearRecentDocuments", &MenuActions::clearRecentDocuments},
        {"cut", &MenuActions::cut},
        {"copy", &MenuActions::copy},
        {"paste", &MenuActions::paste},
        {"selectAll", &MenuActions::selectAll},
        {"minimize", &MenuActions::minimize},
        {"zoom", &MenuActions::zoom},
        {"bringAllToFront", &MenuActions::bringAllToFront},
        {"mergeAllWindows", &MenuActions::mergeAllWindows},
        {"moveTabToNewWindow", &MenuActions::moveTabToNewWindow},
    };
    return rows;
}

const MenuActions::Action* MenuActions::action(std::string_view name) {
    for (const auto& row : table()) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

bool MenuActions::activate(std::string_view name) {
    const Action* row = action(name);
    if (!row) return false;
    (this->*(row->run))();
    return true;
}

model::AppearanceSettings& MenuActions::appearance() const {
    if (ports_.appearance) return *ports_.appearance;
    if (ports_.appState) return ports_.appState->appearance();
    return model::AppearanceSettings::shared();
}

void MenuActions::checkForUpdates() {
    if (!ports_.checkForUpdates) {
        logger().notice("[Updates] No release feed is configured; nothing to check");
        return;
    }
    ports_.checkForUpdates();
}

MenuActions::Window MenuActions::currentWindow() const {
    return ports_.activeDocumentWindow ? ports_.activeDocumentWindow() : nullptr;
}

std::vector<MenuActions::Window> MenuActions::allWindows() const {
    std::vector<Window> windows;
    if (!ports_.registry) return windows;
    for (const auto& [handle, controller] : ports_.registry->controllers()) {
        if (controller) windows.push_back(controller);
    }
    return windows;
}

void MenuActions::startOpen(model::OpenRequest request) {
    auto open = ports_.open;
    if (!open) return;
    platform::detach([open, request = std::move(request)]() -> platform::Task<void> {
        auto work = open(request);
        co_await std::move(work);
    });
}

// --- Auxiliary windows ---

void MenuActions::showSettings() {
    platform::captureTelemetry("settings.opened");
    ports_.showSettingsWindow();
}

void MenuActions::showOpenSourceLicenses() {
    ports_.showOpenSourceLicensesWindow();
}

void MenuActions::showFeedback() {
    platform::captureTelemetry("feedback.opened");
    ports_.showFeedbackWindow();
}

// --- Documents, tabs and windows ---

model::OpenRequest::Preference MenuActions::newDocumentPreference() {
    using Preference = model::OpenRequest::Preference;
    if (auto window = currentWindow(); window && window->windowState()->isEmptyUntitled()) {
        return Preference::replaceCurrent;
    }
    const bool newWindow = ports_.appState && ports_.appState->opensDocumentsInNewWindow();
    return newWindow ? Preference::window : Preference::tab;
}

void MenuActions::newDocumentAction() {
    requestNewDocument(newDocumentPreference());
}

void MenuActions::placeholderNewDocumentAction() {
    requestNewDocument(model::OpenRequest::Preference::replaceCurrent);
}

void MenuActions::requestNewDocument(model::OpenRequest::Preference preference) {
    platform::captureTelemetry("document.new_requested", {{"open_preference", preferenceName(preference)}});
    auto window = currentWindow();
    model::OpenRequest request;
    request.source = model::OpenRequest::Source::newDocument;
    request.preference = preference;
    request.anchorWindow = window;
    if (window) {
        if (auto created = ports_.createNewDocumentInSidebar(*window)) request.urls = {*created};
    }
    // Without a file from the sidebar the router makes an untitled document.
    startOpen(std::move(request));
}

void MenuActions::newTabAction() {
    requestPlaceholderWindow(model::OpenRequest::Preference::tab);
}

void MenuActions::newWindowForTab() {
    requestPlaceholderWindow(model::OpenRequest::Preference::tab);
}

void MenuActions::newPlaceholderWindowAction() {
    requestPlaceholderWindow(model::OpenRequest::Preference::window);
}

void MenuActions::requestPlaceholderWindow(model::OpenRequest::Preference preference) {
    platform::captureTelemetry("window.placeholder_requested", {{"open_preference", preferenceName(preference)}});
    auto openPlaceholder = ports_.openPlaceholder;
    if (!openPlaceholder) return;
    // The anchor is held weakly while the job waits in the router's queue.
    std::weak_ptr<state::WindowStateOwner> anchor = currentWindow();
    platform::detach([openPlaceholder, preference, anchor]() -> platform::Task<void> {
        auto work = openPlaceholder(preference, anchor.lock());
        co_await std::move(work);
    });
}

void MenuActions::reopenClosedTab() {
    if (!ports_.appState) return;
    auto url = ports_.appState->popReopenableClosedTab();
    if (!url) return;
    model::OpenRequest request;
    request.urls = {*url};
    request.source = model::OpenRequest::Source::sidebar;
    request.preference = model::OpenRequest::Preference::tab;
    request.anchorWindow = currentWindow();
    startOpen(std::move(request));
}

void MenuActions::openDocument() {
    if (!ports_.chooseFileToOpen) return;
    std::weak_ptr<MenuActions> weak = weak_from_this();
    platform::detach([weak]() -> platform::Task<void> {
        auto self = weak.lock();
        if (!self) co_return;
        auto work = self->runOpenPanel();
        co_await std::move(work);
    });
}

platform::Task<void> MenuActions::runOpenPanel() {
    auto choose = ports_.chooseFileToOpen;
    if (!choose) co_return;
    auto chosen = co_await choose();
    if (!chosen) co_return;
    openChosenURL(*chosen);
}

void MenuActions::openChosenURL(const platform::FileURL& url) {
    std::error_code error;
    if (std::filesystem::is_directory(url.path(), error)) {
        auto window = currentWindow();
        if (!window || !ports_.appState) return;
        const auto pins = ports_.appState->locationStore()->pinnedLocations();
        window->windowState()->sidebarController()->showFolder(url, pins);
        return;
    }
    // A file, or a path that does not exist (the router reports that one).
    model::OpenRequest request;
    request.urls = {url};
    request.source = model::OpenRequest::Source::openPanel;
    request.preference = newDocumentPreference();
    request.anchorWindow = currentWindow();
    startOpen(std::move(request));
}

void MenuActions::pinToSidebar() {
    if (ports_.appState && ports_.appState->locationStore()) ports_.appState->locationStore()->promptToPinFolder();
}

void MenuActions::showEnclosingFolder() {
    auto window = currentWindow();
    if (!window || !ports_.appState) return;
    const auto pins = ports_.appState->locationStore()->pinnedLocations();
    window->windowState()->sidebarController()->showEnclosingFolder(pins);
}

void MenuActions::saveDocument() {
    platform::captureTelemetry("document.save_requested", {{"source", "menu_or_shortcut"}});
    auto window = currentWindow();
    if (!window) return;
    auto controller = window->windowState()->documentController();
    if (!controller) return;
    platform::detach([controller]() -> platform::Task<void> {
        auto work = controller->saveManually();
        co_await std::move(work);
    });
}

void MenuActions::saveDocumentAs() {
    platform::captureTelemetry("document.save_as_requested", {{"source", "menu_or_shortcut"}});
    auto window = currentWindow();
    if (!window) return;
    auto state = window->windowState();
    auto controller = state->documentController();
    const auto& file = state->file();
    if (!controller || !file) return;
    platform::detach([controller, file = *file]() -> platform::Task<void> {
        auto work = controller->saveAs(file);
        co_await std::move(work);
    });
}

// --- View ---

void MenuActions::refreshAllWindows() {
    for (const auto& window : allWindows()) ports_.refreshToolbar(*window);
    ports_.validateMenus();
}

void MenuActions::toggleFullWidth() {
    auto& settings = appearance();
    settings.setFullWidth(!settings.fullWidth());
    refreshAllWindows();
    platform::captureTelemetry("view.full_width_toggled", {{"enabled", settings.fullWidth()}});
}

void MenuActions::toggleReadingMode() {
    auto& settings = appearance();
    settings.setReadingMode(!settings.readingMode());
    // Reading mode ends every window's exemption from it, also during a naming session.
    for (const auto& window : allWindows()) {
        if (window->windowState()->forceEditable()) window->windowState()->setForceEditable(false);
    }
    refreshAllWindows();
    platform::captureTelemetry("view.reading_mode_toggled", {{"enabled", settings.readingMode()}});
}

double MenuActions::steppedFontSize(double size, int direction) {
    // A size that is not a number is pulled to the nearer bound first (NaN to the smallest).
    if (!std::isfinite(size)) size = size > 0 ? largestFontSize : smallestFontSize;
    // One step, never past a bound; a size already beyond one comes back by one step or to it.
    if (direction > 0) return std::min(size + fontSizeStep, largestFontSize);
    return std::max(size - fontSizeStep, smallestFontSize);
}

void MenuActions::applyFontSizeStep(int direction) {
    auto& settings = appearance();
    const double size = steppedFontSize(settings.editorFontSize(), direction);
    // Saved also when nothing changed; observers hear of a real change only.
    settings.setEditorFontSize(size);
    refreshAllWindows();
    platform::captureTelemetry("view.font_size_changed", {{"size", settings.editorFontSize()}});
}

void MenuActions::increaseFontSize() {
    applyFontSizeStep(+1);
}

void MenuActions::decreaseFontSize() {
    applyFontSizeStep(-1);
}

void MenuActions::resetFontSize() {
    appearance().setEditorFontSize(defaultFontSize);
    refreshAllWindows();
    platform::captureTelemetry("view.font_size_reset");
}

void MenuActions::togglePDFDarkMode() {
    using Preference = model::PDFDarkModePreference;
    auto& settings = appearance();
    // The application default counts as on, so the first command turns night mode off.
    const Preference next = settings.pdfDarkModePreference() == Preference::off ? Preference::on : Preference::off;
    settings.setPdfDarkModePreference(next);
    refreshAllWindows();
    platform::captureTelemetry("view.pdf_dark_mode_toggled", {{"enabled", next == Preference::on}});
}

void MenuActions::toggleSoftWrap() {
    auto window = currentWindow();
    if (!window) return;
    auto editor = ports_.liveEditor(*window);
    if (!editor) return;
    auto state = window->windowState();
    if (state->currentEditorRenderMode() != editor::EditorRenderMode::code) return;
    const bool wrap = !state->editorModeState().softWrap;
    state->setEditorModeState({editor::EditorRenderMode::code, wrap});
    editor->setSoftWrap(wrap);
    refreshAllWindows();
    platform::captureTelemetry("view.soft_wrap_toggled", {{"enabled", wrap}});
}

void MenuActions::toggleSourceMode() {
    auto window = currentWindow();
    if (!window || !ports_.appState) return;
    if (window->windowState()->currentEditorRenderMode() != editor::EditorRenderMode::markdown) return;
    const bool enabled = !ports_.appState->isSourceModeEnabled();
    ports_.appState->setSourceModeEnabled(enabled);
    platform::captureTelemetry("view.source_mode_toggled", {{"enabled", enabled}});
}

void MenuActions::toggleHTMLDisplayMode() {
    auto window = currentWindow();
    if (!window) return;
    auto state = window->windowState();
    const auto& file = state->file();
    if (!file || !file->isHTML()) return;
    const auto next = state->htmlDisplayMode() == model::HTMLDisplayMode::code ? model::HTMLDisplayMode::preview
                                                                               : model::HTMLDisplayMode::code;
    state->switchHTMLDisplayMode(next, true);
    refreshAllWindows();
}

// --- Diff ---

void MenuActions::toggleDiff() {
    auto window = currentWindow();
    if (!window || !ports_.appState) return;
    auto state = window->windowState();
    if (state->isHTMLPreviewActive() || !state->hasGitStateForCurrentFile() ||
        !state->currentFileHasUncommittedChanges()) {
        return;
    }
    const bool enabled = !ports_.appState->isGitDiffEnabled();
    ports_.appState->setGitDiffEnabled(enabled);
    platform::captureTelemetry(
        "diff.toggled", {{"source", "git"}, {"enabled", enabled}, {"style", styleName(appearance().diffViewStyle())}});
}

void MenuActions::toggleDiffStyle() {
    if (auto window = currentWindow(); window && window->windowState()->isHTMLPreviewActive()) return;
    auto& settings = appearance();
    const auto style = settings.diffViewStyle() == model::DiffViewStyle::split ? model::DiffViewStyle::inline_
                                                                               : model::DiffViewStyle::split;
    settings.setDiffViewStyle(style);
    platform::captureTelemetry("diff.style_changed", {{"style", styleName(style)}});

    auto window = currentWindow();
    if (!window) return;
    auto editor = ports_.liveEditor(*window);
    if (!editor) return;
    auto diffEditing = editor->diffEditing();
    if (!diffEditing) return;
    const auto mode = git::DiffService::modeFor(style);
    const auto shown = diffEditing->diffModeType();
    if (!shown || *shown == mode) return;
    auto state = window->windowState();
    const auto& file = state->file();
    if (!file || !file->url()) return;
    const platform::FileURL url = *file->url();
    std::weak_ptr<state::WindowState> weakState = state;
    auto reapply = ports_.reapplyDiffStyle;
    platform::detach([weakState, diffEditing, url, mode, reapply]() -> platform::Task<void> {
        auto state = weakState.lock();
        if (!state) co_return;
        // The window may show another file by now.
        const auto& current = state->file();
        if (!current || !current->url() || !(*current->url() == url)) co_return;
        if (reapply) {
            auto work = reapply(*state, diffEditing, url, mode);
            co_await std::move(work);
        } else {
            auto work = state->diffService().setDiffStyle(diffEditing, url, mode);
            co_await std::move(work);
        }
    });
}

// --- Navigation and find ---

void MenuActions::navigateBack() {
    if (auto window = currentWindow()) ports_.goBack(*window);
}

void MenuActions::navigateForward() {
    if (auto window = currentWindow()) ports_.goForward(*window);
}

void MenuActions::performFindNavigation(bool forward) {
    auto window = currentWindow();
    if (!window) return;
    // Whether the find bar shows does not matter.
    const auto& find = window->windowState()->findBarState();
    if (!find) return;
    if (forward) {
        find->findNext();
    } else {
        find->findPrevious();
    }
}

void MenuActions::findNext() {
    performFindNavigation(true);
}

void MenuActions::findPrevious() {
    performFindNavigation(false);
}

// --- PDF export ---

platform::Task<void> MenuActions::runPDFExport(std::shared_ptr<MenuEditorTarget> editor, platform::FileURL destination,
                                               Window window) {
    std::string reason;
    try {
        if (!editor) throw std::runtime_error("The document has no editor.");
        std::string data = co_await editor->exportPDF();
        // Through a temporary file beside the target: an existing PDF is never half-written.
        documents::DefaultAtomicDocumentFileReplacer replacer;
        auto written = replacer.replace(data, destination, nullptr);
        if (!written) reason = written.error().description();
    } catch (const platform::CancelledError&) {
        throw;
    } catch (const std::exception& error) {
        reason = error.what();
    }
    if (reason.empty()) co_return;
    logger().error("PDF export failed: {}", platform::pub(reason));
    auto alerts = ports_.alerts;
    if (!alerts) co_return;
    documents::Alert alert;
    alert.style = documents::AlertStyle::warning;
    alert.messageText = "The PDF “" + destination.lastPathComponent() + "” could not be exported.";
    alert.informativeText = reason;
    alert.buttons = {"OK"};
    alert.window = std::dynamic_pointer_cast<platform::DocumentWindowController>(window);
    co_await alerts->present(std::move(alert));
}

} // namespace penvarro::app
