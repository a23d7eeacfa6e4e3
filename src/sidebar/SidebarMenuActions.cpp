/*
 * Carries out a chosen menu item by passing its payload to the matching service function. Most
 * kinds hand over the item's URL and are done; creating a document or folder goes on with the URL
 * the service returns, and a rename first turns the URL into a row. The tag colour pick takes its
 * own route: it is a callback built here that does not pass through the payload switch.
 */
#include "sidebar/SidebarMenuActions.h"

#include "editing/FileTagPick.h"
#include "filetree/LocationStore.h"
#include "filetree/SidebarController.h"
#include "platform/Log.h"

namespace penvarro::sidebar {

using Kind = SidebarMenuPayload::Kind;
using Source = model::OpenRequest::Source;
using Preference = model::OpenRequest::Preference;

namespace {

const platform::Logger& sidebarMenuActionsLog() {
    static const platform::Logger log{"com.penvarro.app", "Sidebar"};
    return log;
}

// Calling an empty std::function throws, so the test turns a missing service into a no-op. The
// result is dropped, which is why the services whose answer matters are called directly.
template <class F, class... Args>
void call(const F& f, Args&&... args) {
    if (f) f(std::forward<Args>(args)...);
}

} // namespace

void SidebarMenuActions::perform(const SidebarMenuPayload& payload) const {
    const auto& url = payload.url;
    switch (payload.kind) {
    case Kind::unpinFromSidebar:
        if (payload.pin) call(unpin, *payload.pin);
        break;
    case Kind::newDocument: {
        // Needs both the folder and the service; without either, nothing is created and no
        // follow-up runs.
        if (!payload.parentDirectory || !createNewDocument) break;
        // Creation failures are logged by the file operations.
        if (auto created = createNewDocument(*payload.parentDirectory)) {
            // The creation is announced before the file is opened. A failed creation returns no
            // URL and skips both.
            call(onNewDocumentCreated, *created);
            call(onOpenFile, *created);
        }
        break;
    }
    case Kind::newFolder: {
        if (!payload.parentDirectory || !createNewFolder) break;
        // Goes through renameWhenShown and not beginRename, which needs a row number the new
        // folder may not have yet.
        if (auto created = createNewFolder(*payload.parentDirectory)) call(renameWhenShown, *created);
        break;
    }
    case Kind::showInFileManager: call(showInFileManager, url); break;
    case Kind::pinToSidebar: call(pinFolder, url); break;
    // New tab and new window share one service and differ only in the source and preference they
    // pass.
    case Kind::openInNewTab: call(open, url, Source::sidebarNewTab, Preference::tab); break;
    case Kind::openInNewWindow: call(open, url, Source::sidebarNewWindow, Preference::window); break;
    case Kind::openWithDefaultApp: call(openWithDefaultApp, url); break;
    case Kind::rename: {
        // The row is looked up now: rows may have moved since the menu opened.
        auto row = rowForURL ? rowForURL(url) : std::nullopt;
        if (!row) {
            sidebarMenuActionsLog().info("Rename skipped: {} has no row", platform::priv(url.lastPathComponent()));
            break;
        }
        call(beginRename, *row);
        break;
    }
    // Copy and Trash services take lists, so the single item is wrapped; the batch Trash uses the
    // same trashItems.
    case Kind::copyFile: call(copyFiles, std::vector<FileURL>{url}); break;
    case Kind::moveToTrash: call(trashItems, std::vector<FileURL>{url}); break;
    case Kind::copyPath: call(copyText, url.path()); break;
    }
}

void SidebarMenuActions::performBatchTrash(const std::vector<FileURL>& urls) const {
    if (!urls.empty()) call(trashItems, urls);
}

SidebarMenuActions::TagColorPick SidebarMenuActions::backgroundTagColorPick(
    std::weak_ptr<filetree::SidebarController> controller, std::weak_ptr<filetree::LocationStore> store) {
    // Captures only weak pointers, so a write still running keeps neither object alive. Each is
    // locked on its own: if the controller is gone, the store is still refreshed, and the other
    // way round.
    return [controller, store](int label, const std::set<int>& selected, const std::vector<FileURL>& urls) {
        editing::pickFileTagColorInBackground(label, selected, urls,
                                              [controller, store](const std::vector<FileURL>& written) {
                                                  if (auto c = controller.lock()) c->refreshFileTags(written);
                                                  if (auto s = store.lock())
                                                      s->refreshPinnedLocationFileTags(written, true);
                                              });
    };
}

} // namespace penvarro::sidebar
