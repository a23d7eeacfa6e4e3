#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/MenuValidation.h"
#include "detail/EditorHostPorts.h"
#include "editing/FindMode.h"
#include "editor/EditorValueTypes.h"
#include "model/OpenRequest.h"
#include "platform/Async.h"
#include "platform/FileURL.h"

namespace penvarro::documents {
class AlertPresenter;
class PenvarroDocument;
} // namespace penvarro::documents

namespace penvarro::git {
class DiffEditing;
}

namespace penvarro::model {
class AppearanceSettings;
}

namespace penvarro::state {
class AppState;
class WindowRegistryQuerying;
class WindowState;
class WindowStateOwner;
} // namespace penvarro::state

namespace penvarro::app {

// The live editor of a document window as the menu commands use it.
class MenuEditorTarget {
public:
    virtual ~MenuEditorTarget() = default;
    // Tells the page to wrap (or stop wrapping) long lines; does not wait for the answer.
    virtual void setSoftWrap(bool enabled) = 0;
    // The editor's diff side (diff layout, re-entering a diff).
    virtual std::shared_ptr<git::DiffEditing> diffEditing() = 0;
    // The document rendered as PDF bytes; throws with a readable message when it fails.
    virtual platform::Task<std::string> exportPDF() = 0;
};

// The application's commands: documents, tabs and windows, opening, the view switches, the
// diff, navigation, find next and previous, PDF export and the auxiliary windows. Every
// command acts on the current document window (the main window, else the key window, when it
// is a document window) or on every window, and does nothing when what it needs is missing.
// Free of the toolkit: the GTK side binds each row of table() to an application action and
// fills the ports with the window layer. Main thread only.
class MenuActions : public detail::ViewCommands, public std::enable_shared_from_this<MenuActions> {
public:
    using Window = std::shared_ptr<state::WindowStateOwner>;

    static constexpr double smallestFontSize = 11.0;
    static constexpr double largestFontSize = 24.0;
    static constexpr double defaultFontSize = 15.0;
    static constexpr double fontSizeStep = 1.0;

    struct Ports {
        // Application-wide state (the switches, closed tabs, pinned folders, behaviour settings).
        state::AppState* appState = nullptr;
        // The appearance record (the application state's when null).
        model::AppearanceSettings* appearance = nullptr;
        // The open document windows.
        const state::WindowRegistryQuerying* registry = nullptr;
        // The current document window, or null.
        std::function<Window()> activeDocumentWindow = [] { return Window(); };
        // The window router's open, queued behind every earlier request.
        std::function<platform::Task<void>(model::OpenRequest)> open;
        // A placeholder window or tab, queued behind every earlier open of the router.
        std::function<platform::Task<void>(model::OpenRequest::Preference, Window anchor)> openPlaceholder;
        // The window's toolbar shows the current state again.
        std::function<void(state::WindowStateOwner&)> refreshToolbar = [](state::WindowStateOwner&) {};
        // Asks the main menu for a validation pass.
        std::function<void()> validateMenus = [] {};
        std::function<void(state::WindowStateOwner&)> goBack = [](state::WindowStateOwner&) {};
        std::function<void(state::WindowStateOwner&)> goForward = [](state::WindowStateOwner&) {};
        // The window's sidebar creates a new empty document in the folder it shows; none when
        // it has no folder or the creation failed.
        std::function<std::optional<platform::FileURL>(state::WindowStateOwner&)> createNewDocumentInSidebar =
            [](state::WindowStateOwner&) { return std::optional<platform::FileURL>(); };
        // The window's live editor, or null.
        std::function<std::shared_ptr<MenuEditorTarget>(state::WindowStateOwner&)> liveEditor =
            [](state::WindowStateOwner&) { return std::shared_ptr<MenuEditorTarget>(); };
        // Shows the window's Git diff again in `mode` (the window's diff service when unset).
        std::function<platform::Task<void>(state::WindowState&, std::shared_ptr<git::DiffEditing>, platform::FileURL,
                                           editor::DiffModeType)>
            reapplyDiffStyle;
        // The open panel: the chosen path, none when cancelled.
        std::function<platform::Task<std::optional<platform::FileURL>>()> chooseFileToOpen;
        // Where failures the user must hear of are shown.
        std::shared_ptr<documents::AlertPresenter> alerts;
        // The window's sidebar shows or hides.
        std::function<void(state::WindowStateOwner&)> toggleSidebar = [](state::WindowStateOwner&) {};
        // The image chooser (several images; empty when cancelled) and where the chosen images go.
        std::function<platform::Task<std::vector<platform::FileURL>>()> chooseImages;
        std::function<void(state::WindowStateOwner&, const std::vector<platform::FileURL>&)> insertImages;
        // The print dialog for the window's editor page.
        std::function<void(state::WindowStateOwner&)> print = [](state::WindowStateOwner&) {};
        // The save chooser of Export as PDF, proposing `name`; none when cancelled.
        std::function<platform::Task<std::optional<platform::FileURL>>(std::string name)> chooseExportDestination;
        // Undo (false) or Redo (true) from the key window: a focused text field, the editor
        // page, then the window's undo manager.
        std::function<void(bool isRedo)> performUndo = [](bool) {};
        // The toolkit's own commands of the menu bar ("about", "cut", "minimize", ...).
        std::function<void(std::string_view command)> toolkitCommand = [](std::string_view) {};
        // A user-initiated update check against the release feed; none while no feed is
        // configured (the command then only logs).
        std::function<void()> checkForUpdates;
        // The auxiliary windows (made on first use, then kept).
        std::function<void()> showSettingsWindow = [] {};
        std::function<void()> showOpenSourceLicensesWindow = [] {};
        std::function<void()> showFeedbackWindow = [] {};
    };

