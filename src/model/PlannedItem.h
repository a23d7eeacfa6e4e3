#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "model/WindowControllerHandle.h"
#include "platform/FileURL.h"

namespace penvarro::model {

// One step of the router's plan.
struct PlannedItem {
    struct Action {
        enum class Kind { activateExisting, openAsTab, replaceAnchor, openStandaloneWindow };
        Kind kind = Kind::openStandaloneWindow;
        // The window already showing the file (activateExisting only).
        std::shared_ptr<WindowControllerHandle> window;

        static Action activateExisting(std::shared_ptr<WindowControllerHandle> window) {
            return {Kind::activateExisting, std::move(window)};
        }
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
