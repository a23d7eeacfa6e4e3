#pragma once

#include "documents/DocumentWindowPort.h"

namespace penvarro::state {

class WindowState;

// The window state as its document controller sees it. Owned by the window state, which it
// serves; the controller holds it weakly through WindowState::documentWindowPort.
class WindowDocumentPort final : public documents::DocumentWindowPort {
public:
    explicit WindowDocumentPort(WindowState& state) : state_(state) {}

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
    WindowState& state_;
};

} // namespace penvarro::state
