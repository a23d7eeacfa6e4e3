#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "filetree/FileOperationService.h"
#include "filetree/LiveFileTreeLoader.h"
#include "filetree/LocationStore.h"
#include "filetree/SidebarController.h"
#include "model/SidebarSettings.h"
#include "platform/Defaults.h"
#include "sidebar/SidebarRootDataSource.h"
#include "TestSupport.h"

namespace penvarro::test {

// A root data source over a real store, controller and file-operation service, in a temp
// folder with its own defaults.
struct SidebarRootFixture {
    TempDir dir;
    platform::Defaults defaults{dir / "defaults.json"};
    model::SidebarSettings settings{defaults};
    std::shared_ptr<filetree::LocationStore> store;
    std::shared_ptr<filetree::SidebarController> controller;
    std::shared_ptr<filetree::FileOperationService> service;
    std::shared_ptr<sidebar::SidebarRootDataSource> source;

    // `fileLook`: how the items file operations add are looked at (the disk's answer unless given).
    explicit SidebarRootFixture(
        std::function<filetree::FileNodeSnapshot(const platform::FileURL&, bool)> fileLook = nullptr) {
        settings.setShowHiddenFiles(false);
        settings.setShowUnopenableFiles(true);
        filetree::LocationStore::Options options;
        options.defaults = &defaults;
        options.watchFolders = false;
        store = filetree::LocationStore::create(std::move(options));
        controller = filetree::SidebarController::make({nullptr, std::make_shared<filetree::LiveFileTreeLoader>(),
                                                        nullptr, nullptr, &defaults, &settings, std::nullopt,
                                                        std::move(fileLook)});
        service = filetree::FileOperationService::make(controller, nullptr);
        source = sidebar::SidebarRootDataSource::create(store, controller, service, defaults);
    }
    ~SidebarRootFixture() {
        source.reset();
        service.reset();
        controller->tearDown();
        runMainLoopUntil([&] { return controller.use_count() == 1; });
    }

    platform::FileURL folder(const std::string& relative) const {
        std::filesystem::create_directories(dir / relative);
        return platform::FileURL(dir / relative, true);
    }
    // Pins the folders (made if missing) as a drop onto "Pinned Locations" does.
    void pin(const std::vector<std::string>& names) {
        std::vector<platform::FileURL> urls;
        for (const auto& name : names) urls.push_back(folder(name));
        store->addPinnedLocations(store->makePinnedLocations(urls));
    }
    // Roots the tree at `relative` and waits until the load has installed it.
    bool root(const std::string& relative) {
        auto url = folder(relative);
        auto before = controller->tree().treeVersion();
        controller->setTreeRoot(url, std::nullopt);
        return runMainLoopUntil([&] {
            return controller->tree().treeVersion() > before && controller->fileTreeRoot() &&
                   controller->fileTreeRoot()->url() == url;
        });
    }
};

} // namespace penvarro::test
