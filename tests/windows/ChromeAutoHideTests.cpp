/*
 * Checks the rules by which a window's toolbar and title hide while the user scrolls. The first
 * three tests call the free functions that pick out the leading toolbar items and compute the hide
 * flags. The rest drive a NativeChromeAutoHide against FakeWindow, which answers its questions
 * from plain fields, records what it is told to do and holds one pending readiness callback on a
 * clock moved by hand. Scenarios are rows of steps that run() turns into calls, after which the
 * object's state and the window's fields must agree.
 */
#include "windows/ChromeAutoHide.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace chromeAutoHideTests {

using namespace penvarro;
using model::PDFDarkModePreference;
using windows::ChromePointerEvent;
using windows::ChromeScrollEvent;
using windows::NativeChromeAutoHide;
using Ids = std::vector<std::string>;
using IdSet = std::set<std::string>;

namespace {

const std::string toggle = "com.penvarro.ToolbarItem.toggleSidebar";
const std::string tracking = "com.penvarro.ToolbarItem.sidebarTrackingSeparator";
const std::string back = "com.penvarro.ToolbarItem.navigateBack";
const std::string more = "com.penvarro.ToolbarItem.moreMenu";
const std::string update = "com.penvarro.ToolbarItem.updateIndicator";

} // namespace

// With include set, a tracking separator makes everything up to and including it leading, so the
// update indicator counts when it stands between the toggle and the separator. Without a separator
// the toggle alone counts, wherever it stands, and a list with neither gives an empty set. With
// include off the result is empty even for a list that has both.
TEST(ChromeAutoHideTests, LeadingIdentifiers) {
    struct Case {
        Ids list;
        bool include;
        IdSet leading;
    };
    const Case cases[] = {
        {{toggle, update, tracking, back, more}, true, {toggle, update, tracking}},
        {{toggle, update, tracking, back, more}, false, {}},
        {{back, toggle, more}, true, {toggle}},
        {{back, more}, true, {}},
        {{tracking}, true, {tracking}},
        {{}, true, {}},
    };
    for (const auto& c : cases) {
        // The rows share this one line, so the printed list tells which row failed.
        EXPECT_EQ(windows::leadingToolbarIdentifiers(c.list, c.include), c.leading) << testing::PrintToString(c.list);
    }
}

