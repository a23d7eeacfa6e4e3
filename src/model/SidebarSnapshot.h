#pragma once

#include <variant>

#include "model/UUID.h"
#include "platform/FileURL.h"

namespace penvarro::model {

// What a window's sidebar is to show once its view is loaded.
struct SidebarSnapshot {
    // Browsing a folder with no pinned location selected.
    struct RootWithCurrent {
        platform::FileURL rootDirectory;
        // URL equality as written: a folder URL with a trailing separator is not the same URL
        // as the one without, although both name one folder.
        bool operator==(const RootWithCurrent& other) const {
            return rootDirectory == other.rootDirectory &&
                   rootDirectory.hasDirectoryPath() == other.rootDirectory.hasDirectoryPath();
        }
    };
    // A pinned location's tree; nothing is restored when the pin is gone.
    struct Tree {
        UUID pinID;
        bool operator==(const Tree&) const = default;
    };
    // Nothing particular to restore.
    struct Root {
        bool operator==(const Root&) const = default;
    };
    using State = std::variant<RootWithCurrent, Tree, Root>;

    State state;

    static SidebarSnapshot root() { return {Root{}}; }

    bool operator==(const SidebarSnapshot&) const = default;
};

} // namespace penvarro::model
