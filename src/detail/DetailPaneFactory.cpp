#include "detail/DetailPaneFactory.h"

#include "detail/DetailContentView.h"
#include "detail/EditorHostApplication.h"
#include "state/AppState.h"

namespace penvarro::detail {

DetailContentView* makeDetailPane(const std::shared_ptr<state::WindowState>& window, state::AppState& app,
                                  DetailPaneContext base) {
    if (!base.appearance) base.appearance = &app.appearance();
    if (!base.sourceModeEnabled) base.sourceModeEnabled = [&app] { return app.isSourceModeEnabled(); };
    if (!base.locationStore) base.locationStore = app.locationStore();
    if (!base.hostServices.acquireEditor || !base.hostServices.makeContainer) {
        auto services = EditorHostApplication::services();
        if (!base.hostServices.acquireEditor) base.hostServices.acquireEditor = services.acquireEditor;
        if (!base.hostServices.makeContainer) base.hostServices.makeContainer = services.makeContainer;
        if (!base.hostServices.activateAccelerator) base.hostServices.activateAccelerator = services.activateAccelerator;
        if (!base.hostServices.copyToPasteboard) base.hostServices.copyToPasteboard = services.copyToPasteboard;
        if (!base.hostServices.imageSettings) base.hostServices.imageSettings = services.imageSettings;
        if (!base.hostServices.viewCommands) base.hostServices.viewCommands = services.viewCommands;
    }
    return Gtk::make_managed<DetailContentView>(window, std::move(base));
}

} // namespace penvarro::detail
