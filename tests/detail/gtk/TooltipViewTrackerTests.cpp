/*
 * Checks when hover tooltips are shown and hidden, using real GTK buttons in a mapped window but
 * hand-emitted pointer signals. A tracker is installed on a button while its motion controller
 * sits on the button's parent row, so the signals carry row coordinates and a tracker must work
 * out whether they fall on its own button. What it decides arrives at a recording panel registered
 * as the shared one, whose list of shows, count of hides and current owner the tests read.
 * Ownership is the central rule: a tracker may hide the panel only while it is itself the owner.
 */
#include "detail/TooltipViewTracker.h"
#include "detail/LinkTooltip.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <memory>
#include <string>
#include <vector>

namespace tooltipViewTrackerTests {

using namespace penvarro;
using namespace std::chrono_literals;
using detail::TooltipViewTracker;
using model::AppShortcut;
using test::runMainLoopUntil;

namespace {

// A panel that records what it was asked, and keeps the owner as the real one does.
class RecordingPort : public detail::TooltipPanelPort {
public:
    // The pointers are kept for identity checks only. A recorded anchor may outlive its widget, so
    // it must not be dereferenced after the widget is gone.
    struct Shown {
        std::string label;
        std::vector<AppShortcut> shortcuts;
        Gtk::Widget* anchor;
        editor::EditorRect rect;
        const void* owner;
    };
    const void* currentOwner() const override { return owner; }
    bool isVisible() const override { return owner != nullptr; }
    void show(const std::string& label, const std::vector<AppShortcut>& shortcuts, Gtk::Widget& anchor,
              const editor::EditorRect& rect, const void* who) override {
        // A repeated show by the same owner is recorded too, so a tracker that shows again on
        // every motion makes the list grow and fails the size checks.
        shown.push_back({label, shortcuts, &anchor, rect, who});
        owner = who;
    }
    void hide() override {
        // Counted even when nothing is showing, so a superfluous hide can be seen.
        ++hides;
        owner = nullptr;
    }
    std::vector<Shown> shown;
    const void* owner = nullptr;
    int hides = 0;
};

class TooltipViewTrackerTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // No Gtk::Application runs here to initialise GTK and gtkmm's wrapper types, so both are
        // done by hand before the first widget is built.
        gtk_init();
        Gtk::init_gtkmm_internals();
    }

    void SetUp() override {
        // Registered before any tracker exists, so that no tooltip goes to another panel.
        detail::TooltipPanelPort::setShared(port_);
        window_ = std::make_unique<Gtk::Window>();
        row_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
        first_ = Gtk::make_managed<Gtk::Button>("First");
        second_ = Gtk::make_managed<Gtk::Button>("Second");
        row_->append(*first_);
        row_->append(*second_);
        window_->set_child(*row_);
        window_->present();
        // Until the buttons are laid out their width is 0 and the centre computed by moveOver
        // means nothing. Ten seconds is only the upper limit; the loop ends as soon as the second
        // button has a size.
        ASSERT_TRUE(runMainLoopUntil([&] { return second_->get_mapped() && second_->get_width() > 0; }, 10s));
    }

    void TearDown() override {
        // The widgets go while the recording panel is still registered, so a hide caused by their
        // removal still reaches it.
        window_->destroy();
        window_.reset();
        detail::TooltipPanelPort::setShared(nullptr);
    }

    // The pointer at the centre of `widget`, as the row's controller of `tracker` sees it.
    static void moveOver(TooltipViewTracker& tracker, Gtk::Widget& widget) {
        // Coordinates are relative to the parent: a button 60 wide that starts at x = 64 in the
        // row gives x = 64 + 30 = 94.
        auto* parent = widget.get_parent();
        ASSERT_NE(parent, nullptr);
        double x = 0, y = 0;
        ASSERT_TRUE(widget.translate_coordinates(*parent, widget.get_width() / 2.0, widget.get_height() / 2.0, x, y));
        // Emission runs the handlers synchronously, so a test can check the port on the next line.
        // The tracker must have a controller, which means its view must have a parent.
        g_signal_emit_by_name(tracker.motionController()->gobj(), "motion", x, y);
    }
    static void leaveRow(TooltipViewTracker& tracker) {
        g_signal_emit_by_name(tracker.motionController()->gobj(), "leave");
    }

