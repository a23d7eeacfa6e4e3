/*
 * Runs the view commands in a common pattern: check that the command applies, flip a value in the
 * appearance settings, the app state or a window's state, then let toolbars and menus catch up.
 * The layout, text size and PDF night mode switches end in refreshAllWindows, which has to come
 * after the new value is stored because the toolbars show the state they find at that moment.
 * Changing the diff style also starts a detached task that shows an open diff again in the new
 * style.
 */
#include "app/ViewMenuActions.h"

#include <algorithm>
#include <cmath>

#include "filetree/LocationStore.h"
#include "filetree/SidebarController.h"
#include "git/DiffService.h"
#include "model/AppearanceSettings.h"
#include "platform/TelemetryCapture.h"
#include "state/AppState.h"
#include "state/WindowHTMLState.h"
#include "state/WindowServices.h"
#include "state/WindowSidebar.h"
#include "state/WindowState.h"
#include "state/WindowStateOwner.h"

namespace penvarro::app {

namespace {

// Gives the telemetry label only; any style other than split reads as "inline".
std::string styleName(model::DiffViewStyle style) {
    return style == model::DiffViewStyle::split ? "split" : "inline";
}

} // namespace

ViewMenuActions::ViewMenuActions(std::shared_ptr<const MenuCommandContext> context, Ports ports)
    : context_(std::move(context)), ports_(std::move(ports)) {}

void ViewMenuActions::refreshAllWindows() {
    // Both ports are called unchecked, so each must hold a callable; the defaults in Ports do
    // nothing. Menus are validated once, after the last toolbar.
    for (const auto& window : context_->allWindows()) ports_.refreshToolbar(*window);
    ports_.validateMenus();
}

void ViewMenuActions::toggleSidebar() {
    // Without a current window the menus are still validated and the event is still recorded.
    if (auto window = context_->currentWindow()) ports_.toggleSidebar(*window);
    // The menus name what Toggle Sidebar does next; nothing else they follow need change with it
    // (an action run over the bus moves no focus).
    ports_.validateMenus();
    platform::captureTelemetry("view.sidebar_toggled");
}

// --- Appearance ---

void ViewMenuActions::toggleFullWidth() {
    auto& settings = context_->appearance();
    settings.setFullWidth(!settings.fullWidth());
    refreshAllWindows();
    // The value is read back from the settings after the change, so the event carries the new
    // state.
    platform::captureTelemetry("view.full_width_toggled", {{"enabled", settings.fullWidth()}});
}

void ViewMenuActions::toggleReadingMode() {
    auto& settings = context_->appearance();
    settings.setReadingMode(!settings.readingMode());
    // Reading mode ends every window's exemption from it, also during a naming session.
    for (const auto& window : context_->allWindows()) {
        // Runs whether reading mode was just turned on or off, and before the refresh, so the
        // toolbars already see the exemption gone.
        if (window->windowState()->forceEditable()) window->windowState()->setForceEditable(false);
    }
    refreshAllWindows();
    platform::captureTelemetry("view.reading_mode_toggled", {{"enabled", settings.readingMode()}});
}

double ViewMenuActions::steppedFontSize(double size, int direction) {
    // A size that is not a number is pulled to the nearer bound first (NaN to the smallest).
    if (!std::isfinite(size)) size = size > 0 ? largestFontSize : smallestFontSize;
    // One step, never past a bound; a size already beyond one comes back by one step or to it.
    if (direction > 0) return std::min(size + fontSizeStep, largestFontSize);
    return std::max(size - fontSizeStep, smallestFontSize);
}

void ViewMenuActions::applyFontSizeStep(int direction) {
    auto& settings = context_->appearance();
    const double size = steppedFontSize(settings.editorFontSize(), direction);
    // Saved also when nothing changed; observers hear of a real change only.
    settings.setEditorFontSize(size);
    refreshAllWindows();
    platform::captureTelemetry("view.font_size_changed", {{"size", settings.editorFontSize()}});
}

void ViewMenuActions::increaseFontSize() {
    applyFontSizeStep(+1);
}

void ViewMenuActions::decreaseFontSize() {
    applyFontSizeStep(-1);
}

void ViewMenuActions::resetFontSize() {
    context_->appearance().setEditorFontSize(defaultFontSize);
    refreshAllWindows();
    platform::captureTelemetry("view.font_size_reset");
}

void ViewMenuActions::togglePDFDarkMode() {
    using Preference = model::PDFDarkModePreference;
    auto& settings = context_->appearance();
    // The application default counts as on, so the first command turns night mode off.
    const Preference next = settings.pdfDarkModePreference() == Preference::off ? Preference::on : Preference::off;
    // Only on or off is stored here, so once used, this command does not bring back the
    // application default.
    settings.setPdfDarkModePreference(next);
    refreshAllWindows();
    platform::captureTelemetry("view.pdf_dark_mode_toggled", {{"enabled", next == Preference::on}});
}

// --- The current window's modes ---

void ViewMenuActions::toggleSoftWrap() {
    auto window = context_->currentWindow();
    if (!window) return;
    auto editor = context_->liveEditor(*window);
    if (!editor) return;
    auto state = window->windowState();
    // Soft wrap belongs to the code render mode; in another mode the command leaves state and
    // editor untouched.
    if (state->currentEditorRenderMode() != editor::EditorRenderMode::code) return;
    const bool wrap = !state->editorModeState().softWrap;
    // The wrap goes to two places: the window's state, which the next toggle reads, and the live
    // editor, which is told directly.
    state->setEditorModeState({editor::EditorRenderMode::code, wrap});
    editor->setSoftWrap(wrap);
    refreshAllWindows();
    platform::captureTelemetry("view.soft_wrap_toggled", {{"enabled", wrap}});
}

void ViewMenuActions::toggleSourceMode() {
    auto window = context_->currentWindow();
    auto* appState = context_->appState();
    if (!window || !appState) return;
    if (!window->windowState()->showsMarkdownDocument()) return;
    // The flag is held by the app state; the window only decides whether the command applies, by
    // showing a Markdown document.
    const bool enabled = !appState->isSourceModeEnabled();
    appState->setSourceModeEnabled(enabled);
    platform::captureTelemetry("view.source_mode_toggled", {{"enabled", enabled}});
}

void ViewMenuActions::toggleHTMLDisplayMode() {
    auto window = context_->currentWindow();
    if (!window) return;
    auto state = window->windowState();
    const auto& file = state->file();
    if (!file || !file->isHTML()) return;
    const auto next = state->html().htmlDisplayMode() == model::HTMLDisplayMode::code ? model::HTMLDisplayMode::preview
                                                                                      : model::HTMLDisplayMode::code;
    state->html().switchHTMLDisplayMode(next, true);
    refreshAllWindows();
}

void ViewMenuActions::showEnclosingFolder() {
    auto window = context_->currentWindow();
    auto* appState = context_->appState();
    if (!window || !appState) return;
    const auto pins = appState->locationStore()->pinnedLocations();
    window->windowState()->sidebar().sidebarController()->showEnclosingFolder(pins);
}

// --- Diff ---

void ViewMenuActions::toggleDiff() {
    auto window = context_->currentWindow();
    auto* appState = context_->appState();
    if (!window || !appState) return;
    auto state = window->windowState();
    // These conditions also block switching the diff off: during an HTML preview, or once the file
    // has no uncommitted changes, the flag keeps its value.
    if (state->html().isHTMLPreviewActive() || !state->services().hasGitStateForCurrentFile() ||
        !state->services().currentFileHasUncommittedChanges()) {
        return;
    }
    const bool enabled = !appState->isGitDiffEnabled();
    appState->setGitDiffEnabled(enabled);
    platform::captureTelemetry(
        "diff.toggled",
        {{"source", "git"}, {"enabled", enabled}, {"style", styleName(context_->appearance().diffViewStyle())}});
}

void ViewMenuActions::toggleDiffStyle() {
    // Only an active HTML preview blocks the command. With no window at all the setting still
    // flips, and the steps after the telemetry are skipped.
    if (auto window = context_->currentWindow(); window && window->windowState()->html().isHTMLPreviewActive()) return;
    auto& settings = context_->appearance();
    const auto style = settings.diffViewStyle() == model::DiffViewStyle::split ? model::DiffViewStyle::inline_
                                                                               : model::DiffViewStyle::split;
    settings.setDiffViewStyle(style);
    platform::captureTelemetry("diff.style_changed", {{"style", styleName(style)}});

    // The setting is stored by now; the rest matters only to a diff that is already open in the
    // current window.
    auto window = context_->currentWindow();
    if (!window) return;
    auto editor = context_->liveEditor(*window);
    if (!editor) return;
    auto diffEditing = editor->diffEditing();
    if (!diffEditing) return;
    const auto mode = git::DiffService::modeFor(style);
    const auto shown = diffEditing->diffModeType();
    // An empty value means there is no diff to show again, and an equal mode means it already has
    // the new style.
    if (!shown || *shown == mode) return;
    auto state = window->windowState();
    const auto& file = state->file();
    if (!file || !file->url()) return;
    // A copy, because the task compares it later with whatever file the window shows by then.
    const platform::FileURL url = *file->url();
    // Held weakly so that a waiting task does not keep a closed window's state alive.
    std::weak_ptr<state::WindowState> weakState = state;
    // The port is copied so that the task does not depend on this object still existing.
    auto reapply = ports_.reapplyDiffStyle;
    platform::detach([weakState, diffEditing, url, mode, reapply]() -> platform::Task<void> {
        auto state = weakState.lock();
        if (!state) co_return;
        // The window may show another file by now.
        const auto& current = state->file();
        if (!current || !current->url() || !(*current->url() == url)) co_return;
        // The locked state stays in the coroutine until the work ends, so the reference passed on
        // remains valid across the wait.
        if (reapply) {
            auto work = reapply(*state, diffEditing, url, mode);
            co_await std::move(work);
        } else {
            auto work = state->services().diffService().setDiffStyle(diffEditing, url, mode);
            co_await std::move(work);
        }
    });
}

} // namespace penvarro::app
