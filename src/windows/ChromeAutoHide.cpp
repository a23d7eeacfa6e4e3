/*
 * Decides when a window's toolbar and title hide and when they return. Scroll events arm the hide
 * and offset reports supply the position; either can trigger it once the readiness delay has
 * passed. The pointer near the top, another file or lost eligibility reveals the chrome again.
 * Hiding and revealing both go through setHidden(), which updates the shared state before it calls
 * the host, while the generation counter voids readiness callbacks from earlier resets.
 */
#include "windows/ChromeAutoHide.h"

#include <cmath>

namespace penvarro::windows {

namespace {

// The toolbar's structural items that mark where the sidebar's part of the toolbar ends.
constexpr const char* sidebarTrackingSeparatorIdentifier = "com.penvarro.ToolbarItem.sidebarTrackingSeparator";
constexpr const char* toggleSidebarIdentifier = "com.penvarro.ToolbarItem.toggleSidebar";

// Replaces NaN only. NaN compares unequal to 0.0, so without this a scroll event with a NaN delta
// would count as a user scroll.
double finiteOrZero(double value) {
    return std::isnan(value) ? 0.0 : value;
}

bool holdsNonLeadingItems(const std::vector<std::string>& list) {
    return hasNonLeadingIdentifier(list, leadingToolbarIdentifiers(list, true));
}

} // namespace

// --- Identifier lists ---

std::set<std::string> leadingToolbarIdentifiers(const std::vector<std::string>& list, bool include) {
    // With a separator, [toggle, A, separator, B] gives {toggle, A, separator}, the + 1 taking in
    // the separator itself. Without one, [A, toggle, B] gives {toggle} alone.
    std::set<std::string> leading;
    if (!include) return leading;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == sidebarTrackingSeparatorIdentifier) {
            leading.insert(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            return leading;
        }
    }
    for (const auto& identifier : list) {
        if (identifier == toggleSidebarIdentifier) {
            leading.insert(identifier);
            break;
        }
    }
    return leading;
}

bool hasNonLeadingIdentifier(const std::vector<std::string>& list, const std::set<std::string>& set) {
    for (const auto& identifier : list) {
        if (!set.count(identifier)) return true;
    }
    return false;
}

std::vector<bool> toolbarItemHiddenFlags(const std::vector<std::string>& list, bool protectLeading, bool hide) {
    std::vector<bool> flags(list.size(), false);
    if (!hide) return flags;
    // For [toggle, separator, A] the flags are false, false, true with `protectLeading`, and all
    // true without it.
    auto keep = leadingToolbarIdentifiers(list, protectLeading);
    for (std::size_t i = 0; i < list.size(); ++i) flags[i] = !keep.count(list[i]);
    return flags;
}

// --- State machine ---

NativeChromeAutoHide::NativeChromeAutoHide(NativeChromeHost& host) : host_(host) {}

NativeChromeAutoHide::~NativeChromeAutoHide() {
    // Only voids a waiting readiness callback; detaching the event controllers is left to
    // tearDown().
    ++*generation_;
}

bool NativeChromeAutoHide::isEligible() const {
    if (!host_.autoHideSettingOn()) return false;
    if (!host_.isAlone()) return false;
    if (!host_.showsFile()) return false;
    if (host_.isPDFInDarkAppearance() && host_.pdfDarkModePreference() != model::PDFDarkModePreference::off)
        return false;
    return true;
}

void NativeChromeAutoHide::reset() {
    // The file id survives the reset, so the next title update for the same file is not taken for
    // a change of file.
    auto fileID = std::move(state_.fileID);
    state_ = NativeChromeAutoHideState{};
    state_.fileID = std::move(fileID);
    syncMonitor();
    // With two resets in a row the first callback holds 1 and the second 2; when the first runs it
    // finds 2 and does nothing. The weak pointer is checked before any member is touched, since
    // the object may be gone by then.
    unsigned generation = ++*generation_;
    std::weak_ptr<unsigned> alive = generation_;
    host_.scheduleReadiness(readinessDelay, [this, alive, generation] {
        auto current = alive.lock();
        if (!current || *current != generation) return;
        state_.autoHideReady = true;
    });
}

void NativeChromeAutoHide::syncMonitor() {
    bool eligible = isEligible();
    if (eligible && !attached_) {
        // Tried again at the next sync when it fails.
        attached_ = host_.attachEventControllers();
    } else if (!eligible && attached_) {
        host_.detachEventControllers();
        attached_ = false;
    }
}

void NativeChromeAutoHide::testHideCondition() {
    if (state_.isHidden || !state_.autoHideReady || !state_.armedByUserScroll) return;
    // Strictly above: an offset of 2.0 keeps the chrome, 2.1 may hide it. Written as a negated
    // test so that a NaN offset does not hide either.
    if (!(state_.currentScrollTop > hideThreshold)) return;
    if (!isEligible()) return;
    // The arm is used up even if setHidden() then declines because the window has no toolbar.
    state_.armedByUserScroll = false;
    setHidden(true, false, true);
}