    std::shared_ptr<RecordingPort> port_ = std::make_shared<RecordingPort>();
    std::unique_ptr<Gtk::Window> window_;
    // These belong to the window's widget tree and are valid until the window is destroyed or they
    // are removed from the row.
    Gtk::Box* row_ = nullptr;
    Gtk::Button* first_ = nullptr;
    Gtk::Button* second_ = nullptr;
};

} // namespace

// The toolkit tells a widget the pointer entered where it last knew it, also when the pointer
// is over another application's window by then: an entry shows the tooltip only when the pointer
// is over the window (here it is not: the window is not under the display's pointer).
TEST_F(TooltipViewTrackerTest, AnEntryWhileThePointerIsOverAnotherWindowShowsNothing) {
    auto& forward = TooltipViewTracker::install(*second_, "Forward", {AppShortcut::navigateForward});
    double x = 0, y = 0;
    // The button's own centre, so the missing tooltip below can't be blamed on a position outside
    // the button.
    ASSERT_TRUE(second_->translate_coordinates(*row_, second_->get_width() / 2.0, second_->get_height() / 2.0, x, y));
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    auto* surface = gtk_native_get_surface(GTK_NATIVE(window_->gobj()));
    ASSERT_NE(gdk_device_get_surface_at_position(gdk_seat_get_pointer(seat), nullptr, nullptr), surface)
        << "the display's pointer lies over the test's window";
    g_signal_emit_by_name(forward.motionController()->gobj(), "enter", x, y);
    EXPECT_EQ(port_->owner, nullptr);
    EXPECT_TRUE(port_->shown.empty());
    // A motion the server reports over the view shows it.
    g_signal_emit_by_name(forward.motionController()->gobj(), "motion", x, y);
    EXPECT_EQ(port_->owner, &forward);
}

TEST_F(TooltipViewTrackerTest, EnteringShowsTheLabelAndCapsAndLeavingHidesOnlyItsOwn) {
    auto& back = TooltipViewTracker::install(*first_, "Back", {AppShortcut::navigateBack});
    auto& forward = TooltipViewTracker::install(*second_, "Forward", {AppShortcut::navigateForward});
    EXPECT_EQ(TooltipViewTracker::of(*first_), &back);
    EXPECT_EQ(back.label(), "Back");
    ASSERT_NE(back.motionController(), nullptr);
    EXPECT_EQ(back.motionController()->get_widget(), row_) << "the pointer is followed on the parent";

    // The pointer is over the first button, so the second one's tracker must ignore this motion
    // although its controller is on the same row.
    moveOver(forward, *first_);
    moveOver(back, *first_);
    ASSERT_EQ(port_->shown.size(), 1u);
    EXPECT_EQ(port_->shown[0].label, "Back");
    EXPECT_EQ(port_->shown[0].shortcuts, std::vector<AppShortcut>{AppShortcut::navigateBack});
    EXPECT_EQ(port_->shown[0].anchor, first_);
    EXPECT_EQ(port_->shown[0].rect.width, first_->get_width());
    EXPECT_EQ(port_->shown[0].owner, &back);
    // Moving within the button shows nothing more.
    moveOver(back, *first_);
    EXPECT_EQ(port_->shown.size(), 1u);

    // To the next button: the first one's exit hides, the second shows with its own identity.
    moveOver(back, *second_);
    moveOver(forward, *second_);
    EXPECT_EQ(port_->hides, 1);
    ASSERT_EQ(port_->shown.size(), 2u);
    EXPECT_EQ(port_->shown[1].label, "Forward");
    EXPECT_EQ(port_->owner, &forward);

    // An exit from a button whose tooltip was taken over leaves the newer one alone.
    port_->show("Link", {}, *second_, {}, &detail::LinkTooltipOwnerSentinel::shared());
    leaveRow(forward);
    EXPECT_EQ(port_->hides, 1);
    EXPECT_EQ(port_->owner, &detail::LinkTooltipOwnerSentinel::shared());
}

TEST_F(TooltipViewTrackerTest, AnInsensitiveButtonStillShowsItsTooltip) {
    // GTK doesn't deliver pointer events to an insensitive widget, which is why the controller has
    // to be on the parent.
    second_->set_sensitive(false);
    auto& tracker = TooltipViewTracker::install(*second_, "Forward", {AppShortcut::navigateForward});
    moveOver(tracker, *second_);
    ASSERT_EQ(port_->shown.size(), 1u);
    EXPECT_EQ(port_->shown[0].label, "Forward");
    leaveRow(tracker);
    EXPECT_EQ(port_->hides, 1);
}

