/*
 * Runs the tooltip panel against real buttons in a mapped window and checks what reaches the
 * screen: the delay, fades, position, content and colours. A show sets the owner at once, while
 * the popover follows on later main-loop turns, so the tests check the owner directly and wait for
 * the rest. Two kinds of time are in play: the delay and the fades run on the main loop, while the
 * clock that decides whether a show is warm moves only when a test advances it. The last tests
 * reach a panel through the link helpers and through an installed tracker.
 */
#include "settings/TooltipPanel.h"
#include "settings/KeyCapView.h"
#include "settings/TooltipContent.h"
#include "TooltipContentShown.h"

#include "SettingsTestSupport.h"

#include <pango/pango.h>

#include "detail/TooltipViewTracker.h"
#include "model/AppearanceSettings.h"
#include "platform/gtk/MenuTracking.h"

namespace tooltipPanelTests {

using namespace penvarro;
using namespace std::chrono_literals;
using model::AppShortcut;
using settings::TooltipPanel;
using test::runMainLoopFor;
using test::runMainLoopUntil;

namespace {

// Gives each test a fresh panel and a shown window with two buttons side by side, so a tooltip can
// move from one anchor to the next.
class TooltipPanelTest : public settings::testkit::SettingsGtkTest {
protected:
    void SetUp() override {
        // The GTK settings object is shared by the whole process, so the value is set here and
        // again in TearDown, after a test that may have switched animations off.
        Gtk::Settings::get_default()->property_gtk_enable_animations() = true;
        appearance.setAppearanceMode(model::AppearanceMode::light);
        // The lambda reads the member on each call, so a test that adds to the clock changes what
        // the panel sees next.
        panel = std::make_unique<TooltipPanel>([this] { return clock; }, &appearance);
        row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
        row->set_margin_top(20);
        row->set_margin_start(20);
        back = Gtk::make_managed<Gtk::Button>("Back");
        forward = Gtk::make_managed<Gtk::Button>("Forward");
        row->append(*back);
        row->append(*forward);
        window.set_default_size(700, 400);
        window.set_child(*row);
        ASSERT_TRUE(settings::testkit::showAndWait(window));
        // Before its first allocation a button has width 0, and the anchor rectangles built from
        // the sizes would be empty.
        ASSERT_TRUE(runMainLoopUntil([&] { return forward->get_mapped() && forward->get_width() > 0; }, 30s));
    }

    void TearDown() override {
        // The popover is a child of the window, so the panel goes while its parent still exists.
        panel.reset();
        window.destroy();
        Gtk::Settings::get_default()->property_gtk_enable_animations() = true;
        SettingsGtkTest::TearDown();
    }

    // The rectangle covers the whole anchor in the anchor's own coordinates. The anchor also
    // serves as the owner, which is why the tests compare the current owner with a button.
    void showFor(Gtk::Widget& anchor, const std::string& label, std::vector<AppShortcut> shortcuts = {}) {
        const editor::EditorRect rect{0, 0, double(anchor.get_width()), double(anchor.get_height())};
        panel->show(label, shortcuts, anchor, rect, &anchor);
    }
    // The popover is tested for null first, so this can be asked before one exists.
    bool onScreen() const { return panel->popover() && panel->popover()->get_mapped(); }
    bool waitOnScreen() {
        return runMainLoopUntil([&] { return onScreen(); }, 30s);
    }
    // Being mapped is not enough during a fade-in; the opacity has to arrive at exactly 1.0.
    bool waitFullyShown() {
        return runMainLoopUntil([&] { return onScreen() && panel->popover()->get_opacity() == 1.0; }, 30s);
    }
    Gdk::Rectangle pointingTo() const {
        Gdk::Rectangle rect;
        panel->popover()->get_pointing_to(rect);
        return rect;
    }
    // Moves the widget's origin into window coordinates. The popover's parent is the window, so
    // its pointing rectangle is in the same space and the two can be compared.
    Gdk::Rectangle boundsInWindow(Gtk::Widget& widget) {
        double x = 0, y = 0;
        widget.translate_coordinates(window, 0, 0, x, y);
        return {int(x), int(y), widget.get_width(), widget.get_height()};
    }

