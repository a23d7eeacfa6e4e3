#pragma once

#include <memory>
#include <optional>
#include <string>

#include "detail/EditorHostPorts.h"
#include "editing/ImageContextMenu.h"
#include "editing/ImageDownload.h"
#include "editing/ImageFlows.h"

namespace Gtk {
class PopoverMenu;
}

namespace penvarro::filetree {
class LocationStore;
}

namespace penvarro::state {
class WindowState;
}

namespace penvarro::detail {

// The editor's image gestures in the program: a pasted clipboard image and images dropped on
// the editor become stored files and references in the document the window shows. Main
// thread only.
class EditorImageActionsGtk : public EditorImageActions {
public:
    struct Options {
        // Where the pins come from (none: the document's folder is all there is).
        std::shared_ptr<filetree::LocationStore> locationStore;
        // Fetches dropped web images (the program's shared one when null).
        std::shared_ptr<editing::ImageDownloader> downloader;
        // The pane's window: its sidebar reveals images, its file service trashes them.
        std::weak_ptr<state::WindowState> window;
        // Moves an image to the Trash (the window's file service when empty).
        editing::TrashFile trash;
    };

    explicit EditorImageActionsGtk(Options options);
    ~EditorImageActionsGtk() override;

    void handleImagePaste(EditorHostEditor& editor, EditorHostContainer& container) override;
    void showImageContextMenu(const std::string& imagePath, std::int64_t sourceStart, std::int64_t sourceEnd,
                              EditorHostEditor& editor, EditorHostContainer& container) override;
    void handleImageDrop(std::optional<std::int64_t> position, const std::vector<platform::FileURL>& fileURLs,
                         const model::ImageSettings::Snapshot& settings, const platform::FileURL& documentURL,
                         EditorHostEditor& editor, EditorHostContainer& container,
                         const std::vector<std::string>& webURLs) override;
    platform::Task<void> handleFileLinkDrop(std::optional<std::int64_t> position,
                                            const std::vector<platform::FileURL>& fileURLs,
                                            const platform::FileURL& documentURL, EditorHostEditor& editor,
                                            EditorHostContainer& container) override;

    // The largest clipboard image a paste reads.
    static constexpr std::size_t maximumPastedBytes = 128u * 1024u * 1024u;

private:
    editing::PinnedFolders pins() const;
    // The flow's target: the editor's page and what the container's window shows.
    std::optional<editing::ImageFlowTarget> targetFor(EditorHostEditor& editor, EditorHostContainer* container,
                                                      std::optional<platform::FileURL> documentURL) const;

    // Builds the menu for one click and opens it at (x, y) of the web view.
    void openImageMenu(editing::ImageMenuContext context, std::shared_ptr<editor::EditorWebView> webView,
                       editing::ImageFlowTarget target, double x, double y);

    Options options_;
    Gtk::PopoverMenu* openMenu_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace penvarro::detail
