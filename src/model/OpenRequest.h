#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "model/PlannedItem.h"
#include "model/SidebarStateSnapshot.h"
#include "model/WindowControllerHandle.h"
#include "platform/FileURL.h"

namespace penvarro::model {

// The one form in which every way of opening files reaches the window router.
struct OpenRequest {
    enum class Source {
        fileManager,
        cli,
        openRecent,
        openPanel,
        sidebar,
        sidebarNewTab,
        sidebarNewWindow,
        editorLink,
        dragDrop,
        newDocument,
        dockReopen,
        cliActivate,
    };

    enum class Preference { tab, window, replaceCurrent };

    std::vector<platform::FileURL> urls;
    Source source = Source::fileManager;
    Preference preference = Preference::tab;
    // Held weakly: a window that closed before the router runs reads as no anchor.
    std::weak_ptr<WindowControllerHandle> anchorWindow;
    // The command-line companion waits until the opened file is closed.
    bool cliWait = false;
    std::optional<SidebarStateSnapshot> sidebarSnapshot;

    std::shared_ptr<WindowControllerHandle> anchor() const { return anchorWindow.lock(); }
};

// The case name, as log and trace lines write it.
std::string_view caseName(OpenRequest::Source source);
std::string_view caseName(OpenRequest::Preference preference);

} // namespace penvarro::model