    std::chrono::nanoseconds clock = 100s;
    // The panel keeps a pointer to this object, so it is declared first and destroyed after the
    // panel.
    model::AppearanceSettings appearance{[](const model::FilePreviewAppearance&) {}, defaults};
    std::unique_ptr<TooltipPanel> panel;
    Gtk::Window window;
    Gtk::Box* row = nullptr;
    Gtk::Button* back = nullptr;
    Gtk::Button* forward = nullptr;
};

} // namespace

TEST_F(TooltipPanelTest, AColdShowAppearsAfterTheDelayBelowItsAnchorWithItsCaps) {
    showFor(*back, "Back", {AppShortcut::navigateBack});
    EXPECT_EQ(panel->currentOwner(), back);
    EXPECT_FALSE(panel->isVisible()) << "nothing before the delay";
    EXPECT_FALSE(onScreen());
    ASSERT_TRUE(waitOnScreen());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->popover()->get_parent(), &window);
    // The next three make the tooltip passive: no arrow, no closing on outside clicks, and no
    // pointer events of its own, so they go to what lies beneath.
    EXPECT_FALSE(panel->popover()->get_has_arrow());
    EXPECT_FALSE(panel->popover()->get_autohide());
    EXPECT_FALSE(panel->popover()->get_can_target());
    EXPECT_EQ(pointingTo(), boundsInWindow(*back));
    EXPECT_EQ(test::tooltipLabelText(panel->content()), "Back");
    EXPECT_EQ(test::tooltipKeyCaps(panel->content()), (std::vector<std::string>{"Ctrl", "["}));
    EXPECT_TRUE(test::tooltipAlternativeTexts(panel->content()).empty());
    // It fades in.
    ASSERT_TRUE(waitFullyShown());
}

TEST_F(TooltipPanelTest, AShortLabelStillGetsFortyByTwentyFour) {
    settings::TooltipContent content;
    content.set("X", {});
    int minimum = 0, natural = 0, minimumBaseline = 0, naturalBaseline = 0;
    // A size of -1 means the other direction sets no limit.
    content.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, minimumBaseline, naturalBaseline);
    EXPECT_EQ(natural, 40);
    // The width of 40 is passed by value before the same variable takes the natural height, so
    // reusing it is fine.
    content.measure(Gtk::Orientation::VERTICAL, natural, minimum, natural, minimumBaseline, naturalBaseline);
    EXPECT_GE(minimum, 24);
}

TEST_F(TooltipPanelTest, MovingToTheNextAnchorShowsItAtOnceWithoutLeavingTheScreen) {
    showFor(*back, "Back", {AppShortcut::navigateBack});
    ASSERT_TRUE(waitFullyShown());
    int unmaps = 0;
    // The popover could unmap and map again between two checks; counting the signal catches that.
    auto counting = panel->popover()->signal_unmap().connect([&] { ++unmaps; });
    // The pointer leaves Back (its own hide starts the fade) and enters Forward.
    panel->hide();
    EXPECT_TRUE(panel->isVisible()) << "fading out";
    showFor(*forward, "Forward", {AppShortcut::navigateForward});
    ASSERT_TRUE(runMainLoopUntil([&] { return test::tooltipLabelText(panel->content()) == "Forward"; }, 30s));
    EXPECT_EQ(panel->popover()->get_opacity(), 1.0) << "warm: at once, without a fade";
    EXPECT_EQ(pointingTo(), boundsInWindow(*forward));
    EXPECT_EQ(test::tooltipKeyCaps(panel->content()), (std::vector<std::string>{"Ctrl", "]"}));
    // The fade's end does not take the newer tooltip away.
    runMainLoopFor(300ms);
    EXPECT_TRUE(onScreen());
    EXPECT_EQ(unmaps, 0);
    // The hide below does unmap the popover, and that is no longer part of the count.
    counting.disconnect();

    // Hidden less than 0.3 s ago: warm; 0.3 s or more: cold again.
    panel->hide();
    ASSERT_TRUE(runMainLoopUntil([&] { return !onScreen(); }, 30s));
    EXPECT_FALSE(panel->isVisible());
    // The hide was at 100 s on the test clock, so this show comes at 100.2 s, inside the 0.3 s
    // limit.
    clock += 200ms;
    showFor(*back, "Back");
    // Even a warm show waits for a later turn, so the popover is still transparent here and goes
    // to full opacity in one step.
    EXPECT_EQ(panel->popover()->get_opacity(), 0.0);
    ASSERT_TRUE(waitOnScreen());
    EXPECT_EQ(panel->popover()->get_opacity(), 1.0);
    panel->hide();
    ASSERT_TRUE(runMainLoopUntil([&] { return !onScreen(); }, 30s));
    // The second hide was at 100.2 s, so the clock now reads 100.5 s, exactly 0.3 s later, and the
    // limit itself already counts as cold.
    clock += 300ms;
    showFor(*forward, "Forward");
    // A warm show would have appeared within these 20 ms, while the cold delay is still far from
    // over.
    runMainLoopFor(20ms);
    EXPECT_FALSE(onScreen()) << "cold: waits for the delay";
    ASSERT_TRUE(waitOnScreen());
}

