#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/DefaultApplicationManaging.h"
#include "cli/FileTypeCategory.h"
#include "platform/Async.h"
#include "platform/Log.h"
#include "platform/Observation.h"

namespace penvarro::cli {

// Which application the desktop opens each of the program's document types with, and making
// the program that application. Types are MIME types; the program is known by its desktop-file
// id. Statuses are worked out in the background and published on the main thread. Main thread
// only; lives as long as the program.
class DefaultEditorService {
public:
    // The installed program's desktop-file id; only this exact id counts as the program.
    static constexpr std::string_view releaseApplicationID = "com.penvarro.app.desktop";

    // One row of a category: the type whose default it shows and claims.
    struct TypeEntry {
        std::string id; // the type, plus "#ext" where one type has two rows in a category
        std::string displayExtension;
        std::string type;
        friend bool operator==(const TypeEntry&, const TypeEntry&) = default;
    };

    // A row with the desktop's answer.
    struct TypeStatus {
        std::string id;
        std::string displayExtension;
        std::string type;
        bool isPenvarro = false;
        std::optional<std::string> currentAppName;
        friend bool operator==(const TypeStatus&, const TypeStatus&) = default;
    };

    struct CategoryStatus {
        FileTypeCategory category = FileTypeCategory::markdown;
        std::vector<TypeStatus> typeStatuses;

        // Rows the program handles.
        int penvarroCount() const;
        // The name that opens most of the other rows; ties go to the first in list order.
        std::optional<std::string> dominantOtherAppName() const;
        friend bool operator==(const CategoryStatus&, const CategoryStatus&) = default;
    };

    // Who gets web content back from an earlier release that took it.
    struct LegacyHTMLRepairPlan {
        std::string browserBundleIdentifier;
        bool repairsHTML = false;
        std::vector<std::string> urlSchemes; // "http", "https", in that order
        friend bool operator==(const LegacyHTMLRepairPlan&, const LegacyHTMLRepairPlan&) = default;
    };

    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit DefaultEditorService(
        std::shared_ptr<DefaultApplicationManaging> manager = std::make_shared<SystemDefaultApplicationManager>(),
        Clock clock = [] { return std::chrono::steady_clock::now(); });
    ~DefaultEditorService();
    DefaultEditorService(const DefaultEditorService&) = delete;
    DefaultEditorService& operator=(const DefaultEditorService&) = delete;

    // One entry per category once a refresh has finished; empty before. Observed.
    const std::vector<CategoryStatus>& statuses() const { return statuses_.get(); }
    // True when some row is not handled by the program; false before the first refresh.
    bool hasUnclaimedTypes() const;
    // Starts a refresh in the background unless `force` is false and one started less than
    // 300 seconds ago. Returns at once.
    void updateState(bool force);
    std::uint64_t refreshGeneration() const { return refreshGeneration_; }
    bool legacyHTMLRepairStarted = false;

    // Makes the program the default for one row's type and the category's companion types.
    platform::Task<void> claimType(std::string type, FileTypeCategory category);
    // For every row of the category the program does not handle, and its companion types.
    platform::Task<void> claimCategory(FileTypeCategory category);
    // For every category with a row the program does not handle.
    platform::Task<void> claimAll();
    // Gives web content an earlier release took back to the user's browser. Blocking desktop
    // calls run off the main thread.
    platform::Task<void> repairLegacyHTMLDefaultHijack();

    // The rows of a category; rows of types the MIME database lacks are left out.
    static std::vector<TypeEntry> entries(FileTypeCategory category, DefaultApplicationManaging& manager);
    // Types claimed with a category but never shown.
    static std::vector<std::string> companionTypes(FileTypeCategory category, DefaultApplicationManaging& manager);
    // The desktop's answer for one row.
    static TypeStatus statusOf(const TypeEntry& entry, DefaultApplicationManaging& manager);
    // Every category with its statuses, in order.
    static std::vector<CategoryStatus> currentStatuses(DefaultApplicationManaging& manager);
    // This program or another build of it.
    static bool isOwnIdentifier(std::string_view id);
    // The repair to make from the holders of the browser role, text/html, http and https and
    // an installed fallback browser; none when nothing is to be given back or nobody can take it.
    static std::optional<LegacyHTMLRepairPlan> makeRepairPlan(const std::optional<std::string>& roleHandler,
                                                              const std::optional<std::string>& htmlHandler,
                                                              const std::optional<std::string>& httpHandler,
                                                              const std::optional<std::string>& httpsHandler,
                                                              const std::optional<std::string>& installedFallback);

private:
    platform::Task<bool> releaseInstalled();
    platform::Task<void> claim(std::string type);
    platform::Task<void> claimCompanionTypes(FileTypeCategory category);
    const CategoryStatus* statusOfCategory(FileTypeCategory category) const;

    platform::Observable<std::vector<CategoryStatus>> statuses_;
    std::shared_ptr<DefaultApplicationManaging> manager_;
    Clock clock_;
    std::optional<std::chrono::steady_clock::time_point> lastRefreshAt_; // none: never refreshed
    std::uint64_t refreshGeneration_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace penvarro::cli
