#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/AppearanceChoices.h"

namespace penvarro::windows {

// A lone document window hides its title-bar chrome (the toolbar's items but the leading
// sidebar ones, and the header bar's title) once the user scrolls the document down, and shows
// it again when the pointer nears the top, another file is shown, or the window stops
// qualifying. This is the toolkit-free part: the state, the conditions, hide and reveal, and
// the identifier bookkeeping; the window controller supplies the window through
// NativeChromeHost and forwards its events.

// The per-window state.
struct NativeChromeAutoHideState {
    bool autoHideReady = false;        // false until shortly after the window's set-up
    bool isHidden = false;             // the chrome is hidden now
    std::optional<std::string> fileID; // the file id last seen by the title update
    double currentScrollTop = 0;       // the last vertical offset the content reported
    bool armedByUserScroll = false;    // a user scroll happened since the last hide
    bool pointerInRevealBand = false;
    // The item list when the chrome was hidden, when it held more than the leading items.
    std::optional<std::vector<std::string>> hiddenToolbarIdentifiers;
    // The last shown item list worth restoring.
    std::vector<std::string> lastVisibleToolbarIdentifiers;
};

// --- Identifier lists ---
// The leading identifiers of a list: from the start up to and including the sidebar tracking
// separator; without one, the sidebar toggle alone when present; else none. Empty when
// `include` is false.
std::set<std::string> leadingToolbarIdentifiers(const std::vector<std::string>& list, bool include);
// Whether a non-empty list holds an identifier outside `set`.
bool hasNonLeadingIdentifier(const std::vector<std::string>& list, const std::set<std::string>& set);
// One flag per identifier: all false when not hiding; else true for every identifier outside
// the leading ones (all of them when `protectLeading` is false).
std::vector<bool> toolbarItemHiddenFlags(const std::vector<std::string>& list, bool protectLeading, bool hide);

// A scroll of the pointer's device over the window. A user scroll is one made by the fingers
// or the wheel; scrolling that continues by itself afterwards (momentum) is not.
struct ChromeScrollEvent {
    double dx = 0;
    double dy = 0;
    bool momentum = false;
    bool ownWindow = true; // the event belongs to this window
};

// The pointer moved or the primary button went down; `y` from the top of the window's content.
struct ChromePointerEvent {
    double y = 0;
    bool ownWindow = true;
};

// What the auto-hide needs of its window. Main thread.
class NativeChromeHost {
public:
    virtual ~NativeChromeHost() = default;
    // --- Eligibility ---
    virtual bool autoHideSettingOn() const = 0;
    // Alone: no tab group, or a group of at most one page.
    virtual bool isAlone() const = 0;
    // The window shows a file (an untitled document counts).
    virtual bool showsFile() const = 0;
    virtual bool isPDFInDarkAppearance() const = 0;
    virtual model::PDFDarkModePreference pdfDarkModePreference() const = 0;
    // --- The chrome ---
    // The window is shown in a top-level and has its toolbar.
    virtual bool hasWindowAndToolbar() const = 0;
    virtual std::vector<std::string> toolbarItemIdentifiers() const = 0;
    // Hides item i in place when flags[i].
    virtual void setToolbarItemsHidden(const std::vector<bool>& flags) = 0;
    virtual bool isSidebarVisible() const = 0;
    // Hides or shows the header bar's title, subtitle and separator.
    virtual void setTitleChromeHidden(bool hidden) = 0;
    virtual void refreshToolbar() = 0;
    // --- Events ---
    // Attaches the pointer and scroll controllers; false when they could not be attached.
    virtual bool attachEventControllers() = 0;
    virtual void detachEventControllers() = 0;
    // Runs `ready` once after `delay` on the main loop; cancelled by cancelReadiness.
    virtual void scheduleReadiness(std::chrono::milliseconds delay, std::function<void()> ready) = 0;
    virtual void cancelReadiness() = 0;
};

// The auto-hide of one window. Main thread; owned by the window controller.
class NativeChromeAutoHide {
public:
    static constexpr double hideThreshold = 2.0;     // the offset must be strictly above
    static constexpr double revealBandHeight = 88.0; // the top of the content
    static constexpr std::chrono::milliseconds readinessDelay{350};

    explicit NativeChromeAutoHide(NativeChromeHost& host);
    ~NativeChromeAutoHide();
    NativeChromeAutoHide(const NativeChromeAutoHide&) = delete;
    NativeChromeAutoHide& operator=(const NativeChromeAutoHide&) = delete;

    const NativeChromeAutoHideState& state() const { return state_; }
    bool eventControllersAttached() const { return attached_; }

    bool isEligible() const;
    // A fresh state (the file id kept); ready again after the readiness delay.
    void reset();
    // Attaches the event controllers while eligible, detaches them otherwise.
    void syncMonitor();
    // The content's vertical offset.
    void handleEditorScrollTop(double scrollTop);
    void handleScrollEvent(const ChromeScrollEvent& event);
    void handlePointerEvent(const ChromePointerEvent& event);
    // The one operation that hides or reveals.
    void setHidden(bool hidden, bool disarm, bool refresh);

    // --- The toolbar ---
    // While shown, after the toolbar's syncs: keeps the item list worth restoring.
    void rememberVisibleToolbarItems();
    // While hidden, instead of the syncs: items a refresh brought back are hidden again.
    void reapplyHiddenToolbar();

    // --- What the window controller calls ---
    // First thing in each toolbar refresh: follows eligibility and reveals a window that no
    // longer qualifies (no disarm, no second refresh). Returns whether the chrome stays hidden.
    bool toolbarRefreshWillBegin();
    // The title update saw `fileID` (none without a file): another file reveals, keeping the arm.
    void fileDidChange(const std::optional<std::string>& fileID);
    // The window became key, or gained a tab as an anchor: reveals when it no longer qualifies.
    void revealIfIneligible();
    // The window closes: controllers detached, readiness cancelled.
    void tearDown();
    // The host removed the controllers itself (the page moved to another top-level); the next
    // sync attaches them again.
    void eventControllersLost() { attached_ = false; }

private:
    void testHideCondition();
    void applyToolbarItemHiding(bool hidden);
    void setToolbarItemsHidden(bool hidden);

    NativeChromeHost& host_;
    NativeChromeAutoHideState state_;
    bool attached_ = false;
    // The readiness callback acts only while this object lives and for the latest reset.
    std::shared_ptr<unsigned> generation_ = std::make_shared<unsigned>(0);
};

} // namespace penvarro::windows