TEST_F(TooltipPanelTest, TwoShortcutsShowCapsOrAndTheSecondAsTheMenusWriteIt) {
    showFor(*back, "Toggle Sidebar",
            {AppShortcut::toggleSidebarBackslash, AppShortcut::toggleSidebarCtrlS, AppShortcut::newDocument});
    ASSERT_TRUE(waitOnScreen());
    EXPECT_EQ(test::tooltipKeyCaps(panel->content()), (std::vector<std::string>{"Ctrl", "Backslash"}));
    EXPECT_EQ(test::tooltipCapJoiners(panel->content()), 1u) << "a \"+\" between the two caps";
    // The third shortcut passed in appears neither as caps nor as text.
    EXPECT_EQ(test::tooltipAlternativeTexts(panel->content()), (std::vector<std::string>{"or", "Ctrl+Super+S"}));
    panel->hide();
    showFor(*forward, "Web Preview");
    // The first tooltip may still be on screen, so being mapped proves nothing; the label text
    // tells when the new content is in.
    ASSERT_TRUE(runMainLoopUntil([&] { return test::tooltipLabelText(panel->content()) == "Web Preview"; }, 30s));
    EXPECT_TRUE(test::tooltipKeyCaps(panel->content()).empty());
    EXPECT_TRUE(test::tooltipAlternativeTexts(panel->content()).empty());
}

TEST_F(TooltipPanelTest, ALongLabelWrapsAtMostThreeLinesAndIsCutInTheMiddle) {
    std::string text;
    // Sixty numbered words are far more than three lines of 480 pixels hold, so the label has to
    // cut.
    for (int i = 0; i < 60; ++i) text += "word" + std::to_string(i) + " ";
    text += "END";
    showFor(*back, text);
    ASSERT_TRUE(waitFullyShown());
    auto& label = test::tooltipLabel(panel->content());
    ASSERT_TRUE(runMainLoopUntil([&] { return label.get_width() > 0; }, 30s));
    EXPECT_LE(label.get_width(), 480);
    auto layout = label.get_layout();
    EXPECT_TRUE(pango_layout_is_ellipsized(layout->gobj()));
    EXPECT_LE(layout->get_line_count(), 3);
    // Both ends stay readable: the cut is in the middle.
    const std::string shown = layout->get_text();
    EXPECT_EQ(shown, text) << "the label keeps the text; Pango cuts what it draws";
    const int count = layout->get_line_count();
    ASSERT_GT(count, 0);
    // Line positions are byte offsets into the full text. If the first line starts at 0 and the
    // last ends at the text's size, while the layout reports an ellipsis, the cut lies between the
    // ends.
    EXPECT_EQ(pango_layout_get_line_readonly(layout->gobj(), 0)->start_index, 0);
    auto* last = pango_layout_get_line_readonly(layout->gobj(), count - 1);
    EXPECT_EQ(last->start_index + last->length, int(text.size())) << "the end is shown";
}