TEST_F(TooltipViewTrackerTest, AViewOffScreenShowsNothing) {
    auto& tracker = TooltipViewTracker::install(*second_, "Forward");
    second_->set_visible(false);
    moveOver(tracker, *second_);
    // Takes no coordinates, so here the hidden state alone has to prevent the show.
    tracker.pointerEntered();
    EXPECT_TRUE(port_->shown.empty());
    // Without a parent there is no widget to carry the controller, so it stays null, and a direct
    // entry shows nothing.
    Gtk::Button detached("nowhere");
    TooltipViewTracker::install(detached, "Nowhere").pointerEntered();
    EXPECT_TRUE(port_->shown.empty());
    EXPECT_EQ(TooltipViewTracker::install(detached, "Nowhere").motionController(), nullptr);
}

TEST_F(TooltipViewTrackerTest, HidingTheViewUnderThePointerHidesItsTooltip) {
    auto& tracker = TooltipViewTracker::install(*first_, "Back");
    moveOver(tracker, *first_);
    ASSERT_EQ(port_->owner, &tracker);
    // No motion or leave follows and the main loop isn't run: hiding the button must by itself
    // take the tooltip down at once.
    first_->set_visible(false);
    EXPECT_EQ(port_->hides, 1);
    EXPECT_EQ(port_->owner, nullptr);
}

TEST_F(TooltipViewTrackerTest, ADestroyedViewTakesItsTrackerAndItsPendingTooltipAlong) {
    auto* doomed = Gtk::make_managed<Gtk::Button>("Doomed");
    row_->append(*doomed);
    ASSERT_TRUE(runMainLoopUntil([&] { return doomed->get_mapped() && doomed->get_width() > 0; }, 10s));
    auto& tracker = TooltipViewTracker::install(*doomed, "Doomed");
    moveOver(tracker, *doomed);
    ASSERT_EQ(port_->owner, &tracker);
    const auto controllers = [&] {
        auto list = row_->observe_controllers();
        return list->get_n_items();
    };
    const auto before = controllers();
    // The row holds the only reference, so this destroys the button and its tracker. Both `doomed`
    // and `tracker` dangle from here on and must not be used.
    row_->remove(*doomed);
    EXPECT_EQ(port_->owner, nullptr) << "the show the panel may still hold is cancelled";
    EXPECT_EQ(port_->hides, 1);
    EXPECT_EQ(controllers(), before - 1) << "the row stops following the pointer for it";
}

TEST_F(TooltipViewTrackerTest, ANewTrackerReplacesTheOldOneAndAMovedViewKeepsItsTracker) {
    TooltipViewTracker::install(*first_, "Old");
    auto& current = TooltipViewTracker::install(*first_, "New");
    EXPECT_EQ(TooltipViewTracker::of(*first_), &current);
    EXPECT_EQ(TooltipViewTracker::of(*second_), nullptr);
    // Counts motion controllers only, since a widget may carry others. g_list_model_get_item
    // returns a new reference, hence the unref on each round.
    const auto trackersOnRow = [&] {
        int count = 0;
        auto list = row_->observe_controllers();
        for (guint i = 0; i < list->get_n_items(); ++i) {
            auto* controller = G_OBJECT(g_list_model_get_item(list->gobj(), i));
            if (GTK_IS_EVENT_CONTROLLER_MOTION(controller)) ++count;
            g_object_unref(controller);
        }
        return count;
    };
    // Two installs but one controller: the replaced tracker must take its own off the row, or one
    // motion would reach both.
    EXPECT_EQ(trackersOnRow(), 1);

    // Parked (out of the row, kept alive) and put back: it follows the pointer again.
    first_->reference();
    row_->remove(*first_);
    EXPECT_EQ(current.motionController(), nullptr);
    EXPECT_EQ(trackersOnRow(), 0);
    row_->append(*first_);
    first_->unreference();
    ASSERT_NE(current.motionController(), nullptr);
    EXPECT_EQ(trackersOnRow(), 1);
    // The button was unmapped by the removal and needs a new layout before its centre can be used.
    ASSERT_TRUE(runMainLoopUntil([&] { return first_->get_mapped() && first_->get_width() > 0; }, 10s));
    moveOver(current, *first_);
    ASSERT_EQ(port_->shown.size(), 1u);
    EXPECT_EQ(port_->shown[0].label, "New");
}

} // namespace tooltipViewTrackerTests
