#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/EditorAppearance.h"
#include "editor/EditorEvents.h"
#include "editor/EditorImageLoader.h"
#include "editor/EditorSessionStateMachine.h"
#include "editor/EditorValueTypes.h"
#include "platform/Utf16Text.h"
#include "git/DiffEditing.h"
#include "model/FileItem.h"
#include "model/ImageSettings.h"
#include "model/KeyEvent.h"
#include "platform/Async.h"
#include "platform/FileURL.h"

namespace Gtk {
class Widget;
}

namespace penvarro::editor {
class EditorWebView;
}

// What the editor view host needs of the things around it, as small interfaces: the real
// editor web view, the scroll container and the window provide them in the program; headless
// tests provide scripted ones. Main thread only.
namespace penvarro::detail {

class EditorHostContainer;

// The editor's reports, as the host receives them.
using EditorHostListener = editor::EditorEventListener;

// The pooled editor the host loads documents into: the one interface through which the host
// and its session coordinator drive an editor (a real web view in the program, a scripted one
// in tests). Its reports reach the host as EditorEventListener events.
class EditorHostEditor {
public:
    virtual ~EditorHostEditor() = default;

    // --- The session: loads, commits and repairs ---
    // The page has reported ready since its last load.
    virtual bool isEditorReady() const = 0;
    // The page's numbered change chain has no gap in the current epoch.
    virtual bool isChainContinuous() const = 0;
    // The synchronisation epoch of the last successful commit.
    virtual std::int64_t currentEpoch() const = 0;
    // Stores `text` as the editor's synchronised content (the program's copy of the page text).
    virtual void setSyncedContent(const std::string& text) = 0;
    // Announces a new content version.
    virtual void beginContentLoad(std::uint64_t version) = 0;
    // Commits `text` (null is the empty text) under `version`; true when the page took it.
    // Throws on a failed call.
    virtual platform::Task<bool> commitContentLoad(std::shared_ptr<const std::string> text, std::string filename,
                                                   std::uint64_t version, editor::EditorAppearance appearance) = 0;
    // The page's whole text. Throws on a failed call.
    virtual platform::Task<std::string> getEditorText() = 0;
    // Installs the handler the page's next ready report runs.
    virtual void setReadyHandler(std::function<void()> handler) = 0;
    // Loads the editor page again.
    virtual void loadEditorPage() = 0;
    // The page is loaded no more on its own (it failed for good): the editor counts as given up
    // until the next load.
    virtual void giveUpReloading() {}

    // Keeps `listener` (held weakly) told of the editor's reports until the returned handle is
    // dropped.
    virtual std::shared_ptr<void> subscribe(std::weak_ptr<EditorHostListener> listener) = 0;
    // Offered every key press with modifiers before the page gets it (the key already read
    // as on a Latin layout); true when handled. An empty function removes it.
    virtual void setKeyEquivalentHandler(std::function<bool(const model::KeyEvent&)> handler) = 0;

    virtual bool desiredReadOnly() const = 0;
    virtual void setReadOnly(bool readOnly) = 0;
    virtual std::optional<editor::DiffModeType> diffModeType() const = 0;
    virtual void enterDiffMode(const std::string& originalText, const std::string& filename, editor::DiffModeType mode,
                               editor::DiffSource source) = 0;
    virtual void exitDiffMode() = 0;
    // Loads the page again with a fresh automatic retry.
    virtual void reloadEditor() = 0;
    // Holds the scripts of the HTML blocks of the texts committed from now on off, or lets them
    // run again.
    virtual void holdBlockScripts(bool hold) {}

    // Page calls whose failures the host ignores.
    virtual void applyAppearance(const editor::EditorAppearanceValues& values) = 0;
    virtual void setSourceMode(bool enabled) = 0;
    virtual void scrollToHeading(const std::string& slug) = 0;
    // Completes when the page has answered; throws when the call failed.
    virtual platform::Task<void> setBaseline(std::string text) = 0;
    // The document position under a point of the view; throws when the call failed.
    virtual platform::Task<std::optional<std::int64_t>> posAtCoords(double x, double y) = 0;

    // The editor's image loader.
    virtual void setImageDocumentURL(std::optional<platform::FileURL> url) = 0;
    virtual void clearImageCache() = 0;
    virtual void setImageResolver(editor::EditorImageLoader::Resolver resolver) = 0;

    // The editor as the diff service drives it.
    virtual std::shared_ptr<git::DiffEditing> diffEditing() = 0;
    // The real web view behind it; null for a scripted editor.
    virtual std::shared_ptr<editor::EditorWebView> webView() const { return nullptr; }
};

// The pane around the host: what the host tells it of the editor it wired. Each does nothing
// by default.
class EditorHostPane {
public:
    using FailureReason = editor::EditorSessionStateMachine::FailureReason;
    virtual ~EditorHostPane() = default;

