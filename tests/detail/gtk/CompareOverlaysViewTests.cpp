// The compare notice and the version chip as widgets in a plain window, under a display.
#include "TestSupport.h"

#include "../../git/VersionHistoryTestSupport.h"
#include "detail/CompareHUDView.h"
#include "detail/VersionCompareChip.h"
#include "ScriptedAlertPresenter.h"

#include <gtkmm.h>
#include <gtkmm/init.h>

#include <gtest/gtest.h>

namespace compareOverlaysViewTests {

using namespace penvarro;
using namespace std::chrono_literals;
using test::runMainLoopUntil;
using HUD = state::ActiveCompareHUD;

namespace {

// A fixture that puts each test's widget into a presented window. The suite initialises GTK once,
// while each test gets a fresh window, so no widget or pending callback is meant to carry over
// from one test to the next.
class CompareOverlaysViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }
    void SetUp() override {
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(600, 200);
        window->present();
    }
    // The window is destroyed before its wrapper is released, and the loop then runs for 20 ms so
    // that work the destruction queued is handled before the next test builds its own window.
    void TearDown() override {
        window->destroy();
        window.reset();
        test::runMainLoopFor(20ms);
    }
    std::unique_ptr<Gtk::Window> window;
};

TEST_F(CompareOverlaysViewTest, TheNoticeGoesAwayAfterThreeSeconds) {
    HUD shown = HUD::none();
    // The dismissal closure needs the widget, which does not exist until make_managed returns, so
    // it captures this pointer by reference. The pointer must be filled in before the first
    // setHUD, since a dismissal would go through it.
    detail::CompareHUDView* view = nullptr;
    // As the pane does: the dismissal sets the window's value to none, and the view follows it.
    auto* hud = Gtk::make_managed<detail::CompareHUDView>([&] {
        shown = HUD::none();
        view->setHUD(shown);
    });
    view = hud;
    window->set_child(*hud);
    EXPECT_FALSE(hud->get_visible()) << "no empty capsule";

    shown = HUD::largeDocPending();
    // Read before setHUD starts the countdown, so the measured time cannot come out shorter than
    // the timer's own. The 60s below is just a ceiling for a slow machine; the 3s check is the
    // lower bound that matters.
    const auto start = std::chrono::steady_clock::now();
    hud->setHUD(shown);
    EXPECT_TRUE(hud->get_visible());
    EXPECT_EQ(hud->messageLabel().get_text(), "Diff highlights pending for large files");
    ASSERT_TRUE(runMainLoopUntil([&] { return shown.isNone(); }, 60s));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_FALSE(hud->get_visible());

    // The button dismisses at once.
    shown = HUD::splitFallback();
    hud->setHUD(shown);
    EXPECT_EQ(hud->messageLabel().get_text(), "Side by Side pending for large files — using inline");
    // Emitting the signal runs the click handlers before the call returns, so the next lines check
    // without turning the loop. The timer must have stopped too, or it would later dismiss a
    // notice shown in the meantime.
    g_signal_emit_by_name(hud->dismissButton().gobj(), "clicked");
    EXPECT_TRUE(shown.isNone());
    EXPECT_FALSE(hud->timer().isWaiting());
}

TEST_F(CompareOverlaysViewTest, TheChipsRevertOnAnEditedDocumentAsksThroughThePresenter) {
    git::testing::VersionHistoryEnvironment env;
    const auto url = env.write("notes.md", "now\n");
    ASSERT_TRUE(env.service->storeSnapshot("before\n", url));
    env.service->invalidateCache(url);
    const auto versions = env.service->versionEntries(url);
    // An assertion rather than an expectation, because versions[0] is read below.
    ASSERT_EQ(versions.size(), 1u);

    git::VersionChipModel::Inputs inputs;
    inputs.context.fileURL = url;
    inputs.context.baseVersionID = versions[0].fileVersion.identifier;
    inputs.context.baseVersionDate = versions[0].date;
    inputs.versions = versions;
    // The edited flag is what makes the revert button ask first; the alert expected below rests on
    // it.
    inputs.isDocumentEdited = true;
    inputs.sessionKind = editor::CompareSessionKind::loading;
    std::vector<std::string> calls;
    git::VersionChipModel::Actions actions;
    actions.onRevert = [&] { calls.push_back("revert"); };
    actions.onDismiss = [&] { calls.push_back("exit"); };
    auto alerts = std::make_shared<documents::ScriptedAlertPresenter>();
    auto* chip = Gtk::make_managed<detail::VersionCompareChip>(
        git::VersionChipModel::create(inputs, actions, env.service, alerts, [&] { return env.clockNow; }));
    window->set_child(*chip);

    // While the page computes: progress only.
    EXPECT_TRUE(chip->progressPart().get_visible());
    EXPECT_FALSE(chip->pickerPart().get_visible());
    inputs.sessionKind = editor::CompareSessionKind::ready;
    // Changing the local inputs does nothing by itself; the chip moves from progress to picker
    // when update hands them over.
    chip->update(inputs);
    EXPECT_TRUE(chip->pickerPart().get_visible());
    EXPECT_FALSE(chip->progressPart().get_visible());
    EXPECT_EQ(chip->pickerLabel().get_text(), "Compare with now");
    EXPECT_EQ(chip->versionMenu()->get_n_items(), 1);

    g_signal_emit_by_name(chip->revertButton().gobj(), "clicked");
    ASSERT_EQ(alerts->alerts().size(), 1u);
    EXPECT_EQ(alerts->alerts()[0].messageText, "Revert Discards Unsaved Changes");
    // The click has raised the question but run nothing. The revert action follows the first
    // button's answer, and the test turns the loop until it arrives.
    EXPECT_TRUE(calls.empty());
    ASSERT_TRUE(alerts->answer(documents::alertFirstButton));
    ASSERT_TRUE(runMainLoopUntil([&] { return !calls.empty(); }, 60s));
    g_signal_emit_by_name(chip->exitButton().gobj(), "clicked");
    // Leaving needs no answer: the exit action runs within the click, so the recorded order is
    // revert, then exit.
    EXPECT_EQ(calls, (std::vector<std::string>{"revert", "exit"}));
}

} // namespace

} // namespace compareOverlaysViewTests
