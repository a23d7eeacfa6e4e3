#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "editor/CompareContext.h"
#include "git/StoredVersionHistoryService.h"
#include "platform/Async.h"
#include "platform/FileURL.h"
#include "platform/Observation.h"
#include "state/ActiveCompareHUD.h"
#include "state/WindowPartHandles.h"

namespace penvarro::model {
class AppearanceSettings;
}

namespace penvarro::platform {
class ObservationLoop;
}

namespace penvarro::state {

// A window's version-compare bookkeeping: the compare context of each file, the overlay over
// the editor and the kind of the running compare session; the stored versions of the current
// file; and the version compare itself: the document beside one of its stored versions in the
// editor page's compare view, the picking of another version, Revert and Retry. Part of its
// window state, which owns it. Writes notify only on a real change. Main thread.
class WindowCompareState {
public:
    using CompareContexts = std::unordered_map<platform::FileURL, editor::CompareContext>;

    // The stored versions of one file, newest first.
    struct StoredVersions {
        std::optional<platform::FileURL> url; // whose; none before the first listing
        std::vector<git::VersionEntry> entries;
        friend bool operator==(const StoredVersions&, const StoredVersions&) = default;
    };

    // The version a compare shows, with its text (line breaks as LF).
    struct ComparedVersion {
        editor::CompareContext context;
        std::string text;
    };

    // A document or version of this many bytes is compared inline even where side by side is
    // preferred (two such texts side by side are slow to lay out); the notice says so.
    static constexpr std::size_t largeCompareBytes = 300000;

    // Compares `shown`'s file with the versions its document controller keeps, in the layout
    // `appearance` prefers (the shared settings when null).
    WindowCompareState(WindowShownFile& shown, WindowDocumentControllerSource& documents,
                       model::AppearanceSettings* appearance);
    WindowCompareState(const WindowCompareState&) = delete;
    WindowCompareState& operator=(const WindowCompareState&) = delete;
    ~WindowCompareState();

    const CompareContexts& compareContexts() const { return compareContexts_.get(); }
    void setCompareContexts(CompareContexts contexts) { compareContexts_.setIfChanged(std::move(contexts)); }
    // The current file's compare context (observed); none outside version compare.
    std::optional<editor::CompareContext> currentCompareContext() const;

    const ActiveCompareHUD& activeCompareHUD() const { return activeCompareHUD_.get(); }
    void setActiveCompareHUD(const ActiveCompareHUD& hud) { activeCompareHUD_.setIfChanged(hud); }

    const std::optional<editor::CompareSessionKind>& compareSessionKind() const { return compareSessionKind_.get(); }
    void setCompareSessionKind(std::optional<editor::CompareSessionKind> kind) {
        compareSessionKind_.setIfChanged(kind);
    }

    // Leaves version compare for the window's current file.
    void exitCompareForCurrentFile();

    // --- The current file's stored versions ---
    // Observed; listed in the background (the store is read off the main thread).
    const StoredVersions& storedVersions() const { return storedVersions_.get(); }
    // Whether the current file has a stored version that can be compared (observed).
    bool currentFileHasStoredVersions() const;
    // Lists the current file's versions again in the background.
    void refreshStoredVersions();
    // Keeps the list following the window: another file, a read ending and every save (the
    // document's edited mark going away) list again. Runs until the window state goes.
    void followStoredVersions();

    // --- Version compare ---
    // The current file beside its newest readable stored version (File ▸ Browse All Versions…
    // and Compare with Version…). Nothing for a document without a file or without versions.
    platform::Task<void> openVersionCompare();
    // Compares with `entry` instead (the chip's picker); an unreadable one is marked so and
    // the compare stays as it was.
    platform::Task<void> compareWithVersion(git::VersionEntry entry);
    // Replaces the document's text with the compared version's as one edit the editor can undo
    // and leaves the compare; the document's usual save path (autosave, Save) writes it.
    // Nothing for a read-only document or without a compared version.
    void revertToComparedVersion();
    // Computes the timed-out diff again.
    void retryCompare();
    // The compared version of the current file, while a compare shows it.
    const std::optional<ComparedVersion>& comparedVersion() const { return comparedVersion_; }

    // Another file is shown: compares of other files end, and its versions are listed.
    void fileDidChange();

private:
    // The program's version history, when it is the stored one (none in tests that script it).
    std::shared_ptr<git::StoredVersionHistoryService> versionHistory() const;
    std::optional<platform::FileURL> currentFileURL() const;
    // Shows `version` of the current file in the editor's compare view, in the preferred layout
    // (inline for a large text).
    void showComparedVersion(ComparedVersion version);
    editor::DiffModeType preferredMode() const;
    void markUnavailable(const platform::FileURL& file, const git::VersionEntry& entry);

    WindowShownFile& shown_;
    WindowDocumentControllerSource& documents_;
    model::AppearanceSettings* appearance_;
    // Work that finishes later holds this weakly: it ends once the compare is gone.
    std::shared_ptr<WindowCompareState*> lifetime_ = std::make_shared<WindowCompareState*>(this);
    platform::Observable<CompareContexts> compareContexts_;
    platform::Observable<ActiveCompareHUD> activeCompareHUD_{ActiveCompareHUD::none()};
    platform::Observable<std::optional<editor::CompareSessionKind>> compareSessionKind_;
    platform::Observable<StoredVersions> storedVersions_;
    std::optional<ComparedVersion> comparedVersion_;
    std::shared_ptr<platform::ObservationLoop> storedVersionsLoop_;
    // Listings and loads overtaken by newer ones are dropped.
    std::uint64_t listingGeneration_ = 0;
    std::uint64_t compareGeneration_ = 0;
};

} // namespace penvarro::state