    static std::shared_ptr<MenuActions> create(Ports ports);

    // --- The action table: one row per application action ---
    struct Action {
        std::string_view name; // the application action ("app." + name)
        void (MenuActions::*run)();
    };
    static const std::vector<Action>& table();
    // The row named `name`, or null.
    static const Action* action(std::string_view name);
    // Runs the action named `name`; false when there is none.
    bool activate(std::string_view name);

    // --- The auxiliary windows ---
    void showSettings();
    void showOpenSourceLicenses();
    void showFeedback();
    // "Check for Updates…" and the toolbar's update indicator: the check, or a log line without
    // a release feed.
    void checkForUpdates();

    // --- Documents, tabs and windows ---
    // With the preference of a new document (replaceCurrent in an empty untitled window).
    void newDocumentAction();
    void placeholderNewDocumentAction();
    void requestNewDocument(model::OpenRequest::Preference preference);
    model::OpenRequest::Preference newDocumentPreference();
    void newTabAction();
    void newWindowForTab();
    void newPlaceholderWindowAction();
    void requestPlaceholderWindow(model::OpenRequest::Preference preference);
    void reopenClosedTab();
    // The open panel; a file opens through the router, a folder is shown in the sidebar.
    void openDocument();
    platform::Task<void> runOpenPanel();
    // What the open panel does with its choice (a folder goes to the sidebar).
    void openChosenURL(const platform::FileURL& url);
    void pinToSidebar();
    void showEnclosingFolder();
    // Save and Save As of the current document window (their events are sent in any case).
    void saveDocument();
    void saveDocumentAs();

    // --- View (ViewCommands) ---
    void toggleFullWidth() override;
    void toggleReadingMode() override;
    void toggleSoftWrap() override;
    void increaseFontSize() override;
    void decreaseFontSize() override;
    void resetFontSize() override;
    void refreshAllWindows() override;
    void togglePDFDarkMode();
    void toggleSourceMode();
    void toggleHTMLDisplayMode();

    // --- Diff ---
    void toggleDiff();
    void toggleDiffStyle();
    // Compare with a version: this program has no such command.
    void compareWithVersion() {}

    // --- Document and editing commands ---
    void undo();
    void redo();
    void insertImage();
    void browseVersions() {}
    // Asks "Revert to the saved version of “NAME”?" and re-reads the file; a failed read keeps
    // the edits and says why.
    void revertToSaved();
    platform::Task<void> confirmAndRevert(std::shared_ptr<documents::PenvarroDocument> document, Window window);
    void toggleSidebar();
    void showFind();
    void showFindReplace();
    // Shows, switches or (asked again) hides the current window's find bar.
    void toggleFindMode(editing::FindMode requested);
    void useSelectionForFind();
    void printDocument();
    void exportPDF();
    // "NAME.pdf" from the document's file name, "Untitled.pdf" without one.
    static std::string proposedPDFName(const state::WindowStateOwner& window);
    // The toolkit's commands, by name.
    void about() { ports_.toolkitCommand("about"); }
    void clearRecentDocuments() { ports_.toolkitCommand("clearRecentDocuments"); }
    void cut() { ports_.toolkitCommand("cut"); }
    void copy() { ports_.toolkitCommand("copy"); }
    void paste() { ports_.toolkitCommand("paste"); }
    void selectAll() { ports_.toolkitCommand("selectAll"); }
    void minimize() { ports_.toolkitCommand("minimize"); }
    void zoom() { ports_.toolkitCommand("zoom"); }
    void bringAllToFront() { ports_.toolkitCommand("bringAllToFront"); }
    void mergeAllWindows() { ports_.toolkitCommand("mergeAllWindows"); }
    void moveTabToNewWindow() { ports_.toolkitCommand("moveTabToNewWindow"); }

    // --- Validation ---
    // The facts of the current document window and the application, read under observation.
    MenuValidationContext validationContext();

    // --- Navigation and find ---
    void navigateBack();
    void navigateForward();
    void findNext();
    void findPrevious();

    // --- PDF export ---
    // Writes the editor's document as PDF to `destination` through a temporary file beside it;
    // a failure is logged and shown as an alert naming the file and the reason.
    platform::Task<void> runPDFExport(std::shared_ptr<MenuEditorTarget> editor, platform::FileURL destination,
                                      Window window = nullptr);

    // The font size commands' step: increase gives the smaller of size + 1 and 24, decrease the
    // larger of size − 1 and 11 (a size that is not finite is first pulled to a bound).
    static double steppedFontSize(double size, int direction);

    const Ports& ports() const { return ports_; }
    // What refreshAllWindows asks of the menu (the validation's pass once the menu bar exists).
    void setMenuValidationHook(std::function<void()> hook) { ports_.validateMenus = std::move(hook); }
    // The update check "Check for Updates…" and the toolbar's update indicator start (none: the
    // command only logs).
    void setUpdateCheck(std::function<void()> check) { ports_.checkForUpdates = std::move(check); }

private:
    explicit MenuActions(Ports ports);
    model::AppearanceSettings& appearance() const;
    Window currentWindow() const;
    std::vector<Window> allWindows() const;
    void applyFontSizeStep(int direction);
    void startOpen(model::OpenRequest request);
    void performFindNavigation(bool forward);

    Ports ports_;
};

} // namespace penvarro::app
