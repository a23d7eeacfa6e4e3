#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "documents/DocumentController.h"
#include "model/NavigationHistory.h"

namespace penvarro::model {
class AppearanceSettings;
class SidebarSettings;
} // namespace penvarro::model

namespace penvarro::filetree {
class WikilinkIndexing;
} // namespace penvarro::filetree

namespace penvarro::git {
class GitServiceRegistry;
}

namespace penvarro::platform {
class Defaults;
class NotificationCenter;
} // namespace penvarro::platform

namespace penvarro::state {

// What a window's lazily built services are made with. The program passes its real services;
// tests build their own. Null pointers mean the program's shared instances.
struct WindowStateContext {
    // What the window's document controller is made with (its documents' services, the Save
    // As panel, the document list).
    documents::DocumentControllerServices documentControllerServices;
    // The rest after the last edit before the document saves by itself.
    std::chrono::milliseconds idleAutosaveDelay = documents::DocumentSavePolicy::defaultIdleAutosaveDelay;
    git::GitServiceRegistry* gitRegistry = nullptr;
    model::AppearanceSettings* appearance = nullptr;
    model::SidebarSettings* sidebarSettings = nullptr;
    // Where "htmlDisplayMode" is read and written, and where its change is posted.
    platform::Defaults* defaults = nullptr;
    platform::NotificationCenter* notificationCenter = nullptr;
    // Folders whose files neither the Git tracker nor the sidebar follow (the machine's
    // temporary folders when unset).
    std::optional<std::vector<std::filesystem::path>> temporaryDirectories;
    // The sidebar's wikilink index (the editing aids' index when unset).
    std::function<std::shared_ptr<filetree::WikilinkIndexing>()> makeWikilinkIndex;
    // Whether a history entry's file still exists (the file system when unset).
    model::NavigationHistory::ExistenceCheck fileExists;
};

} // namespace penvarro::state
