#pragma once

#include <memory>

#include "documents/DocumentWindowPort.h"
#include "state/WindowPartHandles.h"

namespace penvarro::state {

class WindowFindState;
class WindowServices;

// The window as its document controller sees it. Owned by the window state, which it serves;
// the controller holds it weakly (the window state hands it out sharing its own lifetime).
class WindowDocumentPort final : public documents::DocumentWindowPort {
public:
    // What it reaches of the window: the shown file and its editor, the find bar, the services,
    // and the title bar and window controller the window controller sets.
    struct Window {
        WindowShownFile& shown;
        WindowFindState& find;
        WindowServices& services;
        const std::weak_ptr<WindowChrome>& chrome;
        const std::weak_ptr<platform::DocumentWindowController>& windowController;
    };
    explicit WindowDocumentPort(Window window) : window_(window) {}

    std::optional<model::FileItem> file() const override;
    // An item with the shown item's id and URL but a new reload token changes the shown item
    // in place (observers are told, the pane reloads); any other item is assigned.
    void setFile(std::optional<model::FileItem> item) override;
    void setForceEditable(bool value) override;
    void holdEditorEdits() override;
    void forgetEditor() override;
    void hideFindBar() override;
    void resetFindBar() override;
    model::NavigationHistory& navigationHistory() override;
    bool removeNewFileUndoToken(const platform::FileURL& url) override;
    platform::UndoManager* undoManager() override;
    void setDocumentEdited(bool edited) override;
    void setSubtitle(const std::string& subtitle) override;
    std::shared_ptr<platform::DocumentWindowController> windowController() const override;

private:
    Window window_;
};

} // namespace penvarro::state
