/*
 * Assembles the detail pane of a document window for the running program. makeDetailPane takes the
 * caller's context by value, fills its empty slots from AppState, the window's file operations and
 * the editor host's services, and moves the result into the new view. A slot the caller has set is
 * kept, so single parts can be replaced from outside.
 */
#include "detail/DetailPaneFactory.h"

#include <cerrno>

#include "detail/DetailContentView.h"
#include "detail/EditorHostApplication.h"
#include "detail/EditorImageActionsGtk.h"
#include "filetree/FileOperationService.h"
#include "state/AppState.h"
#include "state/WindowServices.h"
#include "state/WindowState.h"

namespace penvarro::detail {

DetailContentView* makeDetailPane(const std::shared_ptr<state::WindowState>& window, state::AppState& app,
                                  DetailPaneContext base) {
    if (!base.appearance) base.appearance = &app.appearance();
    if (!base.sourceModeEnabled) base.sourceModeEnabled = [&app] { return app.isSourceModeEnabled(); };
    if (!base.locationStore) base.locationStore = app.locationStore();
    if (!base.renameFile) {
        // The title's rename is the window's: it moves without replacing, moves the window's
        // document along (the editor keeps its text) and registers the undo step.
        std::weak_ptr<state::WindowState> weakWindow = window;
        base.renameFile =
            [weakWindow](const platform::FileURL& from,
                         const platform::FileURL& to) -> platform::Result<void, platform::FileSystemError> {
            auto strong = weakWindow.lock();
            // A rename asked for after the window has gone moves nothing and reports ECANCELED
            // with the old path.
            if (!strong) return platform::failure(platform::FileSystemError{ECANCELED, "rename", from.path()});
            return strong->services().fileOperationService()->rename(from, to);
        };
    }
    // The program's services are fetched when acquireEditor or makeContainer is missing, and then
    // each empty slot is filled separately. A caller who supplies both must also supply the
    // accelerator, clipboard and image settings it wants, as this block is then skipped.
    // base.window is read here, so it has to be set before the call.
    if (!base.hostServices.acquireEditor || !base.hostServices.makeContainer) {
        auto services = EditorHostApplication::services(base.window);
        if (!base.hostServices.acquireEditor) base.hostServices.acquireEditor = services.acquireEditor;
        if (!base.hostServices.makeContainer) base.hostServices.makeContainer = services.makeContainer;
        if (!base.hostServices.activateAccelerator)
            base.hostServices.activateAccelerator = services.activateAccelerator;
        if (!base.hostServices.copyToClipboard) base.hostServices.copyToClipboard = services.copyToClipboard;
        if (!base.hostServices.imageSettings) base.hostServices.imageSettings = services.imageSettings;
    }
    if (!base.hostServices.imageActions) {
        EditorImageActionsGtk::Options images;
        images.locationStore = app.locationStore();
        images.window = window;
        base.hostServices.imageActions = std::make_shared<EditorImageActionsGtk>(std::move(images));
    }
    // The context is moved last, once every slot has been filled. The container the managed view
    // is added to owns it.
    return Gtk::make_managed<DetailContentView>(window, std::move(base));
}

} // namespace penvarro::detail
