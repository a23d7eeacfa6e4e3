#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "model/SidebarStateSnapshot.h"
#include "model/WindowControllerHandle.h"
#include "platform/FileURL.h"

namespace penvarro::model {

// The one form in which every way of opening files reaches the window router.
struct OpenRequest {
    enum class Source {
        finder,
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
    Source source = Source::finder;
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

// One step of the router's plan.
struct PlannedItem {
    struct Action {
        enum class Kind { activateExisting, openAsTab, replaceAnchor, openStandaloneWindow };
        Kind kind = Kind::openStandaloneWindow;
        // The window already showing the file (activateExisting only).
        std::shared_ptr<WindowControllerHandle> window;

        static Action activateExisting(std::shared_ptr<WindowControllerHandle> window) { return {Kind::activateExisting, std::move(window)}; }
        static Action openAsTab() { return {Kind::openAsTab, nullptr}; }
        static Action replaceAnchor() { return {Kind::replaceAnchor, nullptr}; }
        static Action openStandaloneWindow() { return {Kind::openStandaloneWindow, nullptr}; }
    };

    // Absent for a new untitled document.
    std::optional<platform::FileURL> url;
    Action action;
    bool startsNewDocumentNamingSession = false;
};

// The case name the router writes into its plan log.
std::string_view caseName(PlannedItem::Action::Kind kind);

} // namespace penvarro::model
