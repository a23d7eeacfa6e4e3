/*
 * Exercises fading a widget out and in on a real window, with the main loop run by hand so that
 * frames get drawn. The fixture gives each test a label that is already mapped, because an
 * unmapped view changes at once instead of fading. A test starts a fade, runs the loop until an
 * end state or for a set time, and then looks at visibility and opacity together. The easing curve
 * is checked separately, without a window.
 */
#include "platform/gtk/FadeView.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

namespace fadeViewTests {

using penvarro::platform::gtk::fadeEaseOut;
using penvarro::platform::gtk::fadeView;
using penvarro::test::runMainLoopFor;
using penvarro::test::runMainLoopUntil;
using namespace std::chrono_literals;

namespace {

class FadeViewTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        // No Gtk::Application is created here, so the gtkmm wrappers have to be set up by hand
        // after the C library.
        Gtk::init_gtkmm_internals();
    }

    void SetUp() override {
        settings_ = Gtk::Settings::get_default();
        // The settings object is shared by the whole process, so a test that turns animations off
        // would otherwise change how later ones behave.
        settings_->property_gtk_enable_animations() = true;
        window_ = std::make_unique<Gtk::Window>();
        window_->set_default_size(200, 200);
        box_ = Gtk::make_managed<Gtk::Box>();
        label_ = Gtk::make_managed<Gtk::Label>("sidebar control");
        box_->append(*label_);
        window_->set_child(*box_);
        window_->present();
        // Mapping happens as the main loop runs, not inside present(). A failure here also keeps
        // the test body from running.
        ASSERT_TRUE(runMainLoopUntil([&] { return label_->get_mapped(); }, 5s));
    }

    void TearDown() override {
        settings_->property_gtk_enable_animations() = true;
        // The box and label are managed and belong to the window, so box_ and label_ must not be
        // used after this.
        window_->destroy();
        window_.reset();
    }

    Glib::RefPtr<Gtk::Settings> settings_;
    std::unique_ptr<Gtk::Window> window_;
    Gtk::Box* box_ = nullptr;
    Gtk::Label* label_ = nullptr;
};

} // namespace

TEST(FadeEaseOut, StartsFastAndEndsAtOne) {
    EXPECT_DOUBLE_EQ(fadeEaseOut(0.0), 0.0);
    EXPECT_DOUBLE_EQ(fadeEaseOut(1.0), 1.0);
    EXPECT_GT(fadeEaseOut(0.5), 0.5); // ease-out runs ahead of linear
    double previous = 0.0;
    for (int i = 1; i <= 20; ++i) {
        // Samples the curve every 0.05, from 0.05 at i = 1 to 1.0 at i = 20.
        double v = fadeEaseOut(i / 20.0);
        EXPECT_GE(v, previous);
        previous = v;
    }
}

TEST_F(FadeViewTest, ReducedMotionAppliesAtOnce) {
    settings_->property_gtk_enable_animations() = false;
    fadeView(*label_, true, 0.15);
    // The main loop has not run since the call, so fadeView itself must have set the end state.
    EXPECT_FALSE(label_->get_visible());
    EXPECT_EQ(label_->get_opacity(), 0.0);
    fadeView(*label_, false, 0.15);
    EXPECT_TRUE(label_->get_visible());
    EXPECT_EQ(label_->get_opacity(), 1.0);
}

TEST_F(FadeViewTest, HideAnimatesToZeroThenHides) {
    // However few frames a busy machine draws, the fade only ever goes down and ends hidden at 0.
    fadeView(*label_, true, 0.15);
    EXPECT_TRUE(label_->get_visible()); // still fading
    double previous = label_->get_opacity();
    bool monotonic = true;
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            // The wait's condition also samples the fade: each time it is evaluated, it compares
            // the opacity with the last one seen.
            double o = label_->get_opacity();
            if (o > previous) monotonic = false;
            previous = o;
            return !label_->get_visible();
        },
        10s));
    EXPECT_EQ(label_->get_opacity(), 0.0);
    EXPECT_TRUE(monotonic);
}

TEST_F(FadeViewTest, ShowingAHiddenViewFadesInFromTransparent) {
    label_->set_visible(false);
    // Left opaque on purpose, so that the 0 expected below can only come from the fade setting its
    // own starting point.
    label_->set_opacity(1.0);
    fadeView(*label_, false, 0.15);
    EXPECT_TRUE(label_->get_visible());
    EXPECT_EQ(label_->get_opacity(), 0.0);
    ASSERT_TRUE(runMainLoopUntil([&] { return label_->get_opacity() == 1.0; }, 10s));
    EXPECT_TRUE(label_->get_visible());
}

TEST_F(FadeViewTest, ShowDuringAHideLeavesTheViewVisible) {
    fadeView(*label_, true, 0.3);
    // Lets part of the 300 ms hide go by, so that the show meets one already under way.
    runMainLoopFor(60ms);
    fadeView(*label_, false, 0.15);
    // Waits for the show's end, not a time: the end state is what counts.
    EXPECT_TRUE(runMainLoopUntil([&] { return label_->get_opacity() == 1.0; }, 10s));
    runMainLoopFor(400ms); // the replaced hide must not come back and hide it
    EXPECT_TRUE(label_->get_visible());
    EXPECT_EQ(label_->get_opacity(), 1.0);
}

TEST_F(FadeViewTest, UnmappedViewChangesAtOnce) {
    Gtk::Label detached("not in a window");
    fadeView(detached, true, 0.15);
    EXPECT_FALSE(detached.get_visible());
    EXPECT_EQ(detached.get_opacity(), 0.0);
}

TEST_F(FadeViewTest, DestroyingTheViewMidFadeIsSafe) {
    auto* extra = Gtk::make_managed<Gtk::Label>("short-lived");
    box_->append(*extra);
    ASSERT_TRUE(runMainLoopUntil([&] { return extra->get_mapped(); }, 5s));
    fadeView(*extra, true, 0.3);
    runMainLoopFor(30ms);
    box_->remove(*extra); // the managed label is destroyed here
    // Longer than the 300 ms fade, so a callback still pointing at the label would get its chance
    // to run. Reaching the end without a crash is the result.
    runMainLoopFor(400ms);
    SUCCEED();
}

} // namespace fadeViewTests
