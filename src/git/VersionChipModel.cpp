/*
 * Turns the compare state and the stored versions it is given into the texts, menu rows and
 * enabled states of a version picker, and passes the user's choices on to callbacks. The display
 * methods compute their results afresh from inputs_ and the clock on each call, so update()
 * changes what they return next without any cache to reset. Picking, retrying and leaving go
 * straight to their callbacks. Reverting first needs a compared version that is listed and
 * available, and with unsaved edits it also waits for the user's answer in a detached task.
 */
#include "git/VersionChipModel.h"

#include <algorithm>
#include <map>

#include "documents/DocumentPrompts.h"
#include "model/LocalizedDateText.h"
#include "model/RelativeDateText.h"
#include "platform/Log.h"

namespace penvarro::git {

namespace {

const platform::Logger& versionChipModelLog() {
    static const platform::Logger log{"com.penvarro.app", "VersionHistory"};
    return log;
}

} // namespace

std::shared_ptr<VersionChipModel> VersionChipModel::create(Inputs inputs, Actions actions,
                                                           std::shared_ptr<StoredVersionHistoryService> versions,
                                                           std::shared_ptr<documents::AlertPresenter> alerts,
                                                           Clock clock) {
    // Shared ownership is required: requestRevert calls weak_from_this(), which gives an empty
    // pointer for an object no shared_ptr owns, and the answer to its question would then be
    // dropped.
    return std::shared_ptr<VersionChipModel>(new VersionChipModel(
        std::move(inputs), std::move(actions), std::move(versions), std::move(alerts), std::move(clock)));
}

VersionChipModel::VersionChipModel(Inputs inputs, Actions actions,
                                   std::shared_ptr<StoredVersionHistoryService> versions,
                                   std::shared_ptr<documents::AlertPresenter> alerts, Clock clock)
    : inputs_(std::move(inputs)), actions_(std::move(actions)), versions_(std::move(versions)),
      alerts_(std::move(alerts)), clock_(std::move(clock)) {
    // An empty std::function throws when called, so the default lets the other methods call clock_
    // unchecked.
    if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
}

void VersionChipModel::update(Inputs inputs) {
    inputs_ = std::move(inputs);
}

// No session, an idle one and a ready one all show the picker; only a running or timed-out
// comparison replaces it.
VersionChipModel::Content VersionChipModel::contentFor(const std::optional<editor::CompareSessionKind>& kind) {
    if (!kind) return Content::picker;
    switch (*kind) {
    case editor::CompareSessionKind::loading:
    case editor::CompareSessionKind::partial: return Content::progress;
    case editor::CompareSessionKind::timedOut: return Content::timedOut;
    case editor::CompareSessionKind::idle:
    case editor::CompareSessionKind::ready: break;
    }
    return Content::picker;
}

std::string VersionChipModel::compareLabelText() const {
    return "Compare with " + model::relativeDateText(inputs_.context.baseVersionDate, clock_());
}

bool VersionChipModel::isCurrentVersion(const VersionEntry& entry) const {
    const auto entryID = StoredVersionHistoryService::archivedPersistentIdentifier(entry.fileVersion);
    // Without this check, an entry lacking an identifier would match an empty baseVersionID and be
    // marked as current.
    if (!entryID || entryID->empty()) return false;
    // The owner's list is the store's list for the file: the compared version is current when
    // the list holds it (a version no longer stored is in no list), without asking the store
    // again for each item while the menu is built.
    return *entryID == inputs_.context.baseVersionID;
}

// Rows keep the order of inputs_.versions, so a row's position is the index pickVersion expects.
// One reading of the clock serves the whole menu, which keeps the relative dates consistent with
// each other.
std::vector<VersionChipModel::MenuItem> VersionChipModel::menuItems() const {
    std::vector<MenuItem> items;
    items.reserve(inputs_.versions.size());
    const auto now = clock_();
    const auto title = [&](const VersionEntry& entry, bool withSeconds) {
        std::string text = model::relativeDateText(entry.date, now);
        const auto date = withSeconds ? model::localizedDateText(entry.date, true) : entry.localizedDate;
        if (!date.empty()) text += " — " + date;
        if (!entry.isAvailable) text += unavailableSuffix;
        return text;
    };
    // Versions of the same minute would read alike (their relative dates soon do too): their
    // rows tell the seconds.
    std::map<std::string, std::size_t> sameDate;
    // Counting needs its own pass, because the first of two equal dates must already know about
    // the second. With dates A, A, B the counts are 2 and 1, so both A rows get seconds and B
    // keeps its localizedDate.
    for (const auto& entry : inputs_.versions) ++sameDate[entry.localizedDate];
    for (const auto& entry : inputs_.versions) {
        const bool withSeconds = !entry.localizedDate.empty() && sameDate[entry.localizedDate] > 1;
        items.push_back({title(entry, withSeconds), isCurrentVersion(entry), entry.isAvailable});
    }
    return items;
}

// The time until the earliest change among the compared version's relative date and those of the
// listed versions, for a caller that refreshes the texts then.
std::chrono::milliseconds VersionChipModel::untilDatesChange() const {
    const auto now = clock_();
    auto next = model::relativeDateTextChangesAt(inputs_.context.baseVersionDate, now);
    for (const auto& entry : inputs_.versions) next = std::min(next, model::relativeDateTextChangesAt(entry.date, now));
    // Rounded up: a turn that comes early would find the same text and wait again.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now);
    // A change that is due now or already past would give zero or a negative wait; at least 1 ms
    // keeps a caller's timer from firing without pause.
    return std::max(wait, std::chrono::milliseconds(1));
}

// The compared version must be in the list: if no entry matches, for example because the list is
// empty, the answer is false.
bool VersionChipModel::canRevert() const {
    if (inputs_.isReadOnly) return false;
    for (const auto& entry : inputs_.versions) {
        if (isCurrentVersion(entry)) return entry.isAvailable;
    }
    return false;
}

// An index past the end, as from a menu built before update() shortened the list, is ignored, and
// so is an unavailable version.
void VersionChipModel::pickVersion(std::size_t index) {
    if (index >= inputs_.versions.size() || !actions_.onPickVersion) return;
    if (!inputs_.versions[index].isAvailable) return;
    actions_.onPickVersion(inputs_.versions[index]);
}

documents::Alert VersionChipModel::revertAlert() {
    return documents::DocumentPrompts::revertToVersionQuestion();
}

void VersionChipModel::requestRevert() {
    if (!canRevert()) return;
    if (!inputs_.isDocumentEdited) {
        if (actions_.onRevert) actions_.onRevert();
        return;
    }
    // One question at a time: further requests are ignored until the open one is answered.
    if (showRevertConfirm_) return;
    if (!alerts_) {
        // Nobody can ask: unsaved edits are never thrown away unasked.
        versionChipModelLog().error("Revert not asked: no alert presenter");
        return;
    }
    // Set before the task starts, because the task clears it; set afterwards, an answer that came
    // at once would leave it true and block every later question.
    showRevertConfirm_ = true;
    auto alert = revertAlert();
    alert.window = alertWindow_;
    // The task holds the model only weakly, so an open question doesn't keep it alive, while its
    // own reference to the presenter lasts until the answer.
    std::weak_ptr<VersionChipModel> weak = weak_from_this();
    auto alerts = alerts_;
    platform::detach(
        [weak, alerts, alert]() -> platform::Task<void> {
            auto asked = alerts->present(alert);
            const int response = co_await std::move(asked);
            // The model may have been destroyed while the question was open; then nothing is
            // reverted.
            auto self = weak.lock();
            if (!self) co_return;
            // Cleared for every response, so a declined revert can be requested again.
            self->showRevertConfirm_ = false;
            if (response == documents::alertFirstButton && self->actions_.onRevert) self->actions_.onRevert();
        },
        platform::StartMode::Immediately);
}

void VersionChipModel::retry() {
    if (actions_.onRetry) actions_.onRetry();
}

void VersionChipModel::exit() {
    if (actions_.onDismiss) actions_.onDismiss();
}

} // namespace penvarro::git
