#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "documents/AlertPresenter.h"
#include "editor/CompareContext.h"
#include "editor/EditorValueTypes.h"
#include "git/StoredVersionHistoryService.h"

namespace penvarro::git {

// What the version compare chip shows and does, without widgets. Its owner hands it the
// compare in progress, the stored versions for the picker, whether the document has unsaved
// changes and the session state the editor page last reported, and four actions; the chip only
// presents and asks. Main thread only; always held by shared_ptr (an open revert question
// holds it weakly).
class VersionChipModel : public std::enable_shared_from_this<VersionChipModel> {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // What the first part of the chip's row shows.
    enum class Content {
        picker,   // the version picker, a divider and "Revert"
        progress, // a spinner and "Computing diff…"
        timedOut, // a warning, "Timed out" and "Retry"
    };

    struct Inputs {
        editor::CompareContext context;
        std::vector<VersionEntry> versions;
        bool isDocumentEdited = false;
        std::optional<editor::CompareSessionKind> sessionKind;
        // The document may not be edited (its bytes would not survive a save): no revert.
        bool isReadOnly = false;
    };

    struct Actions {
        std::function<void(const VersionEntry&)> onPickVersion;
        std::function<void()> onRevert;
        std::function<void()> onRetry;
        std::function<void()> onDismiss;
    };

    struct MenuItem {
        std::string title;
        bool isCurrent = false;
        // An unavailable version is listed but cannot be picked.
        bool isAvailable = true;
        friend bool operator==(const MenuItem&, const MenuItem&) = default;
    };

    static constexpr const char* progressText = "Computing diff…";
    static constexpr const char* timedOutText = "Timed out";
    static constexpr const char* retryTitle = "Retry";
    static constexpr const char* revertTitle = "Revert";
    static constexpr const char* exitLabel = "Exit version compare";
    static constexpr const char* unavailableSuffix = " — unavailable";

    // `versions` answers which stored version the compare names; `alerts` asks before a revert
    // throws edits away; `clock` is the current date of the relative label (the system clock
    // when empty).
    static std::shared_ptr<VersionChipModel> create(Inputs inputs, Actions actions,
                                                    std::shared_ptr<StoredVersionHistoryService> versions,
                                                    std::shared_ptr<documents::AlertPresenter> alerts,
                                                    Clock clock = {});

    const Inputs& inputs() const { return inputs_; }
    // New values from the owner; the chip shows them at once.
    void update(Inputs inputs);
    // The window the revert question is attached to (none: the active window).
    void setAlertWindow(std::shared_ptr<platform::DocumentWindowController> window) {
        alertWindow_ = std::move(window);
    }

    static Content contentFor(const std::optional<editor::CompareSessionKind>& kind);
    Content content() const { return contentFor(inputs_.sessionKind); }

    // "Compare with " and the compared version's date relative to now.
    std::string compareLabelText() const;
    // True when `entry` is the version the compare names. A compare whose version is no longer
    // stored marks no entry.
    bool isCurrentVersion(const VersionEntry& entry) const;
    // One item per version, in the owner's order: the version's date relative to now, then the
    // date itself (with its seconds where two rows would read alike); an unavailable one says so.
    std::vector<MenuItem> menuItems() const;
    // How long until a relative date the chip shows (in its label or its items) reads otherwise
    // (at least 1 ms): the chip tells them again then, so that "8 s ago" moves on while it shows.
    std::chrono::milliseconds untilDatesChange() const;
    // Whether "Revert" may act: the compared version is listed and readable, and the document
    // may be edited.
    bool canRevert() const;

    // The user chose the picker's item at `index` (the current one included); an unavailable
    // version is never picked.
    void pickVersion(std::size_t index);
    // "Revert": at once without unsaved changes, else only after the user confirms; nothing when
    // canRevert is false.
    void requestRevert();
    // True while the revert question is open.
    bool showRevertConfirm() const { return showRevertConfirm_; }
    void retry();
    void exit();

    // The question asked before unsaved changes are discarded.
    static documents::Alert revertAlert();

private:
    VersionChipModel(Inputs inputs, Actions actions, std::shared_ptr<StoredVersionHistoryService> versions,
                     std::shared_ptr<documents::AlertPresenter> alerts, Clock clock);

    Inputs inputs_;
    Actions actions_;
    std::shared_ptr<StoredVersionHistoryService> versions_;
    std::shared_ptr<documents::AlertPresenter> alerts_;
    Clock clock_;
    std::shared_ptr<platform::DocumentWindowController> alertWindow_;
    bool showRevertConfirm_ = false;
};

} // namespace penvarro::git
