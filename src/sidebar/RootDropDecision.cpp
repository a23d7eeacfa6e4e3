/*
 * Maps a drop target and a drag to a single decision, without performing it. Pin rows are settled
 * first and never reach the file rules; files are then reduced to one entry per path and sent by
 * target kind to the drop policy or to pinning. Each refusal returns the default decision, whose
 * action is none. A drag prepared beforehand skips the reduction and brings its volumes along.
 */
#include "sidebar/RootDropDecision.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <unordered_set>

namespace penvarro::sidebar {

using platform::FileURL;
using Action = RootDropDecision::Action;
using Shown = RootDropDecision::Shown;
using TargetKind = RootDropTarget::Kind;

std::optional<std::int64_t> parsePinRowPayload(const std::string& text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    bool negative = false;
    if (begin != end && (*begin == '+' || *begin == '-')) {
        negative = *begin == '-';
        ++begin;
    }
    // from_chars takes no plus sign, so the sign is read by hand; requiring a digit here refuses
    // "+-3". "+3" gives 3, while "3x" and numbers too large for 64 bits are refused.
    if (begin == end || *begin < '0' || *begin > '9') return std::nullopt;
    std::int64_t value = 0;
    auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop != end) return std::nullopt;
    return negative ? -value : value;
}

namespace {

// Keeps the first of each standardized path in order: /a, /b, /a gives /a, /b.
std::vector<FileURL> eachOnce(const std::vector<FileURL>& urls) {
    std::vector<FileURL> out;
    std::unordered_set<std::string_view> seen;
    out.reserve(urls.size());
    seen.reserve(urls.size());
    for (const auto& url : urls)
        if (seen.insert(url.standardized().path()).second) out.push_back(url.standardized());
    return out;
}

RootDropDecision fileDrop(const std::vector<FileURL>& urls, const FileURL& folder, const RootDragInfo& drag) {
    RootDropDecision decision;
    // Known volumes are passed on so the policy need not find them again; no operation means the
    // drop is refused.
    auto operation = drag.volumes ? filetree::fileDropPolicy(urls, folder, drag.sourceMask, *drag.volumes)
                                  : filetree::fileDropPolicy(urls, folder, drag.sourceMask);
    if (!operation) return decision;
    decision.action = Action::fileDrop;
    decision.operation = *operation;
    decision.shown = *operation == filetree::FileDropOperation::move ? Shown::move : Shown::copy;
    decision.destination = folder;
    decision.urls = urls;
    return decision;
}

} // namespace

void prepareRootDrag(RootDragInfo& drag) {
    // Set volumes mark a prepared drag, so a second call does nothing.
    if (drag.volumes) return;
    drag.urls = eachOnce(drag.urls);
    drag.volumes = filetree::SourceVolumes::of(drag.urls);
}

RootDropDecision decideRootDrop(const RootDropTarget& target, const RootDragInfo& drag, std::size_t pinCount,
                                const std::optional<FileURL>& currentLocation) {
    RootDropDecision decision;
    // Pin reordering: only between pins, only for this outline's own rows.
    if (drag.fromThisOutline && drag.pinRowPayload) {
        if (target.kind != TargetKind::pinnedLocationsSection || target.childIndex < 0) return decision;
        auto from = parsePinRowPayload(*drag.pinRowPayload);
        // The sign is tested before the cast, which would turn a negative position into a huge
        // one.
        if (!from || *from < 0 || static_cast<std::size_t>(*from) >= pinCount) return decision;
        const auto childIndex = std::min<std::int64_t>(target.childIndex, static_cast<std::int64_t>(pinCount));
        decision.action = Action::movePin;
        decision.shown = Shown::move;
        decision.pinFrom = *from;
        // Taking the pin out shifts later gaps down by one. With four pins, pin 1 dropped at gap 3
        // ends at 2, while pin 3 dropped at gap 1 ends at 1.
        decision.pinTo = *from < childIndex ? childIndex - 1 : childIndex;
        return decision;
    }
    // A pin row carries no files of its own to drop.
    if (drag.pinRowPayload) return decision;
    // A prepared drag lists its files each once already.
    std::vector<FileURL> unprepared;
    if (!drag.volumes) unprepared = eachOnce(drag.urls);
    // Refers to one of the two lists without copying, so unprepared must stay in scope.
    const auto& urls = drag.volumes ? drag.urls : unprepared;
    if (urls.empty()) return decision;
    switch (target.kind) {
    case TargetKind::fileRow:
    case TargetKind::pinRow:
        if (!target.folder) return decision;
        return fileDrop(urls, target.folder->standardized(), drag);
    case TargetKind::browseSection:
        if (!currentLocation) return decision;
        return fileDrop(urls, currentLocation->standardized(), drag);
    case TargetKind::pinnedLocationsSection:
    case TargetKind::topLevel:
        // This outline's own files are not pinned or opened by dropping them back on it.
        if (drag.fromThisOutline) return decision;
        decision.action = Action::pinOrOpen;
        decision.shown = Shown::copy;
        decision.urls = urls;
        return decision;
    }
    return decision;
}

} // namespace penvarro::sidebar
