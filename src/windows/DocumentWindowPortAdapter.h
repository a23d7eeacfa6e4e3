#pragma once

#include <functional>
#include <memory>

#include "documents/DocumentWindowPort.h"

namespace penvarro::state {
class WindowState;
}

namespace penvarro::windows {

class PenvarroWindowController;

// The document controller's view of one document window: the file and history from the
// window's state, the edited mark and subtitle on the window's page, the window's undo
// manager. Holds the window weakly. Main thread.
class DocumentWindowPortAdapter : public documents::DocumentWindowPort {
public:
    DocumentWindowPortAdapter(std::shared_ptr<state::WindowState> windowState,
                              std::weak_ptr<PenvarroWindowController> controller);

    std::optional<model::FileItem> file() const override;
    void setFile(std::optional<model::FileItem> item) override;
    void setForceEditable(bool value) override;
    void hideFindBar() override;
    void resetFindBar() override;
    model::NavigationHistory& navigationHistory() override;
    bool removeNewFileUndoToken(const platform::FileURL& url) override;
    platform::UndoManager* undoManager() override;
    void setDocumentEdited(bool edited) override;
    void setSubtitle(const std::string& subtitle) override;
    std::shared_ptr<platform::DocumentWindowController> windowController() const override;

private:
    std::shared_ptr<state::WindowState> windowState_;
    std::weak_ptr<PenvarroWindowController> controller_;
};

} // namespace penvarro::windows
