#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "documents/DocumentController.h"
#include "editor/EditorValueTypes.h"
#include "model/FileItem.h"
#include "model/NavigationHistory.h"
#include "platform/DocumentFramework.h"
#include "platform/FileURL.h"
#include "platform/Observation.h"
#include "state/WindowPartHandles.h"
#include "state/WindowStateContext.h"

namespace penvarro::editor {
class EditorWebView;
} // namespace penvarro::editor

namespace penvarro::state {

class WindowCompareState;
class WindowDocumentPort;
class WindowFileOperationsBridge;
class WindowFindState;
class WindowHTMLState;
class WindowNamingSession;
class WindowServices;
class WindowSidebar;

// The file item for `url`: standardised, id = its absolute string, classified.
model::FileItem fileItemForURL(const platform::FileURL& url);

// One document window's observable hub: the file it shows, what its editor page reports and
// the document controller that keeps the file's document; and, as parts it owns for the life
// of the window, the compare bookkeeping, the find bar, the HTML code/preview switch, the
// naming session of a new document, the sidebar and the window's other services, each built
// on first use. Main thread only; always held by shared_ptr (the closures it hands to its
// services hold it weakly).
//
// Writes of observed fields notify only on a real change. `file` is special: an item equal by
// id and URL is stored silently, a change in place always notifies, and after every store
// fileDidChange runs before observers hear of it.
class WindowState : public std::enable_shared_from_this<WindowState>,
                    public WindowShownFile,
                    public WindowDocumentControllerSource {
public:
    using FileURL = platform::FileURL;

    // A heading to scroll to once `url` is shown.
    struct PendingAnchor {
        FileURL url;
        std::string slug;
    };

    static std::shared_ptr<WindowState> create(WindowStateContext context = {});
    ~WindowState() override;
    WindowState(const WindowState&) = delete;
    WindowState& operator=(const WindowState&) = delete;

    const WindowStateContext& context() const { return context_; }

    // --- The current file ---
    const std::optional<model::FileItem>& file() const override { return file_.get(); }
    // Stores `file`: notifies when it differs by id or URL (nil against a value differs),
    // otherwise stores it silently; then fileDidChange.
    void setFile(std::optional<model::FileItem> file) override;
    // Changes the stored item in place (e.g. its URL after a rename); always notifies.
    void modifyFile(const std::function<void(std::optional<model::FileItem>&)>& change) override;

    // --- What the editor page reports, and how the editor shows the file ---
    const editor::EditorModeState& editorModeState() const { return editorModeState_.get(); }
    void setEditorModeState(const editor::EditorModeState& state) { editorModeState_.setIfChanged(state); }
    bool forceEditable() const { return forceEditable_.get(); }
    void setForceEditable(bool value) override { forceEditable_.setIfChanged(value); }
    // The editor that shows the document; set by the detail pane, cleared when the window turns
    // to a view that is not the text editor. Observable: a read under observation tracking is
    // told when another editor (or none) is set.
    std::weak_ptr<editor::EditorWebView> editorWebView() const override {
        editorPoint_.access();
        return editorWebView_;
    }
    void setEditorWebView(std::weak_ptr<editor::EditorWebView> editor) override {
        const bool same = !editorWebView_.owner_before(editor) && !editor.owner_before(editorWebView_);
        editorWebView_ = std::move(editor);
        if (!same) editorPoint_.didChange();
    }
    // The text editor's mode when the current file is shown in it, else none (reads are observed).
    std::optional<editor::EditorRenderMode> currentEditorRenderMode() const;
    // The current file is a Markdown document (or an untitled one) shown in the text editor,
    // whatever mode the page shows it in (Markdown source mode shows it as code).
    bool showsMarkdownDocument() const;

    // A heading to scroll to once its file is shown (plain).
    std::optional<PendingAnchor> pendingAnchor;
    // The anchor's slug when it belongs to `shownURL`, clearing it; none otherwise.
    std::optional<std::string> takePendingAnchor(const FileURL& shownURL);

    // --- Parts ---
    // The version-compare bookkeeping.
    WindowCompareState& compare() { return *compare_; }
    const WindowCompareState& compare() const { return *compare_; }
    // The find bar's mode and state.
    WindowFindState& find() { return *find_; }
    const WindowFindState& find() const { return *find_; }
    // The HTML code/preview switch.
    WindowHTMLState& html() { return *html_; }
    const WindowHTMLState& html() const { return *html_; }
    // The naming session of a just-created document.
    WindowNamingSession& naming() { return *naming_; }
    const WindowNamingSession& naming() const { return *naming_; }
    // The sidebar controller and the split view's sidebar.
    WindowSidebar& sidebar() { return *sidebar_; }
    // The file operations, the navigation history and the Git services.
    WindowServices& services() { return *services_; }

    // --- The document ---
    // The window's document side (saves, opens and closes its document), built on first use.
    const std::shared_ptr<documents::DocumentController>& documentController() override;
    // Makes `controller` the window's document controller, for a window layer that made its
    // own over its own port: the registry, the file operations and the quit pass then reach
    // that one. Call it before anything asks for the controller.
    void adoptDocumentController(std::shared_ptr<documents::DocumentController> controller);
    // Whether the controller exists (it is not built by asking).
    bool hasBuiltDocumentController() const override { return documentController_ != nullptr; }
    // The window as its document controller sees it (alive as long as the window state).
    std::shared_ptr<documents::DocumentWindowPort> documentWindowPort();
    // Set by the window controller: its title bar, and itself as documents see it (alerts and
    // panels attach to it).
    std::weak_ptr<WindowChrome> chrome;
    std::weak_ptr<platform::DocumentWindowController> windowController;
    // No file, or an untitled document without text (read under the buffer's lock).
    bool isEmptyUntitled();

    // --- Start-up ---
    // Gives a window without a file its first file (a new untitled item without a URL). The
    // window controller then hands the document controller the window's document.
    void seedInitialFile(const std::optional<FileURL>& documentURL);

private:
    explicit WindowState(WindowStateContext context);

    friend struct WindowStateTestAccess;

    const std::optional<model::FileItem>& peekFile() const override { return file_.peek(); }
    std::weak_ptr<editor::EditorWebView> peekEditorWebView() const override { return editorWebView_; }

    void installDocumentControllerHooks();
    void fileDidChange(const std::optional<model::FileItem>& oldValue);
    void resetEditorModeForFile();
    platform::Defaults& defaults() const;

    WindowStateContext context_;

    platform::Observable<std::optional<model::FileItem>> file_;
    platform::Observable<editor::EditorModeState> editorModeState_;
    platform::Observable<bool> forceEditable_{false};
    std::weak_ptr<editor::EditorWebView> editorWebView_;
    platform::ObservationPoint editorPoint_;

    std::unique_ptr<WindowCompareState> compare_;
    std::unique_ptr<WindowFindState> find_;
    std::unique_ptr<WindowHTMLState> html_;
    std::unique_ptr<WindowNamingSession> naming_;

    std::unique_ptr<WindowDocumentPort> documentPort_;
    std::unique_ptr<WindowFileOperationsBridge> fileOperationsBridge_;
    std::shared_ptr<documents::DocumentController> documentController_;
    // Gone first: the Git services and the file operations, then the sidebar, then the
    // document side.
    std::unique_ptr<WindowSidebar> sidebar_;
    std::unique_ptr<WindowServices> services_;
};

} // namespace penvarro::state