    // Once, with the editor taken for the host.
    virtual void editorAcquired(EditorHostEditor& editor) {}
    // The session gave up; the pane shows its failure overlay.
    virtual void editorFailed(FailureReason reason) {}
    // After every successful commit.
    virtual void editorRecovered() {}
    // Once, when the editor is wired: the action that loads the page again.
    virtual void reloadActionAvailable(std::function<void()> reloadAction) {}
    // After every successful commit: what the pane says while the scripts of the text's HTML
    // blocks are held off (why, and when they run again), or none.
    virtual void scriptsHeldChanged(std::optional<std::string> message) {}
    // The container's scroll position changed.
    virtual void scrollPositionChanged(double offset) {}
};

// The document window around the editor: its controller and the parts of its state the host
// reads and writes.
class EditorHostWindow {
public:
    virtual ~EditorHostWindow() = default;
    virtual void refreshToolbar() = 0;
    virtual void focusSidebar() = 0;
    // Closes the window's find bar, the keyboard staying in the text; false when none is open.
    virtual bool closeFindBar() = 0;
    virtual void setEditorModeState(editor::EditorModeState state) = 0;
    // The text editor's mode while the current file is shown in it.
    virtual std::optional<editor::EditorRenderMode> currentEditorRenderMode() const = 0;
    // The window's current file.
    virtual std::optional<model::FileItem> currentFile() const = 0;
};

// The native scroll container that holds the editor: what the host drives of it.
class EditorHostContainer {
public:
    virtual ~EditorHostContainer() = default;

    virtual bool isCodeMode() const = 0;
    virtual void setIsCodeMode(bool codeMode) = 0;
    virtual void updateScrollWheelForwarding() = 0;
    virtual void setNeedsLayout() = 0;
    // Lays out at once what needs it.
    virtual void layoutNow() = 0;
    virtual void updateDiffIndicatorBar() = 0;
    virtual void setDiffIndicatorMarkers(const editor::DiffIndicatorMarkers& markers) = 0;
    // Scrolls to the top of the document (past the top inset).
    virtual void scrollToTop() = 0;
    virtual void layoutDocument(bool syncPageScroll) = 0;
    // Shows `header` above the text (null: none).
    virtual void setDocumentHeader(Gtk::Widget* header, std::optional<double> maxWidth, double height) = 0;
    virtual void setOnScrollPositionChanged(std::function<void(double offset)> callback) = 0;

    virtual void handleContentHeightChanged(double height) = 0;
    virtual void handleWebScrollPositionChanged(double scrollTop) = 0;
    virtual void scrollToContentOffset(double offset) = 0;
    virtual void revealContentRange(double top, double bottom) = 0;

    virtual bool dragAutoScrollActive() const = 0;
    virtual void setDragAutoScrollActive(bool active) = 0;
    virtual void startDragAutoScroll() = 0;
    virtual void stopDragAutoScroll() = 0;

    // The controller of the document window the container is in; null when it is in none.
    virtual std::shared_ptr<EditorHostWindow> windowController() const = 0;
    // The container's widget; null for a scripted one.
    virtual Gtk::Widget* widget() const { return nullptr; }
};

// The View menu's commands, called without a sender.
class ViewCommands {
public:
    virtual ~ViewCommands() = default;
    virtual void toggleReadingMode() = 0;
    virtual void toggleFullWidth() = 0;
    virtual void toggleSoftWrap() = 0;
    virtual void increaseFontSize() = 0;
    virtual void decreaseFontSize() = 0;
    virtual void resetFontSize() = 0;
    // Refreshes every window's toolbar and the main menu.
    virtual void refreshAllWindows() = 0;
};

// The image gestures of the editor.
class EditorImageActions {
public:
    virtual ~EditorImageActions() = default;
    virtual void handleImagePaste(EditorHostEditor& editor, EditorHostContainer& container) = 0;
    virtual void showImageContextMenu(const std::string& imagePath, std::int64_t sourceStart, std::int64_t sourceEnd,
                                      EditorHostEditor& editor, EditorHostContainer& container) = 0;
    // `container` tells which document its window shows when the images are ready.
    virtual void handleImageDrop(std::optional<std::int64_t> position, const std::vector<platform::FileURL>& fileURLs,
                                 const model::ImageSettings::Snapshot& settings, const platform::FileURL& documentURL,
                                 EditorHostEditor& editor, EditorHostContainer& container,
                                 const std::vector<std::string>& webURLs) = 0;
    // Links to dropped files that are not images; done once they are in the text.
    virtual platform::Task<void> handleFileLinkDrop(std::optional<std::int64_t> position,
                                                    const std::vector<platform::FileURL>& fileURLs,
                                                    const platform::FileURL& documentURL, EditorHostEditor& editor,
                                                    EditorHostContainer& container) = 0;
};

// What the host takes from the application.
struct EditorHostServices {
    // An editor for the host's whole life (the program takes it from the editor pool).
    std::function<std::shared_ptr<EditorHostEditor>()> acquireEditor;
    // The container that shows `editor`.
    std::function<std::shared_ptr<EditorHostContainer>(const std::shared_ptr<EditorHostEditor>& editor)> makeContainer;
    // The View menu's commands; null when the program's application is not running (the host
    // then routes no shortcut itself).
    std::shared_ptr<ViewCommands> viewCommands;
    // Runs the first enabled action bound to the key's accelerator; true when one ran.
    std::function<bool(const model::KeyEvent& event)> activateAccelerator;
    // Puts text on the clipboard.
    std::function<void(const std::string& text)> copyToClipboard;
    // Image paste, context menu and drop; null: those gestures are logged and dropped.
    std::shared_ptr<EditorImageActions> imageActions;
    // The image-insertion settings of a drop.
    std::function<model::ImageSettings::Snapshot()> imageSettings;
    // Whether a dropped item is a regular file; called on the background pool, never on the main
    // thread (a slow or network mount). Empty: the disk's answer (a test makes the disk slow).
    std::function<bool(const platform::FileURL& url)> isDroppedFile;
};

} // namespace penvarro::detail
