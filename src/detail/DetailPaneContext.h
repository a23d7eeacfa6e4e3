#pragma once

#include <functional>
#include <memory>
#include <string>

#include "detail/EditorHostPorts.h"
#include "model/OpenRequest.h"
#include "platform/Async.h"
#include "platform/FileSystemError.h"
#include "platform/FileURL.h"
#include "platform/Result.h"

namespace penvarro::documents {
class DocumentController;
class DocumentEditPort;
} // namespace penvarro::documents
namespace penvarro::editor {
class EditorWebView;
}
namespace penvarro::filetree {
class LocationStore;
}
namespace penvarro::model {
class AppearanceSettings;
class FileItem;
} // namespace penvarro::model
namespace penvarro::state {
class WindowState;
}
namespace penvarro::platform::gtk {
class SystemAppearance;
}

namespace penvarro::detail {

// What the detail pane takes from the application and from the window's document controller.
// Empty members fall back to the program's shared instances or do nothing, so a pane works
// (showing text it cannot save) before every neighbour is wired.
struct DetailPaneContext {
    // The application's appearance settings (AppearanceSettings::shared() when null).
    model::AppearanceSettings* appearance = nullptr;
    // The desktop's light or dark preference (SystemAppearance::shared() when null).
    platform::gtk::SystemAppearance* systemAppearance = nullptr;
    // Whether Markdown source mode is on (read with observation); false when empty.
    std::function<bool()> sourceModeEnabled;
    // The application's pinned folders, handed on to the file actions of the editor's menu.
    std::shared_ptr<filetree::LocationStore> locationStore;

    // The editor view host's services (the editor pool, the scroll container, the View menu).
    EditorHostServices hostServices;
    // The document window the pane is shown in (its controller, held weakly); the program's
    // scroll container reaches it there.
    std::weak_ptr<EditorHostWindow> window;

    // The window's document controller, as the pane uses it:
    // the document the editor loads and edits (held weakly; the editor host hands it every
    // change);
    std::weak_ptr<documents::DocumentEditPort> document;
    // true while the window's file is still being read (observable; false when empty): the
    // editor waits for the text instead of loading the file empty;
    std::function<bool()> isReadingCurrentFile;
    // the editor the pane acquired becomes the controller's (weak) editor;
    std::function<void(const std::shared_ptr<editor::EditorWebView>& view)> setEditorWebView;
    // the editor's text of `file` (unsaved edits included) when the controller's document is
    // that file's and its text has arrived; null otherwise;
    std::function<std::shared_ptr<const std::string>(const model::FileItem& file)> contentForCurrentFile;
    // the controller's current editor, if any;
    std::function<std::shared_ptr<editor::EditorWebView>()> currentEditorWebView;
    // the window's rename of a file (moving without replacing, reporting the relocation and
    // registering undo: the window's file operations); empty: a new document cannot be renamed
    // from its title (the title beeps);
    std::function<platform::Result<void, platform::FileSystemError>(const platform::FileURL& from,
                                                                    const platform::FileURL& to)>
        renameFile;
    // the window controller follows the editor's scroll position (its toolbar hides).
    std::function<void(double scrollTop)> handleEditorScrollTop;

    // The window router's open, for links opened in a new tab or window (nothing when empty),
    // and the window showing a file now (none when empty).
    std::function<platform::Task<void>(model::OpenRequest)> openRequest;
    std::function<std::shared_ptr<state::WindowState>(const platform::FileURL& url)> windowShowing;

    // Runs an application action for the placeholder ("app.placeholderNewDocument",
    // "app.openDocument"); the default activates it through the pane's widget, so the window's
    // and the application's action groups answer.
    std::function<void(const char* actionName)> activateAction;
};

// Points the context's document members at the window's document controller, and its editor
// members at the window that keeps the editor (both held weakly: once they are gone the members
// do nothing and answer "" or none).
void bindDocumentController(DetailPaneContext& context, std::weak_ptr<documents::DocumentController> controller,
                            std::weak_ptr<state::WindowState> window);

// The actions the placeholder's two offers run.
inline constexpr const char* placeholderNewDocumentActionName = "app.placeholderNewDocument";
inline constexpr const char* openDocumentActionName = "app.openDocument";

} // namespace penvarro::detail
