#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "TestSupport.h"
#include "git/StoredVersionHistoryService.h"
#include "platform/VersionStore.h"

namespace penvarro::git::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::FileURL;

// A real store in a temporary folder with a clock the test moves, and the service on it.
struct VersionHistoryEnvironment {
    // What the store's and the service's seams read. They hold it themselves: a listing the
    // test started may still run on the background pool after the environment has gone.
    struct SeamState {
        std::chrono::system_clock::time_point clockNow = std::chrono::sys_days(std::chrono::year(2027) / 3 / 14) + 10h;
        bool failReads = false;
        bool noVolumeKey = false;
    };
    std::shared_ptr<SeamState> seamState = std::make_shared<SeamState>();
    test::TempDir dir;
    fs::path storeFolder = dir / "versions";
    std::chrono::system_clock::time_point& clockNow = seamState->clockNow;
    bool& failReads = seamState->failReads;
    bool& noVolumeKey = seamState->noVolumeKey;
    std::shared_ptr<platform::VersionStore> store;
    std::shared_ptr<StoredVersionHistoryService> service;

    VersionHistoryEnvironment() : VersionHistoryEnvironment(platform::VersionStore::Options()) {}
    explicit VersionHistoryEnvironment(platform::VersionStore::Options options) {
        if (!options.clock) options.clock = [state = seamState] { return state->clockNow; };
        store = std::make_shared<platform::VersionStore>(storeFolder, std::move(options));
        service = makeService(store);
    }

    std::shared_ptr<StoredVersionHistoryService> makeService(std::shared_ptr<platform::VersionStore> on) {
        StoredVersionHistoryService::Seams seams;
        seams.clock = [state = seamState] { return state->clockNow; };
        seams.readFile = [state = seamState](const FileURL& url) -> platform::Result<std::string, int> {
            if (state->failReads) return platform::failure(EACCES);
            std::ifstream in(url.path(), std::ios::binary);
            if (!in) return platform::failure(ENOENT);
            return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        };
        seams.volumeKey = [state = seamState](const FileURL& url) -> std::optional<std::string> {
            if (state->noVolumeKey) return std::nullopt;
            return StoredVersionHistoryService::volumeKey(url);
        };
        return std::make_shared<StoredVersionHistoryService>(std::move(on), std::move(seams));
    }

    // Writes `text` as another program would, with a modification time later than any before,
    // so that a rewrite is always seen as a change.
    FileURL write(const std::string& name, const std::string& text) {
        const fs::path path = dir.write(name, text);
        static long tick = 0;
        struct timespec times[2] = {{1'900'000'000 + ++tick, 0}, {1'900'000'000 + tick, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        return FileURL(path);
    }

    // Makes the store refuse new versions (its content folder becomes a file) or accept them again.
    void refuse(bool on) {
        const fs::path content = storeFolder / "content";
        ASSERT_TRUE(store->isAvailable());
        if (on) {
            fs::rename(content, storeFolder / "content.off");
            std::ofstream(content) << "in the way";
        } else {
            fs::remove(content);
            fs::rename(storeFolder / "content.off", content);
        }
    }

    // The stored texts of `url`, oldest first, read straight from the store.
    std::vector<std::string> storedTexts(const FileURL& url) {
        std::vector<std::string> texts;
        auto listed = store->otherVersions(url.path());
        EXPECT_TRUE(listed);
        if (!listed) return texts;
        for (const auto& version : *listed) texts.push_back(test::readFile(version.contentPath));
        return texts;
    }
};

} // namespace penvarro::git::testing