TEST_F(TooltipPanelTest, TheOwnersHideBeforeTheDelayShowsNothing) {
    showFor(*back, "Back");
    panel->hide();
    // The request is dropped inside hide itself. Nothing had been shown, so no dismiss time is
    // kept that could make the next show warm.
    EXPECT_FALSE(panel->timing().isPending());
    EXPECT_EQ(panel->timing().lastDismissTime(), std::nullopt);
    // Longer than the delay, so a timer left running would have shown the tooltip by now.
    runMainLoopFor(400ms);
    EXPECT_FALSE(onScreen());
    EXPECT_EQ(panel->currentOwner(), nullptr);
}

TEST_F(TooltipPanelTest, AnUnmappedOrVanishingAnchorShowsNothingAndLeavesNothingPending) {
    // This button has no parent and is never mapped, so the show is given up at once.
    Gtk::Button detached("nowhere");
    showFor(detached, "Nowhere");
    EXPECT_FALSE(panel->timing().isPending());
    EXPECT_EQ(panel->currentOwner(), nullptr);

    auto* doomed = Gtk::make_managed<Gtk::Button>("Doomed");
    row->append(*doomed);
    ASSERT_TRUE(runMainLoopUntil([&] { return doomed->get_mapped(); }, 30s));
    showFor(*doomed, "Doomed");
    EXPECT_TRUE(panel->timing().isPending());
    // Removing the managed button unmaps and destroys it, so the pointer must not be used after
    // this. The panel lets go of the anchor and the request during the call, without a main-loop
    // turn.
    row->remove(*doomed);
    EXPECT_FALSE(panel->timing().isPending());
    EXPECT_EQ(panel->anchor(), nullptr);
    runMainLoopFor(400ms);
    EXPECT_FALSE(onScreen());
}

TEST_F(TooltipPanelTest, AMenuThatNotesItsTrackingHidesTheTooltip) {
    showFor(*back, "Back");
    ASSERT_TRUE(waitOnScreen());
    Gtk::Popover menu;
    menu.set_parent(*forward);
    platform::gtk::noteMenuTracking(menu);
    platform::gtk::noteMenuTracking(menu); // once is enough
    int notices = 0;
    auto observer = platform::NotificationCenter::defaultCenter().addObserver(
        platform::gtk::menuDidBeginTrackingNotification, [&](const platform::Notification&) { ++notices; });
    menu.popup();
    // The notice goes out during popup and comes once, although the menu was noted twice. The
    // owner is gone by then too, while the popover leaves the screen later.
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(panel->currentOwner(), nullptr);
    ASSERT_TRUE(runMainLoopUntil([&] { return !onScreen(); }, 30s));
    EXPECT_FALSE(panel->isVisible());
    menu.popdown();
    // A popover given its parent by hand must be detached by hand before it is destroyed.
    menu.unparent();
}

TEST_F(TooltipPanelTest, SwitchingTheAppearanceRecoloursAVisibleTooltip) {
    showFor(*back, "Back", {AppShortcut::navigateBack});
    ASSERT_TRUE(waitOnScreen());
    // SetUp chose light mode, so the starting colours do not depend on the desktop's theme.
    EXPECT_FALSE(panel->resolvedIsDark());
    EXPECT_TRUE(panel->popover()->has_css_class("light"));
    appearance.setAppearanceMode(model::AppearanceMode::dark);
    ASSERT_TRUE(runMainLoopUntil([&] { return panel->popover()->has_css_class("dark"); }, 30s));
    EXPECT_TRUE(panel->resolvedIsDark());
    EXPECT_FALSE(panel->popover()->has_css_class("light"));
    EXPECT_TRUE(onScreen());
    // The caps take the dark colours with it.
    auto* cap = panel->content().get_last_child()->get_first_child();
    ASSERT_NE(dynamic_cast<settings::KeyCapView*>(cap), nullptr);
    auto dark = cap->get_style_context()->get_color();
    appearance.setAppearanceMode(model::AppearanceMode::light);
    ASSERT_TRUE(runMainLoopUntil([&] { return panel->popover()->has_css_class("light"); }, 30s));
    // The same cap widget is read in both modes, so this relies on a switch restyling the cap and
    // not replacing it. One differing colour channel is enough to show that.
    EXPECT_NE(cap->get_style_context()->get_color().get_red(), dark.get_red());
}

