/*
 * Repacks a window's image drop as a target (where the images go) and a request (which images,
 * under which settings), then waits for the image flow to finish; a drop without an editor is
 * ignored.
 */
#include "app/WindowImageInsertion.h"

#include "editing/ImageDownload.h"
#include "editing/ImageFlows.h"
#include "filetree/LocationStore.h"

namespace penvarro::app {

platform::Task<void> insertWindowImageDrop(windows::WindowImageDrop drop) {
    if (!drop.editor) co_return;
    editing::ImageFlowTarget target;
    target.editor = editing::makeWebViewImageFlowEditor(drop.editor);
    target.documentURL = drop.documentURL;
    // Without a location store the target keeps its default pins.
    if (drop.locationStore) target.pins = editing::pinnedFolderPaths(drop.locationStore->pinnedLocations());
    target.currentDocument = drop.currentDocument;
    editing::ImageDropRequest request;
    request.localURLs = std::move(drop.localImages);
    request.webURLs = std::move(drop.remoteImages);
    request.settings = drop.settings;
    auto work = editing::handleImageDrop(std::move(request), std::move(target), editing::sharedImageDownloader());
    co_await std::move(work);
}

} // namespace penvarro::app