void NativeChromeAutoHide::handleEditorScrollTop(double scrollTop) {
    state_.currentScrollTop = scrollTop;
    testHideCondition();
}

void NativeChromeAutoHide::handleScrollEvent(const ChromeScrollEvent& event) {
    if (!event.ownWindow || !host_.hasWindowAndToolbar()) return;
    // While hidden, events are still followed in a window that no longer qualifies.
    if (!state_.isHidden && !isEligible()) return;
    // Momentum neither arms nor, outside the reveal band, disarms, so an arm set by the user's own
    // scroll lasts through the coasting after it.
    bool userScroll = !event.momentum && (finiteOrZero(event.dx) != 0.0 || finiteOrZero(event.dy) != 0.0);
    // Any scroll with the pointer in the band disarms, so the chrome does not hide while the
    // pointer rests near it.
    if (state_.pointerInRevealBand) {
        state_.armedByUserScroll = false;
    } else if (userScroll) {
        state_.armedByUserScroll = true;
    }
    if (!host_.autoHideSettingOn()) return;
    testHideCondition();
}

void NativeChromeAutoHide::handlePointerEvent(const ChromePointerEvent& event) {
    if (!event.ownWindow) return;
    if (!state_.isHidden && !isEligible()) return;
    // The edge belongs to the band: y = 88 reveals, 88.5 does not. Revealing this way also
    // disarms, so hiding again takes a new user scroll.
    state_.pointerInRevealBand = event.y <= revealBandHeight;
    if (state_.isHidden && state_.pointerInRevealBand) setHidden(false, true, true);
}

void NativeChromeAutoHide::setHidden(bool hidden, bool disarm, bool refresh) {
    if (!host_.hasWindowAndToolbar()) return;
    if (hidden == state_.isHidden) return;
    // Only hiding asks for eligibility; a reveal must still work in a window that has just stopped
    // qualifying.
    if (hidden && !isEligible()) return;
    // Stored before the host is called, because a toolbar refresh comes back through
    // toolbarRefreshWillBegin(), which reads it.
    state_.isHidden = hidden;
    applyToolbarItemHiding(hidden);
    host_.setTitleChromeHidden(hidden);
    if (hidden) {
        state_.armedByUserScroll = false;
        return;
    }
    // A scroll made while hidden can have armed the state again. Without `disarm` that arm stays,
    // and the next offset above the threshold can hide the chrome at once.
    if (disarm) state_.armedByUserScroll = false;
    if (refresh) host_.refreshToolbar();
}

// Items are hidden in place, so a reveal shows exactly the items that were there.
void NativeChromeAutoHide::applyToolbarItemHiding(bool hidden) {
    auto ids = host_.toolbarItemIdentifiers();
    if (!hidden) {
        setToolbarItemsHidden(false);
        state_.lastVisibleToolbarIdentifiers = std::move(ids);
        state_.hiddenToolbarIdentifiers.reset();
        return;
    }
    // A list with nothing but leading items does not replace the remembered ones.
    if (holdsNonLeadingItems(ids)) {
        state_.hiddenToolbarIdentifiers = ids;
        state_.lastVisibleToolbarIdentifiers = ids;
    }
    setToolbarItemsHidden(true);
}

void NativeChromeAutoHide::setToolbarItemsHidden(bool hidden) {
    // The identifiers are read afresh so that flag i matches the item now at i. The leading items
    // are spared only while the sidebar is visible.
    host_.setToolbarItemsHidden(
        toolbarItemHiddenFlags(host_.toolbarItemIdentifiers(), host_.isSidebarVisible(), hidden));
}

void NativeChromeAutoHide::rememberVisibleToolbarItems() {
    auto ids = host_.toolbarItemIdentifiers();
    if (holdsNonLeadingItems(ids)) state_.lastVisibleToolbarIdentifiers = std::move(ids);
}

void NativeChromeAutoHide::reapplyHiddenToolbar() {
    setToolbarItemsHidden(true);
}

bool NativeChromeAutoHide::toolbarRefreshWillBegin() {
    syncMonitor();
    // No refresh is asked for, since one is already under way and would call back into this.
    if (state_.isHidden && !isEligible()) setHidden(false, false, false);
    return state_.isHidden;
}

void NativeChromeAutoHide::fileDidChange(const std::optional<std::string>& fileID) {
    if (fileID == state_.fileID) return;
    // Stored before the reveal, which may refresh the toolbar. If the chrome is already shown,
    // setHidden() returns early and no refresh happens.
    state_.fileID = fileID;
    setHidden(false, false, true);
}

void NativeChromeAutoHide::revealIfIneligible() {
    if (state_.isHidden && !isEligible()) setHidden(false, false, true);
}

void NativeChromeAutoHide::tearDown() {
    // Voids a callback still waiting, in addition to the host's cancel. A second call detaches
    // nothing, as attached_ is false by then.
    ++*generation_;
    host_.cancelReadiness();
    if (attached_) {
        host_.detachEventControllers();
        attached_ = false;
    }
}

} // namespace penvarro::windows