TEST_F(TooltipPanelTest, WithAnimationsOffItAppearsAndGoesAtOnce) {
    Gtk::Settings::get_default()->property_gtk_enable_animations() = false;
    showFor(*back, "Back");
    ASSERT_TRUE(waitOnScreen());
    EXPECT_EQ(panel->popover()->get_opacity(), 1.0);
    panel->hide();
    // No main-loop turn runs between the hide and this check, so the popover has to go within the
    // call.
    EXPECT_FALSE(onScreen());
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(TooltipPanelTest, TheLinkHoverShowsAndHidesOnlyItsOwnTooltip) {
    detail::showLinkTooltip(*panel, back, {2, 3, 40, 12}, "https://example.com");
    // The link hover has an owner object of its own instead of the widget, so it stays distinct
    // from a tooltip that the same widget owns.
    EXPECT_EQ(panel->currentOwner(), &detail::LinkTooltipOwnerSentinel::shared());
    ASSERT_TRUE(waitOnScreen());
    EXPECT_EQ(test::tooltipLabelText(panel->content()), "https://example.com");
    EXPECT_TRUE(test::tooltipKeyCaps(panel->content()).empty());
    auto bounds = boundsInWindow(*back);
    // The link's rectangle is relative to the widget: its offset (2, 3) is added to the button's
    // position, and the size 40 by 12 is kept.
    EXPECT_EQ(pointingTo(), Gdk::Rectangle(bounds.get_x() + 2, bounds.get_y() + 3, 40, 12));
    // A toolbar tooltip took over: the link's unhover leaves it.
    showFor(*forward, "Forward");
    detail::hideLinkTooltip(*panel);
    EXPECT_EQ(panel->currentOwner(), forward);
    // Now the other way round: the link takes over from the button, so its unhover does clear the
    // owner.
    showFor(*back, "Back");
    detail::showLinkTooltip(*panel, back, {2, 3, 40, 12}, "https://example.com");
    detail::hideLinkTooltip(*panel);
    EXPECT_EQ(panel->currentOwner(), nullptr);
}

TEST_F(TooltipPanelTest, ATrackerShowsThroughTheInstalledPanel) {
    auto installed = settings::installApplicationTooltipPanel();
    EXPECT_EQ(&detail::TooltipPanelPort::shared(), installed.get());
    auto& tracker = detail::TooltipViewTracker::install(*forward, "Forward", {AppShortcut::navigateForward});
    // GTK sends no pointer events to an insensitive widget, yet its tooltip is still expected.
    forward->set_sensitive(false);
    double x = 0, y = 0;
    // The motion is reported in the row's coordinates, so the point (5, 5) inside the button is
    // translated first. The signals are then emitted by hand, as no real pointer moves here.
    ASSERT_TRUE(forward->translate_coordinates(*row, 5, 5, x, y));
    g_signal_emit_by_name(tracker.motionController()->gobj(), "motion", x, y);
    // The owner is the tracker, not the button it was installed on.
    EXPECT_EQ(installed->currentOwner(), &tracker);
    ASSERT_TRUE(runMainLoopUntil([&] { return installed->popover()->get_mapped(); }, 30s));
    EXPECT_EQ(test::tooltipLabelText(installed->content()), "Forward");
    g_signal_emit_by_name(tracker.motionController()->gobj(), "leave");
    EXPECT_EQ(installed->currentOwner(), nullptr);
    ASSERT_TRUE(runMainLoopUntil([&] { return !installed->popover()->get_mapped(); }, 30s));
    // The port is shared by the process and would carry this panel into later tests.
    detail::TooltipPanelPort::setShared(nullptr);
}

} // namespace tooltipPanelTests