// The answer is true as soon as one listed identifier is outside the set. An empty list therefore
// gives false whatever the set holds, and a non-empty list with an empty set gives true.
TEST(ChromeAutoHideTests, NonLeadingIdentifiers) {
    struct Case {
        Ids list;
        IdSet set;
        bool expected;
    };
    const Case cases[] = {
        {{}, {}, false},
        {{}, {toggle}, false},
        {{toggle}, {}, true},
        {{toggle}, {toggle}, false},
        {{toggle, back}, {toggle}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(windows::hasNonLeadingIdentifier(c.list, c.set), c.expected) << testing::PrintToString(c.list);
    }
}

// The flags line up with the list by position, true meaning hidden. With protection and hiding
// both on, toggle, tracking, back, more gives false, false, true, true: the two leading items stay
// and the rest go. With hiding off every flag is false, protected or not.
TEST(ChromeAutoHideTests, HiddenFlags) {
    const Ids list{toggle, tracking, back, more};
    struct Case {
        bool protectLeading;
        bool hide;
        std::vector<bool> flags;
    };
    const Case cases[] = {
        {true, false, {false, false, false, false}},
        {false, false, {false, false, false, false}},
        {true, true, {false, false, true, true}},
        {false, true, {true, true, true, true}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(windows::toolbarItemHiddenFlags(list, c.protectLeading, c.hide), c.flags)
            << c.protectLeading << c.hide;
    }
    // Without the tracking separator the toggle alone is protected.
    EXPECT_EQ(windows::toolbarItemHiddenFlags({back, toggle, more}, true, true),
              (std::vector<bool>{true, false, true}));
}

namespace {

// A window as the auto-hide sees it, with a clock the test moves.
class FakeWindow : public windows::NativeChromeHost {
public:
    bool settingOn = true;
    // isAlone() derives from this count, so 2 stands for a window in a tab group and makes it
    // ineligible.
    int pages = 1;
    bool hasFile = true;
    bool pdfInDark = false;
    PDFDarkModePreference pdfPreference = PDFDarkModePreference::appDefault;
    bool hasChrome = true;
    Ids ids{toggle, back, more};
    // One flag for each entry of ids, in the same order. A test that changes ids has to resize
    // this as well, or the two no longer match before the first hide.
    std::vector<bool> itemHidden = std::vector<bool>(3, false);
    bool sidebarVisible = false;
    bool titleHidden = false;
    int refreshes = 0;
    bool controllersAttached = false;
    std::chrono::milliseconds now{0};
    // The single pending callback with the absolute time it falls due, not the delay. Scheduling
    // again replaces it, and cancelling empties it.
    std::optional<std::pair<std::chrono::milliseconds, std::function<void()>>> readiness;
    // Set by a test after the object is built, since the object needs the window first. While it
    // is null, refreshToolbar() only counts.
    windows::NativeChromeAutoHide* autoHide = nullptr;

    bool autoHideSettingOn() const override { return settingOn; }
    bool isAlone() const override { return pages <= 1; }
    bool showsFile() const override { return hasFile; }
    bool isPDFInDarkAppearance() const override { return pdfInDark; }
    PDFDarkModePreference pdfDarkModePreference() const override { return pdfPreference; }
    bool hasWindowAndToolbar() const override { return hasChrome; }
    std::vector<std::string> toolbarItemIdentifiers() const override { return ids; }
    void setToolbarItemsHidden(const std::vector<bool>& flags) override { itemHidden = flags; }
    bool isSidebarVisible() const override { return sidebarVisible; }
    void setTitleChromeHidden(bool hidden) override { titleHidden = hidden; }
    void refreshToolbar() override {
        ++refreshes;
        // As the window controller's refresh does.
        if (autoHide && autoHide->toolbarRefreshWillBegin()) {
            // The object still wants the toolbar hidden, so the flags are worked out again for the
            // items and sidebar state of this moment.
            autoHide->reapplyHiddenToolbar();
        } else if (autoHide) {
            // With nothing to hide, the present items become the list the object remembers as last
            // visible.
            autoHide->rememberVisibleToolbarItems();
        }
    }
    // The assignment doubles as the return value, so attaching succeeds each time.
    bool attachEventControllers() override { return controllersAttached = true; }
    void detachEventControllers() override { controllersAttached = false; }
    void scheduleReadiness(std::chrono::milliseconds delay, std::function<void()> ready) override {
        readiness = std::make_pair(now + delay, std::move(ready));
    }
    void cancelReadiness() override { readiness.reset(); }
    void advance(std::chrono::milliseconds by) {
        now += by;
        // A callback due exactly now runs too, which is why a wait of 350 is enough in the table
        // where 340 is not.
        if (readiness && readiness->first <= now) {
            auto ready = std::move(readiness->second);
            // The slot is emptied before the call, so a callback that schedules again keeps its
            // new entry instead of having it wiped afterwards.
            readiness.reset();
            ready();
        }
    }
    bool anyItemHidden() const {
        for (bool hidden : itemHidden) {
            if (hidden) return true;
        }
        return false;
    }
};

// One step of a scenario.
struct Step {
    enum Kind { wait, offset, scroll, momentum, hscroll, pointer, fileChange, refresh, setting, tabs } kind;
    // Read according to kind: milliseconds for wait, a scroll delta or offset, a pointer position,
    // a file number, a page count, or zero for setting off. A refresh ignores it.
    double value = 0;
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
    bool hidden;
    // Expected separately from hidden, because hiding uses up the arm: a row that ends hidden
    // straight after its scroll and offset expects false here.
    bool armed;
    // Set-up of the window before the steps.
    std::function<void(FakeWindow&)> prepare = {};
};

// Scroll steps differ only in which delta is filled and whether the momentum flag is set. The
// setting and tabs steps change the window alone, so the object learns of them at a later call
// such as a refresh.
void run(FakeWindow& window, NativeChromeAutoHide& autoHide, const Step& step) {
    using std::chrono::milliseconds;
    switch (step.kind) {
    case Step::wait: window.advance(milliseconds(static_cast<long>(step.value))); break;
    case Step::offset: autoHide.handleEditorScrollTop(step.value); break;
    case Step::scroll: autoHide.handleScrollEvent(ChromeScrollEvent{0, step.value, false}); break;
    case Step::momentum: autoHide.handleScrollEvent(ChromeScrollEvent{0, step.value, true}); break;
    case Step::hscroll: autoHide.handleScrollEvent(ChromeScrollEvent{step.value, 0, false}); break;
    case Step::pointer: autoHide.handlePointerEvent(ChromePointerEvent{step.value}); break;
    case Step::fileChange: autoHide.fileDidChange("file-" + std::to_string(static_cast<int>(step.value))); break;
    case Step::refresh: window.refreshToolbar(); break;
    case Step::setting: window.settingOn = step.value != 0; break;
    case Step::tabs: window.pages = static_cast<int>(step.value); break;
    }
}

} // namespace

TEST(ChromeAutoHideTests, HideArmRevealTable) {
    using S = Step;
    // NaN compares unequal to zero, so a plain test against zero would take it for a scroll and
    // arm the hiding.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Hiding needs three things together: readiness, an arm from a user scroll and an offset above
    // 2. In the second row, 400 ms passes the delay, the scroll of 5 arms, and 2.5 hides and
    // clears the arm; the first row stops at 2.0 and stays armed. Scroll and offset may come in
    // either order.
    const Scenario scenarios[] = {
        {"an offset of exactly 2.0 never hides", {{S::wait, 400}, {S::scroll, 5}, {S::offset, 2.0}}, false, true},
        {"2.5 after a user scroll hides", {{S::wait, 400}, {S::scroll, 5}, {S::offset, 2.5}}, true, false},
        {"the offset first, then the scroll", {{S::wait, 400}, {S::offset, 40}, {S::scroll, 5}}, true, false},
        {"nothing hides within the readiness delay", {{S::wait, 340}, {S::scroll, 5}, {S::offset, 50}}, false, true},
        {"ready at the delay", {{S::wait, 350}, {S::scroll, 5}, {S::offset, 50}}, true, false},
        {"momentum updates the offset but does not arm",
         {{S::wait, 400}, {S::momentum, 5}, {S::offset, 50}, {S::momentum, 5}},
         false,
         false},
        {"NaN deltas are no scroll", {{S::wait, 400}, {S::scroll, nan}, {S::offset, 50}}, false, false},
        {"a horizontal user scroll arms", {{S::wait, 400}, {S::hscroll, 3}, {S::offset, 50}}, true, false},
        {"scrolling inside the band disarms",
         {{S::wait, 400}, {S::scroll, 5}, {S::pointer, 40}, {S::scroll, 5}, {S::offset, 50}},
         false,
         false},
        {"the band's edge is inside it",
         {{S::wait, 400}, {S::pointer, 88}, {S::scroll, 5}, {S::offset, 50}},
         false,
         false},
        {"below the band arms", {{S::wait, 400}, {S::pointer, 89}, {S::scroll, 5}, {S::offset, 50}}, true, false},
        {"a pointer in the band reveals and disarms",
         {{S::wait, 400}, {S::scroll, 5}, {S::offset, 50}, {S::scroll, 5}, {S::pointer, 10}},
         false,
         false},
        {"hidden stays hidden until the pointer reaches the band",
         {{S::wait, 400}, {S::scroll, 5}, {S::offset, 50}, {S::pointer, 300}, {S::offset, 80}},
         true,
         false},
        {"after a pointer reveal, the next user scroll outside hides again",
         {{S::wait, 400}, {S::scroll, 5}, {S::offset, 50}, {S::pointer, 10}, {S::pointer, 300}, {S::scroll, 5}},
         true,
         false},
        {"a file change reveals and keeps the arm",
         {{S::wait, 400}, {S::scroll, 5}, {S::offset, 50}, {S::scroll, 5}, {S::fileChange, 2}},
         false,
         true},
        {"after a file change the next offset hides without a new scroll",
         {{S::wait, 400}, {S::scroll, 5}, {S::offset, 50}, {S::scroll, 5}, {S::fileChange, 2}, {S::offset, 10}},
         true,
         false},
        {"two pages in a group never hide",
         {{S::tabs, 2}, {S::wait, 400}, {S::scroll, 5}, {S::offset, 50}},
         false,
         false},
        {"the setting off while hidden reveals at the next refresh",
         {{S::wait, 400}, {S::scroll, 5}, {S::offset, 50}, {S::setting, 0}, {S::refresh}},
         false,
         false},
        {"joining a tab group while hidden reveals at the next refresh",
         {{S::wait, 400}, {S::scroll, 5}, {S::offset, 50}, {S::tabs, 2}, {S::refresh}},
         false,
         false},
        {"a PDF in a dark appearance with night mode at the app default never hides",
         {{S::wait, 400}, {S::scroll, 5}, {S::offset, 50}},
         false,
         false,
         [](FakeWindow& w) { w.pdfInDark = true; }},
        {"a PDF in a dark appearance with night mode on never hides",
         {{S::wait, 400}, {S::scroll, 5}, {S::offset, 50}},
         false,
         false,
         [](FakeWindow& w) {
             w.pdfInDark = true;
             w.pdfPreference = PDFDarkModePreference::on;
         }},
        {"a PDF in a dark appearance with night mode off hides",
         {{S::wait, 400}, {S::scroll, 5}, {S::offset, 50}},
         true,
         false,
         [](FakeWindow& w) {
             w.pdfInDark = true;
             w.pdfPreference = PDFDarkModePreference::off;
         }},
        {"without a file nothing hides",
         {{S::wait, 400}, {S::scroll, 5}, {S::offset, 50}},
         false,
         false,
         [](FakeWindow& w) { w.hasFile = false; }},
    };
    for (const auto& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        FakeWindow window;
        if (scenario.prepare) scenario.prepare(window);
        // The window is declared first and so outlives the object that calls back into it.
        NativeChromeAutoHide autoHide(window);
        // Set before reset(), so that any refresh from then on reaches the object.
        window.autoHide = &autoHide;
        autoHide.reset();
        for (const auto& step : scenario.steps) run(window, autoHide, step);
        EXPECT_EQ(autoHide.state().isHidden, scenario.hidden);
        EXPECT_EQ(window.titleHidden, scenario.hidden);
        // The object's state alone would not show that the hiding reached the window, so the title
        // and the item flags are compared with the same expectation.
        EXPECT_EQ(window.anyItemHidden(), scenario.hidden);
        EXPECT_EQ(autoHide.state().armedByUserScroll, scenario.armed);
        // The controllers are attached exactly while the window qualifies (after a refresh).
        window.refreshToolbar();
        EXPECT_EQ(window.controllersAttached, autoHide.isEligible());
    }
}

TEST(ChromeAutoHideTests, HidingKeepsTheSidebarItemsWhileTheSidebarShows) {
    FakeWindow window;
    window.ids = {toggle, tracking, back, more};
    window.itemHidden.assign(4, false);
    window.sidebarVisible = true;
    NativeChromeAutoHide autoHide(window);
    window.autoHide = &autoHide;
    autoHide.reset();
    window.advance(std::chrono::milliseconds(400));
    autoHide.handleScrollEvent({0, 4});
    autoHide.handleEditorScrollTop(30);
    ASSERT_TRUE(autoHide.state().isHidden);
    // The sidebar is showing, so the toggle and the tracking separator are protected and only back
    // and more are hidden.
    EXPECT_EQ(window.itemHidden, (std::vector<bool>{false, false, true, true}));
    // The remembered list holds every identifier present at the hide, including the two that
    // stayed visible.
    EXPECT_EQ(autoHide.state().hiddenToolbarIdentifiers, window.ids);
    // The sidebar collapses: a refresh hides the toggle too.
    window.sidebarVisible = false;
    window.refreshToolbar();
    EXPECT_EQ(window.itemHidden, (std::vector<bool>{true, true, true, true}));
    // Revealing shows everything and remembers the list.
    autoHide.handlePointerEvent({5});
    EXPECT_FALSE(autoHide.state().isHidden);
    EXPECT_EQ(window.itemHidden, (std::vector<bool>{false, false, false, false}));
    EXPECT_FALSE(autoHide.state().hiddenToolbarIdentifiers.has_value());
    EXPECT_EQ(autoHide.state().lastVisibleToolbarIdentifiers, window.ids);
}

TEST(ChromeAutoHideTests, AnUntitledDocumentIsEligibleAndTwoPagesAttachNothing) {
    FakeWindow window; // an untitled document is a shown file without URL
    NativeChromeAutoHide autoHide(window);
    autoHide.reset();
    EXPECT_TRUE(autoHide.isEligible());
    EXPECT_TRUE(window.controllersAttached);
    window.pages = 2;
    // Changing the page count tells the object nothing; this call makes it look again and detach.
    autoHide.syncMonitor();
    EXPECT_FALSE(window.controllersAttached);
    EXPECT_FALSE(autoHide.eventControllersAttached());
    // Closing the other tab makes it eligible at the next sync.
    window.pages = 1;
    autoHide.syncMonitor();
    EXPECT_TRUE(window.controllersAttached);
}

TEST(ChromeAutoHideTests, WithoutChromeOrAfterTearDownNothingHappens) {
    FakeWindow window;
    window.hasChrome = false;
    NativeChromeAutoHide autoHide(window);
    autoHide.reset();
    // Wait, scroll and offset would hide a window that has chrome, so its absence is what keeps
    // the state visible here.
    window.advance(std::chrono::milliseconds(400));
    autoHide.handleScrollEvent({0, 4});
    autoHide.handleEditorScrollTop(30);
    EXPECT_FALSE(autoHide.state().isHidden);
    // Events of another window are ignored.
    window.hasChrome = true;
    autoHide.handleScrollEvent({0, 4, false, false});
    // This also shows that the earlier scroll, sent while there was no chrome, left no arm behind.
    EXPECT_FALSE(autoHide.state().armedByUserScroll);
    // Torn down before the readiness delay: never ready, controllers gone.
    FakeWindow second;
    {
        NativeChromeAutoHide other(second);
        other.reset();
        // A copy, because tearDown() empties the window's slot and the callback is still to be
        // called afterwards.
        auto pending = second.readiness;
        other.tearDown();
        EXPECT_FALSE(second.readiness.has_value());
        EXPECT_FALSE(second.controllersAttached);
        ASSERT_TRUE(pending.has_value());
        pending->second(); // a late callback does nothing
        EXPECT_FALSE(other.state().autoHideReady);
    }
    // A reset's stale readiness does not make the next reset ready early.
    FakeWindow third;
    NativeChromeAutoHide again(third);
    again.reset();
    auto stale = third.readiness;
    again.reset();
    // The clock has not moved since the second reset, so accepting the first reset's callback
    // would make the object ready at 0 ms instead of after its own full delay.
    stale->second();
    EXPECT_FALSE(again.state().autoHideReady);
}

} // namespace chromeAutoHideTests
