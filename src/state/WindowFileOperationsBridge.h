#pragma once

#include <vector>

#include "filetree/FileOperationService.h"
#include "state/WindowPartHandles.h"

namespace penvarro::state {

// The window's file operations' way to its document controller: the window state as the
// file operations see it, and the controller behind the two deletion hooks. Owned by the
// window state.
class WindowFileOperationsBridge final : public filetree::FileOperationWindowState,
                                         public filetree::FileOperationDocumentController {
public:
    explicit WindowFileOperationsBridge(WindowDocumentControllerSource& documents) : documents_(documents) {}

    filetree::FileOperationDocumentController& documentController() override { return *this; }

    // The file operations ask before deleting and wait for the answer; the save may ask the
    // user, so it runs to its end on a nested turn of the main loop, as a modal question does.
    platform::Task<bool> saveBeforeSwitch() override;
    void closeCurrentFileIfAffected(const std::vector<platform::FileURL>& urls) override;
    bool currentFileIsAtOrInside(const std::vector<platform::FileURL>& urls) const override;
    void updateDocumentURL(const platform::FileURL& oldURL, const platform::FileURL& newURL) override;
    std::optional<platform::FileURL> currentFileURL() const override;

private:
    WindowDocumentControllerSource& documents_;
};

} // namespace penvarro::state
